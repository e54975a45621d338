// The request core's bounds and sessions over real HTTP: time limits counted from the last progress,
// size limits that fail before the answer is held, error kinds with status and Retry-After, path
// segments, and answers of a session that has ended.
#include "apitestfixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
const QString workLogs = QStringLiteral("/work-logs");
const QString refreshPath = QStringLiteral("/auth/refresh");

FakeAnswer unauthorized() {
    return FakeAnswer::json({{"message", "Token expired"}}, 401);
}
FakeAnswer signIn(const char* access, const char* refresh) {
    return FakeAnswer::json({{"accessToken", access},
                             {"refreshToken", refresh},
                             {"user", {{"email", "b@example.test"}, {"emailVerifiedAt", "2024-01-01"}}}});
}
// A JSON text of exactly `size` bytes.
QByteArray jsonOfSize(qsizetype size) {
    return '"' + QByteArray(size - 2, 'x') + '"';
}
} // namespace

class TestApiLimits : public QObject {
    Q_OBJECT
private slots:
    // A service that accepts the connection and never answers: the request ends with a timeout,
    // the session is kept.
    void stalledAnswerTimesOut() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.client->setLimits({300ms, RequestLimits::defaultMaxAnswerBytes});
        FakeAnswer stall;
        stall.stall = true;
        f.backend.setDefault("GET", workLogs, stall);
        const auto outcome = run(f.client->get(workLogs), 5000);
        QVERIFY(outcome.finished);
        QVERIFY(outcome.failedWith<TimeoutError>());
        QVERIFY(outcome.failedWith<TransportError>());
        QCOMPARE(kindOf(outcome), ApiException::Kind::Timeout);
        QVERIFY(!outcome.errorText().isEmpty());
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
        QCOMPARE(f.hookCalls, 0);
    }

    // The limit is on silence, not on the whole answer: a slow answer that keeps arriving succeeds.
    void slowAnswerThatKeepsArrivingSucceeds() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.client->setLimits({300ms, RequestLimits::defaultMaxAnswerBytes});
        FakeAnswer slow = FakeAnswer::raw(jsonOfSize(100), "application/json");
        slow.trickleBytes = 10;
        slow.trickleMs = 100; // a second in all, never 300 ms without a byte
        f.backend.setDefault("GET", workLogs, slow);
        const auto outcome = run(f.client->get(workLogs), 5000);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QCOMPARE((**outcome.value).get<std::string>().size(), size_t(98));
    }

    // Answers above the size limit fail as soon as they are known to be too large: by their announced
    // length, or while they stream in, without waiting for the rest or for the time limit.
    void oversizedAnswerFailsBeforeItIsHeld_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        FakeAnswer announced = FakeAnswer::raw(jsonOfSize(100), "application/json");
        announced.announcedLength = qint64(1) << 30; // 1 GiB promised, 100 bytes sent, then silence
        QTest::newRow("1 GiB announced") << announced << RequestLimits::defaultMaxAnswerBytes << false;
        FakeAnswer streamed = FakeAnswer::raw(jsonOfSize(17 * 1024 * 1024), "application/json");
        streamed.withoutLength = true;
        streamed.keepOpen = true; // the body would never end: only the size check can end the request
        QTest::newRow("17 MiB without a length") << streamed << RequestLimits::defaultMaxAnswerBytes << false;
        QTest::newRow("at the limit")
            << FakeAnswer::raw(jsonOfSize(1024), "application/json") << qint64(1024) << true;
        QTest::newRow("one byte over")
            << FakeAnswer::raw(jsonOfSize(1025), "application/json") << qint64(1024) << false;
        FakeAnswer refusal = FakeAnswer::raw(jsonOfSize(4096), "application/json", 500);
        QTest::newRow("large refusal") << refusal << qint64(1024) << false;
    }
    void oversizedAnswerFailsBeforeItIsHeld() {
        QFETCH(FakeAnswer, answer);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.client->setLimits({20s, limit});
        f.backend.setDefault("GET", workLogs, answer);
        const auto outcome = run(f.client->get(workLogs), 15000);
        QVERIFY(outcome.finished);
        if (fits) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            return;
        }
        QVERIFY2(outcome.failedWith<AnswerTooLargeError>(), qPrintable(outcome.errorText()));
        QCOMPARE(kindOf(outcome), ApiException::Kind::Transport);
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
    }

    // Refusals carry their status and kind; 429 and 503 carry the wait the service asked for.
    void refusalKinds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<ApiException::Kind>("kind");
        QTest::addColumn<int>("waitSeconds"); // -1: none
        QTest::newRow("400") << 400 << QByteArray() << ApiException::Kind::Refused << -1;
        QTest::newRow("403") << 403 << QByteArray() << ApiException::Kind::Refused << -1;
        QTest::newRow("404") << 404 << QByteArray() << ApiException::Kind::NotFound << -1;
        QTest::newRow("409") << 409 << QByteArray() << ApiException::Kind::Conflict << -1;
        QTest::newRow("422") << 422 << QByteArray() << ApiException::Kind::Refused << -1;
        QTest::newRow("429 with a wait") << 429 << QByteArray("30") << ApiException::Kind::RateLimited << 30;
        QTest::newRow("429 with a date")
            << 429 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << ApiException::Kind::RateLimited << -1;
        QTest::newRow("500") << 500 << QByteArray() << ApiException::Kind::ServerError << -1;
        QTest::newRow("503 with a wait") << 503 << QByteArray("5") << ApiException::Kind::ServerError << 5;
    }
    void refusalKinds() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(ApiException::Kind, kind);
        QFETCH(int, waitSeconds);
        ClientFixture f(q("acc-1"), q("ref-1"));
        FakeAnswer answer = FakeAnswer::json({{"message", "No"}}, status);
        if (!retryAfter.isEmpty())
            answer.headers.append({"Retry-After", retryAfter});
        f.backend.setDefault("GET", workLogs, answer);
        const auto outcome = run(f.client->get(workLogs));
        QVERIFY(outcome.failedWith<ApiException>());
        QVERIFY(!outcome.failedWith<TransportError>());
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ApiException& e) {
            QCOMPARE(e.kind(), kind);
            QCOMPARE(e.status(), status);
            QVERIFY(e.isRefusal());
            QCOMPARE(e.message(), q("No"));
            QCOMPARE(e.retryAfter().has_value(), waitSeconds >= 0);
            if (waitSeconds >= 0)
                QCOMPARE(e.retryAfter()->count(), waitSeconds);
        }
        QCOMPARE(failureMessage(outcome.error), q("No"));
    }

    // Ids go into the path as one percent-encoded segment; an id that names nothing is refused
    // before anything is sent.
    void idsAreOnePathSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target"); // empty: refused before sending
        QTest::newRow("number") << q("42") << QByteArray("/api/work-logs/42");
        QTest::newRow("slash") << q("a/../b") << QByteArray("/api/work-logs/a%2F..%2Fb");
        QTest::newRow("query and fragment") << q("7?x=1#y") << QByteArray("/api/work-logs/7%3Fx%3D1%23y");
        QTest::newRow("space and percent") << q("7 %41") << QByteArray("/api/work-logs/7%20%2541");
        QTest::newRow("non-ASCII") << q("\xC3\xBC") << QByteArray("/api/work-logs/%C3%BC");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("dot dot") << q("..") << QByteArray();
    }
    void idsAreOnePathSegment() {
        QFETCH(QString, id);
        QFETCH(QByteArray, target);
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.backend.setDefault("DELETE", QStringLiteral("/work-logs/") + id, FakeAnswer::empty());
        f.backend.setDefault("PUT", QStringLiteral("/work-logs/") + id, FakeAnswer::json({{"id", 1}}));
        const auto removed = run(f.client->deleteWorkLog(id));
        const auto updated = run(f.client->updateWorkLog(id, Json::object()));
        if (target.isEmpty()) {
            QVERIFY(removed.failedWith<std::invalid_argument>());
            QVERIFY(updated.failedWith<std::invalid_argument>());
            QCOMPARE(f.backend.requests().size(), 0);
            return;
        }
        QVERIFY2(removed.succeeded(), qPrintable(removed.errorText()));
        QVERIFY2(updated.succeeded(), qPrintable(updated.errorText()));
        const auto requests = f.backend.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].target, target);
        QCOMPARE(requests[1].target, target);
    }

    // Account A's request meets its 401 after A signed out and B signed in: it is not renewed and not
    // repeated, so B's token never appears on a request that A started; B stays signed in.
    void unauthorizedOfAnEndedSessionIsNotRepeated() {
        ClientFixture f(q("acc-A"), q("ref-A"));
        FakeAnswer late = unauthorized();
        late.delayMs = 400;
        f.backend.enqueue("GET", workLogs, late);
        f.backend.setDefault("GET", workLogs, FakeAnswer::json(Json::array()));
        f.backend.setDefault("POST", refreshPath,
                             FakeAnswer::json({{"accessToken", "acc-X"}, {"refreshToken", "ref-X"}}));
        f.backend.setDefault("POST", QStringLiteral("/auth/logout"), FakeAnswer::empty());
        f.backend.setDefault("POST", QStringLiteral("/auth/login"), signIn("acc-B", "ref-B"));

        const auto ofA = start(f.client->get(workLogs));
        QTRY_COMPARE(f.backend.count("GET", workLogs), 1);
        QVERIFY(run(f.client->logout()).succeeded());
        QVERIFY(run(f.client->login(q("b@example.test"), q("pw"))).succeeded());
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-B")));

        QVERIFY(await(ofA).finished);
        QVERIFY(ofA->failedWith<ApiException>());
        QCOMPARE(ofA->errorText(), q("Token expired"));
        QCOMPARE(f.backend.count("POST", refreshPath), 0);
        QCOMPARE(f.backend.count("GET", workLogs), 1); // not repeated, with any token
        QCOMPARE(f.hookCalls, 0);
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-B")));
        QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-B")));
    }

    // A's answer that arrives after B signed in is dropped; a renewal of A that ends after B signed in
    // stores nothing over B's pair.
    void answersOfAnEndedSessionAreDropped_data() {
        QTest::addColumn<bool>("throughRenewal");
        QTest::newRow("late success") << false;
        QTest::newRow("late renewal") << true;
    }
    void answersOfAnEndedSessionAreDropped() {
        QFETCH(bool, throughRenewal);
        ClientFixture f(q("acc-A"), q("ref-A"));
        if (throughRenewal) {
            f.backend.enqueue("GET", workLogs, unauthorized());
            FakeAnswer renewal = FakeAnswer::json({{"accessToken", "acc-A2"}, {"refreshToken", "ref-A2"}});
            renewal.delayMs = 400;
            f.backend.setDefault("POST", refreshPath, renewal);
        } else {
            FakeAnswer late = FakeAnswer::json(Json::array({{{"id", "of-A"}}}));
            late.delayMs = 400;
            f.backend.enqueue("GET", workLogs, late);
        }
        f.backend.setDefault("GET", workLogs, FakeAnswer::json(Json::array()));
        f.backend.setDefault("POST", QStringLiteral("/auth/login"), signIn("acc-B", "ref-B"));

        const auto ofA = start(f.client->get(workLogs));
        QTRY_COMPARE(
            f.backend.count(throughRenewal ? "POST" : "GET", throughRenewal ? refreshPath : workLogs), 1);
        QVERIFY(run(f.client->login(q("b@example.test"), q("pw"))).succeeded());

        QVERIFY(await(ofA).finished);
        QVERIFY(ofA->failedWith<SessionEndedError>());
        QCOMPARE(kindOf(*ofA), ApiException::Kind::SessionEnded);
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-B")));
        QCOMPARE(f.stored(ApiClient::accessTokenKey), std::optional<QString>(q("acc-B")));
        QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-B")));
        for (const FakeRequest& request : f.backend.requests("GET", workLogs))
            QCOMPARE(request.header("authorization"), QByteArray("Bearer acc-A"));
        QCOMPARE(f.hookCalls, 0);
    }
};

QTEST_GUILESS_MAIN(TestApiLimits)
#include "tst_api_limits.moc"
