// The account endpoints: bodies in their key order, tokens stored before the user record is read,
// `me` and `logout` that never fail.
#include "apitestfixture.h"

#include <QtTest>

namespace {
const QString loginPath = QStringLiteral("/auth/login");
const QString logoutPath = QStringLiteral("/auth/logout");
// The user record the client must hand back unchanged. Results are compared as serialized text, so
// key order counts too.
const Json verifiedUser = {
    {"id", 5}, {"email", "ann@example.org"}, {"emailVerifiedAt", "2024-01-01T00:00:00Z"}};
} // namespace

// Drives ApiClient's account calls against FakeBackend. It checks the request bodies, the tokens
// held in memory and in storage, and how many times the unauthorized hook ran.
class TestApiAccount : public QObject {
    Q_OBJECT
private slots:
    // login and register read the pair first, store it, and only then read "user".
    void signIn_data() {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("stored");     // the new pair was stored
        QTest::addColumn<QString>("failure"); // "" success, "format", or an ApiException message
        const Json pair = {{"accessToken", "acc-new"}, {"refreshToken", "ref-new"}};
        Json full = pair;
        full["user"] = verifiedUser;
        // Every case is added once per operation. A complete register answers 201 and a complete
        // login answers 200.
        for (const bool registering : {false, true}) {
            const char* op = registering ? "register" : "login";
            QTest::addRow("%s complete", op)
                << registering << FakeAnswer::json(full, registering ? 201 : 200) << true << QString();
            // The pair is stored before "user" is read. A missing user therefore fails with a
            // format error but still leaves the new tokens stored.
            QTest::addRow("%s without user", op)
                << registering << FakeAnswer::json(pair) << true << q("format");
            Json userNotObject = pair;
            userNotObject["user"] = Json::array();
            QTest::addRow("%s with non-object user", op)
                << registering << FakeAnswer::json(userNotObject) << true << q("format");
            Json noAccess = full;
            noAccess.erase("accessToken");
            // A broken pair is rejected before anything is stored, so the old tokens stay in
            // place.
            QTest::addRow("%s without accessToken", op)
                << registering << FakeAnswer::json(noAccess) << false << q("format");
            Json numberRefresh = full;
            numberRefresh["refreshToken"] = 12;
            QTest::addRow("%s with non-text refreshToken", op)
                << registering << FakeAnswer::json(numberRefresh) << false << q("format");
            QTest::addRow("%s empty answer", op)
                << registering << FakeAnswer::empty(200) << false << q("format");
            // The text of the "error" member becomes the exception message.
            QTest::addRow("%s refused", op)
                << registering << FakeAnswer::json({{"error", "Invalid credentials"}}, 401) << false
                << q("Invalid credentials");
        }
    }
    void signIn() {
        QFETCH(bool, registering);
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, stored);
        QFETCH(QString, failure);
        // The client starts signed in with an old pair, so a rejected answer shows up as acc-old
        // and ref-old still being held.
        ClientFixture f(q("acc-old"), q("ref-old"));
        const QString path = registering ? q("/auth/register") : loginPath;
        f.backend.setDefault("POST", path, answer);
        // A renewal answer is ready in case the client tries to renew. Because exactly one request
        // must be recorded, no renewal was attempted, even after the 401 row.
        f.backend.setDefault("POST", q("/auth/refresh"),
                             FakeAnswer::json({{"accessToken", "acc-x"}, {"refreshToken", "ref-x"}}));

        // The quotes in the password check JSON escaping in the body compared below.
        const auto outcome = registering ? run(f.client->registerAccount(q("ann@example.org"), q("pw \"1\"")))
                                         : run(f.client->login(q("ann@example.org"), q("pw \"1\"")));
        QVERIFY(outcome.finished);
        if (failure.isEmpty()) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE(dumped(*outcome.value), QByteArray::fromStdString(verifiedUser.dump()));
        } else if (failure == u"format") {
            QVERIFY2(outcome.failedWith<FormatError>(), qPrintable(outcome.errorText()));
        } else {
            QVERIFY(outcome.failedWith<ApiException>());
            QCOMPARE(outcome.errorText(), failure);
        }
        // The expected pair is the new one only when the row says it was stored. Memory and
        // storage must agree.
        const QString access = stored ? q("acc-new") : q("acc-old");
        const QString refresh = stored ? q("ref-new") : q("ref-old");
        QCOMPARE(f.client->accessToken(), std::optional<QString>(access));
        QCOMPARE(f.client->refreshToken(), std::optional<QString>(refresh));
        QCOMPARE(f.stored(ApiClient::accessTokenKey), std::optional<QString>(access));
        QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(refresh));

        // Unauthenticated: no bearer even while signed in, and a 401 renews nothing.
        QCOMPARE(f.backend.requests().size(), 1);
        const FakeRequest request = f.backend.requests()[0];
        QVERIFY(!request.hasHeader("authorization"));
        // Keys go in a fixed order. Login adds deviceId as null after the password, while register
        // sends only email and password.
        QCOMPARE(
            request.body,
            registering
                ? QByteArray("{\"email\":\"ann@example.org\",\"password\":\"pw \\\"1\\\"\"}")
                : QByteArray(
                      "{\"email\":\"ann@example.org\",\"password\":\"pw \\\"1\\\"\",\"deviceId\":null}"));
        QCOMPARE(f.hookCalls, 0);
    }

    void logout_data() {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("service"); // up, refused, cut, gone
        QTest::newRow("service answers") << q("ref-1") << q("up");
        QTest::newRow("service refuses") << q("ref-1") << q("refused");
        QTest::newRow("connection cut") << q("ref-1") << q("cut");
        // With no refresh token, logout is pointed at a client whose service cannot be reached.
        QTest::newRow("no refresh token, service unreachable") << QString() << q("gone");
    }
    void logout() {
        QFETCH(QString, refreshToken);
        QFETCH(QString, service);
        ClientFixture f(q("acc-1"), refreshToken);
        FakeAnswer answer = FakeAnswer::empty(204);
        if (service == u"refused")
            answer = FakeAnswer::json({{"message", "Unknown session"}}, 401);
        // With the cut flag the fake drops the connection instead of answering.
        answer.cut = service == u"cut";
        f.backend.setDefault("POST", logoutPath, answer);
        std::unique_ptr<ApiClient> gone;
        ApiClient* client = f.client.get();
        std::unique_ptr<FakeBackend> recorder;
        // A FakeBackend built and destroyed inside the block leaves a port with nothing listening.
        // The separate client holds only an access token.
        if (service == u"gone") {
            quint16 port = 0;
            {
                FakeBackend closed;
                port = closed.port();
            }
            auto storage = std::make_unique<MemoryTokenStorage>();
            storage->values.insert(q(ApiClient::accessTokenKey), q("acc-1"));
            gone = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port)),
                                               std::move(storage));
            run(gone->loadTokens());
            client = gone.get();
        }
        // Logout succeeds in every row: when the service answers, refuses, cuts the connection or
        // cannot be reached.
        QVERIFY(run(client->logout()).succeeded());
        QVERIFY(!client->accessToken() && !client->refreshToken());
        // The unreachable case uses its own storage and backend, so the checks on f below do not
        // apply to it.
        if (service == u"gone")
            return;
        QVERIFY(f.storage->values.isEmpty());
        const auto sent = f.backend.requests("POST", logoutPath);
        QVERIFY(!sent.isEmpty());
        // Only the first recorded request is checked. The refresh token goes in the body, never as
        // a bearer header.
        QCOMPARE(sent[0].body, QByteArray(R"({"refreshToken":"ref-1"})"));
        QVERIFY(!sent[0].hasHeader("authorization"));
        QCOMPARE(f.hookCalls, 0);
    }

    void logoutWithoutRefreshTokenSendsNull() {
        ClientFixture f(q("acc-1"));
        f.backend.setDefault("POST", logoutPath, FakeAnswer::empty(204));
        QVERIFY(run(f.client->logout()).succeeded());
        // value(0) gives an empty request when nothing was sent, so the comparison fails instead
        // of reading past the list.
        QCOMPARE(f.backend.requests().value(0).body, QByteArray(R"({"refreshToken":null})"));
    }

    void me_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QByteArray>("result");
        // The number of requests expected, or -1 when the count is not checked.
        QTest::addColumn<int>("sent");
        FakeAnswer cut;
        cut.cut = true;
        // Without an access token, me() sends nothing and yields no record.
        QTest::newRow("no token sends nothing")
            << QString() << FakeAnswer::json(verifiedUser) << QByteArray("<none>") << 0;
        QTest::newRow("record") << q("acc-1") << FakeAnswer::json(verifiedUser)
                                << QByteArray::fromStdString(verifiedUser.dump()) << 1;
        QTest::newRow("empty answer") << q("acc-1") << FakeAnswer::empty(200) << QByteArray("<none>") << 1;
        QTest::newRow("array answer")
            << q("acc-1") << FakeAnswer::json(Json::array()) << QByteArray("<none>") << 1;
        QTest::newRow("not JSON") << q("acc-1") << FakeAnswer::raw("{", "application/json")
                                  << QByteArray("<none>") << 1;
        QTest::newRow("refused") << q("acc-1") << FakeAnswer::json({{"message", "x"}}, 500)
                                 << QByteArray("<none>") << 1;
        // For a cut connection the request count is left unchecked.
        QTest::newRow("connection cut") << q("acc-1") << cut << QByteArray("<none>") << -1;
    }
    void me() {
        QFETCH(QString, token);
        QFETCH(FakeAnswer, answer);
        QFETCH(QByteArray, result);
        QFETCH(int, sent);
        ClientFixture f(token);
        f.backend.setDefault("GET", q("/auth/me"), answer);
        const auto outcome = run(f.client->me());
        // me() never fails. Every failure in these rows ends as an empty result.
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QCOMPARE(dumped(*outcome.value), result);
        if (sent >= 0)
            QCOMPARE(f.backend.requests().size(), sent);
        if (sent > 0)
            QCOMPARE(f.backend.requests()[0].header("authorization"), QByteArray("Bearer acc-1"));
        // These failures do not sign out: the access token is kept exactly when one was given.
        QCOMPARE(f.client->accessToken().has_value(), !token.isEmpty());
    }

    // A 401 with no refresh token to renew with clears the tokens from memory and storage, runs
    // the hook once, and yields no record.
    void me401WithoutRenewalSignsOut() {
        ClientFixture f(q("acc-1"));
        f.backend.setDefault("GET", q("/auth/me"), FakeAnswer::json({{"message", "expired"}}, 401));
        const auto outcome = run(f.client->me());
        QVERIFY(outcome.succeeded());
        QVERIFY(!*outcome.value);
        QCOMPARE(f.hookCalls, 1);
        QVERIFY(f.storage->values.isEmpty());
    }

    void otherAccountOperations_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("resendVerification")
            << 0 << q("/auth/resend-verification") << QByteArray(R"({"email":"ann@example.org"})");
        QTest::newRow("requestPasswordReset")
            << 1 << q("/auth/request-password-reset")
            << QByteArray(R"({"email":"ann@example.org","product":"tarven_hours","redirectBase":null})");
        QTest::newRow("confirmPasswordReset")
            << 2 << q("/auth/confirm-password-reset")
            << QByteArray(R"({"token":"reset-1","newPassword":"n3w pass"})");
    }
    void otherAccountOperations() {
        QFETCH(int, operation);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        ClientFixture f(q("acc-1"), q("ref-1"));
        // Queued answers are used in order: the first call gets ok, the second gets a 429.
        f.backend.enqueue("POST", path, FakeAnswer::json({{"ok", true}}));
        f.backend.enqueue("POST", path, FakeAnswer::json({{"message", "Too many requests"}}, 429));
        // Each call builds a new task, so the same operation can run twice.
        auto call = [&] {
            switch (operation) {
            case 0:
                return f.client->resendVerification(q("ann@example.org"));
            case 1:
                return f.client->requestPasswordReset(q("ann@example.org"));
            default:
                return f.client->confirmPasswordReset(q("reset-1"), q("n3w pass"));
            }
        };
        QVERIFY(run(call()).succeeded());
        const auto refused = run(call());
        QVERIFY(refused.failedWith<ApiException>());
        // The message member of the 429 answer becomes the error text.
        QCOMPARE(refused.errorText(), q("Too many requests"));
        const auto requests = f.backend.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].body, body);
        QVERIFY(!requests[0].hasHeader("authorization"));
        // A 429 refusal leaves the access token in place, unlike the 401 case above.
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
    }
};

QTEST_GUILESS_MAIN(TestApiAccount)
#include "tst_api_account.moc"
