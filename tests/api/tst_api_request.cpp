// The request core over real HTTP: URLs and queries, headers, methods, failures of each kind, token
// renewal on 401 and renewals shared by concurrent requests.
#include "apitestfixture.h"

#include <QtTest>

#include <stdexcept>

namespace {
const QString workLogs = QStringLiteral("/work-logs");
const QString refreshPath = QStringLiteral("/auth/refresh");

FakeAnswer pair(const char* access, const char* refresh, int status = 200) {
    return FakeAnswer::json({{"accessToken", access}, {"refreshToken", refresh}}, status);
}
FakeAnswer unauthorized(const char* message = "Token expired") {
    return FakeAnswer::json({{"message", message}}, 401);
}
} // namespace

class TestApiRequest : public QObject {
    Q_OBJECT
private slots:
    // Base path "/api" and "/work-logs/7" join to one path. The expected query holds only the
    // passed values, so the "?old=1" written into the path does not survive into the URL.
    void urlAndQuery() {
        ApiClient client(QUrl(QStringLiteral("https://hours.example.org/api")),
                         std::make_unique<MemoryTokenStorage>());
        QCOMPARE(client._u(QStringLiteral("/work-logs/7")).toString(),
                 QStringLiteral("https://hours.example.org/api/work-logs/7"));
        // Each reserved character in a value ('&', '=', '+', '/', '?', '#', space) must come out
        // percent-encoded, so no value can add a parameter of its own. Numbers are written plainly
        // as 42 and 2.5, and the order of the list is kept.
        const QueryValues query{{QStringLiteral("product"), "tarven hours&x=1+2"},
                                {QStringLiteral("n"), 42},
                                {QStringLiteral("rate"), 2.5},
                                {QStringLiteral("name"), "caf\u00e9/?#"}};
        const QUrl url = client._u(QStringLiteral("/app-updates/latest?old=1"), query);
        QCOMPARE(url.path(), QStringLiteral("/api/app-updates/latest"));
        QCOMPARE(url.query(QUrl::FullyEncoded),
                 QStringLiteral("product=tarven%20hours%26x%3D1%2B2&n=42&rate=2.5&name=caf%C3%A9%2F%3F%23"));
    }

    // This is a round trip through a real request: the backend decodes the query and must recover
    // the key with a space and the value with '&', '=' and '+' exactly as they were given.
    void queryReachesTheService() {
        ClientFixture f;
        f.backend.setDefault("GET", QStringLiteral("/q"), FakeAnswer::json(Json::object()));
        const QueryValues query{{QStringLiteral("a b"), "x&y=z+1"}, {QStringLiteral("n"), 3}};
        // The third argument is the query; the second (true) marks the request as authenticated.
        QVERIFY(run(f.client->get(QStringLiteral("/q"), true, query)).succeeded());
        // value(0) gives a default FakeRequest if nothing arrived, so the comparisons below fail
        // instead of crashing.
        const FakeRequest request = f.backend.requests().value(0);
        QCOMPARE(request.query.queryItemValue(QStringLiteral("a b"), QUrl::FullyDecoded),
                 QStringLiteral("x&y=z+1"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("n")), QStringLiteral("3"));
    }

    void headers_data() {
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("authorization"); // empty: no header at all
        QTest::newRow("auth with token") << true << q("acc-1") << QByteArray("Bearer acc-1");
        QTest::newRow("auth without token") << true << QString() << QByteArray();
        QTest::newRow("no auth with token") << false << q("acc-1") << QByteArray();
    }
    // Runs once per row of headers_data. The Authorization header must appear only when the
    // request is authenticated and a token exists.
    void headers() {
        QFETCH(bool, auth);
        QFETCH(QString, token);
        QFETCH(QByteArray, authorization);
        // The "auth without token" row builds the fixture with no tokens at all, not with an empty
        // access token beside a refresh token.
        ClientFixture f(token, token.isEmpty() ? QString() : q("ref-1"));
        f.backend.setDefault("GET", QStringLiteral("/h"), FakeAnswer::empty());
        QVERIFY(run(f.client->get(QStringLiteral("/h"), auth)).succeeded());
        const FakeRequest request = f.backend.requests().value(0);
        // The JSON content type is expected even on a GET that carries no body.
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // hasHeader separates an absent header from an empty one; a row with an empty expectation
        // requires the header to be missing.
        QCOMPARE(request.hasHeader("authorization"), !authorization.isEmpty());
        QCOMPARE(request.header("authorization"), authorization);
    }

    void methodsAndBodies() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        const Json body{{"z", 1}, {"a", 21.0}, {"m", nullptr}};
        // One default answer per method on the same path, each echoing its method, so the POST
        // result proves the server matched the method and not only the path.
        for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "GET"})
            f.backend.setDefault(method, QStringLiteral("/m"), FakeAnswer::json({{"method", method}}));
        QCOMPARE(dumped(run(f.client->post(QStringLiteral("/m"), body)).value.value()),
                 QByteArray(R"({"method":"POST"})"));
        QVERIFY(run(f.client->put(QStringLiteral("/m"), body)).succeeded());
        QVERIFY(run(f.client->patch(QStringLiteral("/m"), body)).succeeded());
        // del() sends no body (requests[3]), while _request with DELETE and a body sends it
        // (requests[4]). The body is dropped by the helper, not by the method.
        QVERIFY(run(f.client->del(QStringLiteral("/m"))).succeeded());
        QVERIFY(
            run(f.client->_request(QStringLiteral("DELETE"), QStringLiteral("/m"), true, body)).succeeded());
        QVERIFY(run(f.client->get(QStringLiteral("/m"))).succeeded());
        const auto requests = f.backend.requests();
        // Six requests: the five helpers plus the direct _request call.
        QCOMPARE(requests.size(), 6);
        const QByteArray sent = R"({"z":1,"a":21.0,"m":null})";
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].body, sent);
        QCOMPARE(requests[1].method, QByteArray("PUT"));
        QCOMPARE(requests[1].body, sent);
        QCOMPARE(requests[2].method, QByteArray("PATCH"));
        QCOMPARE(requests[2].body, sent);
        QCOMPARE(requests[3].method, QByteArray("DELETE"));
        QCOMPARE(requests[3].body, QByteArray());
        QCOMPARE(requests[4].body, sent);
        QCOMPARE(requests[5].method, QByteArray("GET"));
        QCOMPARE(requests[5].body, QByteArray());
        for (const FakeRequest& request : requests)
            QCOMPARE(request.header("authorization"), QByteArray("Bearer acc-1"));
    }

    // An unsupported method is rejected as a logic_error with its name in the message, and zero
    // requests reach the backend.
    void unknownMethodFailsBeforeSending() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        const auto outcome = run(f.client->_request(QStringLiteral("FETCH"), workLogs, true));
        QVERIFY(outcome.failedWith<std::logic_error>());
        QCOMPARE(outcome.errorText(), QStringLiteral("unknown method FETCH"));
        QCOMPARE(f.backend.requests().size(), 0);
    }

    void failuresKeepTheirKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << q("refused");
        QTest::newRow("connection cut") << q("cut");
        QTest::newRow("success body not JSON") << q("format");
        QTest::newRow("refused with 500") << q("api");
    }
    void failuresKeepTheirKind() {
        QFETCH(QString, kind);
        ClientFixture f(q("acc-1"), q("ref-1"));
        // "api" and "refused" both take the 500 answer. In the "refused" row it is never served,
        // because that row's client points at a closed port.
        FakeAnswer answer;
        if (kind == u"cut")
            answer.cut = true;
        else if (kind == u"format")
            answer = FakeAnswer::raw("not json", "application/json");
        else
            answer = FakeAnswer::json({{"message", "Server fault"}}, 500);
        f.backend.setDefault("GET", workLogs, answer);
        // Keeps the second client alive until the end of the test; client points at whichever one
        // this row uses.
        std::unique_ptr<ApiClient> refused;
        ApiClient* client = f.client.get();
        if (kind == u"refused") {
            // A port that was free a moment ago: nothing listens there.
            quint16 port = 0;
            {
                // The backend binds a port and is destroyed at the end of the block, leaving a
                // port with nothing listening.
                FakeBackend closed;
                port = closed.port();
            }
            auto storage = std::make_unique<MemoryTokenStorage>();
            storage->values = f.storage->values;
            refused = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port)),
                                                  std::move(storage));
            run(refused->loadTokens());
            client = refused.get();
        }
        const auto outcome = run(client->get(workLogs));
        // finished means the outcome arrived within run's wait, so every kind of failure ends the
        // call rather than hanging.
        QVERIFY(outcome.finished);
        if (kind == u"refused" || kind == u"cut")
            QVERIFY2(outcome.failedWith<TransportError>(), qPrintable(outcome.errorText()));
        else if (kind == u"format")
            QVERIFY(outcome.failedWith<FormatError>());
        else
            QCOMPARE(outcome.errorText(), q("Server fault"));
        // A body that is not JSON fails as a FormatError outside ApiException; the other three
        // kinds are ApiExceptions.
        QCOMPARE(outcome.failedWith<ApiException>(), kind != u"format");
        QCOMPARE(kindOf(outcome) == ApiException::Kind::Transport, kind == u"refused" || kind == u"cut");
        // None of these failures touches the tokens or calls the sign-out hook.
        QCOMPARE(client->accessToken(), std::optional<QString>(q("acc-1")));
        QCOMPARE(f.hookCalls, 0);
    }

    void plainHttpOnlyForLoopback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << q("https://hours.example.org/api") << true;
        QTest::newRow("127.0.0.1") << q("http://127.0.0.1:8765/api") << true;
        QTest::newRow("127.8.9.10") << q("http://127.8.9.10/api") << true;
        QTest::newRow("localhost") << q("http://LocalHost:80/api") << true;
        QTest::newRow("::1") << q("http://[::1]:8765/api") << true;
        QTest::newRow("remote host") << q("http://hours.example.org/api") << false;
        QTest::newRow("private address") << q("http://10.0.0.7/api") << false;
        QTest::newRow("look-alike name") << q("http://127.0.0.1.example.org/api") << false;
        QTest::newRow("other scheme") << q("ftp://127.0.0.1/api") << false;
    }
    void plainHttpOnlyForLoopback() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ApiClient::isAllowedUrl(QUrl(url)), allowed);
    }

    void insecureBaseUrlRefusedBeforeSending() {
        // A non-routable address: had anything been sent, the call would hang instead of failing at once.
        auto storage = std::make_unique<MemoryTokenStorage>();
        storage->values.insert(q(ApiClient::accessTokenKey), q("acc-1"));
        storage->values.insert(q(ApiClient::refreshTokenKey), q("ref-1"));
        ApiClient client(QUrl(QStringLiteral("http://10.255.255.1/api")), std::move(storage));
        run(client.loadTokens());
        // The second argument caps the wait at 1000 ms.
        const auto outcome = run(client.get(workLogs), 1000);
        QVERIFY(outcome.failedWith<InsecureConnectionError>());
        // The insecure-URL error is also a TransportError, so callers that handle transport
        // failures handle it too.
        QVERIFY(outcome.failedWith<TransportError>());
        QVERIFY(outcome.errorText().contains(q("https")));
        // Sign-in goes through the same check and is refused before any credentials are sent.
        const auto login = run(client.login(q("a@b.c"), q("pw")), 1000);
        QVERIFY(login.failedWith<InsecureConnectionError>());
        // Sign-out still succeeds and clears the tokens locally, although nothing can be sent to
        // the service.
        QVERIFY(run(client.logout(), 1000).succeeded());
        QVERIFY(!client.accessToken());
    }

    // Renewal after a 401 on an authenticated request, by the answer of "/auth/refresh". Only a refusal
    // of the refresh token (400, 401, 403) signs out; any other outcome keeps the session, fails the
    // request with a transport failure, and the next request renews again.
    void renewal_data() {
        QTest::addColumn<FakeAnswer>("refreshAnswer");
        // Each value picks one branch of the checks in renewal(): renewed, refused, or kept.
        QTest::addColumn<QString>("expected"); // renewed, refused or kept
        QTest::newRow("200 with a pair") << pair("acc-2", "ref-2") << q("renewed");
        QTest::newRow("401") << unauthorized("Refresh token revoked") << q("refused");
        QTest::newRow("400") << FakeAnswer::json({{"message", "Bad token"}}, 400) << q("refused");
        QTest::newRow("403") << FakeAnswer::json({{"message", "Forbidden"}}, 403) << q("refused");
        QTest::newRow("503 database busy") << FakeAnswer::json({{"message", "Busy"}}, 503) << q("kept");
        QTest::newRow("502 from the proxy") << FakeAnswer::raw("<html>", "text/html", 502) << q("kept");
        // A 201 with a valid pair is not taken as a renewal; only a 200 is.
        QTest::newRow("201 with a pair") << pair("acc-2", "ref-2", 201) << q("kept");
        // A 200 missing refreshToken, or carrying a non-string token, also keeps the old session.
        QTest::newRow("200 without refreshToken")
            << FakeAnswer::json({{"accessToken", "acc-2"}}) << q("kept");
        QTest::newRow("200 with a number token")
            << FakeAnswer::json({{"accessToken", 7}, {"refreshToken", "ref-2"}}) << q("kept");
        QTest::newRow("200 not JSON") << FakeAnswer::raw("acc-2", "text/plain") << q("kept");
        FakeAnswer cut;
        cut.cut = true;
        QTest::newRow("connection cut") << cut << q("kept");
        FakeAnswer stall;
        stall.stall = true;
        QTest::newRow("no answer") << stall << q("kept");
    }
    void renewal() {
        QFETCH(FakeAnswer, refreshAnswer);
        QFETCH(QString, expected);
        ClientFixture f(q("acc-1"), q("ref-1"));
        // The first limit makes the "no answer" row fail after 400 ms as a transport failure. The
        // answer-size limit stays at its default.
        f.client->setLimits({std::chrono::milliseconds(400), RequestLimits::defaultMaxAnswerBytes});
        // Queued answers are served before the default, so the first GET meets a 401 and the
        // repeat gets the list.
        f.backend.enqueue("GET", workLogs, unauthorized());
        f.backend.setDefault("GET", workLogs, FakeAnswer::json(Json::array({{{"id", 1}}})));
        f.backend.enqueue("POST", refreshPath, refreshAnswer);
        // The client's network layer sends a request again once when its connection is cut before any
        // answer byte: the cut must meet it twice.
        if (refreshAnswer.cut)
            f.backend.enqueue("POST", refreshPath, refreshAnswer);

        const auto outcome = run(f.client->get(workLogs));
        QVERIFY(outcome.finished);
        const auto refreshes = f.backend.requests("POST", refreshPath);
        QVERIFY(!refreshes.isEmpty());
        // The refresh request carries only the refresh token as a JSON body and no Authorization
        // header, so an expired access token is never sent to /auth/refresh.
        QCOMPARE(refreshes[0].body, QByteArray(R"({"refreshToken":"ref-1"})"));
        QVERIFY(!refreshes[0].hasHeader("authorization"));
        QCOMPARE(refreshes[0].header("content-type"), QByteArray("application/json"));
        const auto attempts = f.backend.requests("GET", workLogs);
        if (expected == u"renewed") {
            QVERIFY(outcome.succeeded());
            QCOMPARE(dumped(*outcome.value), QByteArray(R"([{"id":1}])"));
            // Two attempts: the original and one repeat, with the repeat carrying the new access
            // token.
            QCOMPARE(attempts.size(), 2);
            QCOMPARE(attempts[1].header("authorization"), QByteArray("Bearer acc-2"));
            QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-2")));
            QCOMPARE(f.stored(ApiClient::accessTokenKey), std::optional<QString>(q("acc-2")));
            QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-2")));
            QCOMPARE(f.hookCalls, 0);
        } else if (expected == u"refused") {
            QVERIFY(outcome.failedWith<ApiException>());
            QCOMPARE(kindOf(outcome), ApiException::Kind::Refused);
            // The caller sees the first 401's message, not the message of the refused renewal.
            QCOMPARE(outcome.errorText(), q("Token expired")); // the message of the first 401
            QCOMPARE(attempts.size(), 1);
            // A refusal clears the tokens in memory and in storage, calls the hook once, and the
            // tokens are already gone when the hook runs.
            QVERIFY(!f.client->accessToken() && !f.client->refreshToken());
            QVERIFY(f.storage->values.isEmpty());
            QCOMPARE(f.hookCalls, 1);
            QVERIFY(f.tokensClearedAtHook);
        } else {
            // Any other outcome gives a transport failure, no repeat of the GET, and the old pair
            // in memory and in storage.
            QVERIFY2(outcome.failedWith<TransportError>(), qPrintable(outcome.errorText()));
            QCOMPARE(attempts.size(), 1);
            QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
            QCOMPARE(f.stored(ApiClient::accessTokenKey), std::optional<QString>(q("acc-1")));
            QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-1")));
            QCOMPARE(f.hookCalls, 0);
            // The session is still there: the next request that meets a 401 renews it.
            f.backend.dropConnections();
            f.backend.clearRequests();
            f.backend.enqueue("GET", workLogs, unauthorized());
            f.backend.setDefault("POST", refreshPath, pair("acc-2", "ref-2"));
            const auto next = run(f.client->get(workLogs));
            QVERIFY2(next.succeeded(), qPrintable(next.errorText()));
            QCOMPARE(f.backend.count("POST", refreshPath), 1);
            QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-2")));
            QCOMPARE(f.hookCalls, 0);
        }
    }

    // Only an access token is given, so a 401 cannot be renewed: the client signs out after a
    // single GET and sends no refresh.
    void noRefreshTokenSendsNothing() {
        ClientFixture f(q("acc-1"));
        f.backend.setDefault("GET", workLogs, unauthorized());
        const auto outcome = run(f.client->get(workLogs));
        QVERIFY(outcome.failedWith<ApiException>());
        QCOMPARE(outcome.errorText(), q("Token expired"));
        QCOMPARE(f.backend.count("POST", refreshPath), 0);
        QCOMPARE(f.backend.count("GET", workLogs), 1);
        QVERIFY(!f.client->accessToken());
        QVERIFY(f.storage->values.isEmpty());
        QCOMPARE(f.hookCalls, 1);
        QVERIFY(f.tokensClearedAtHook);
    }

    // The repeat after a successful renewal meets a second 401. It is not renewed again, its own
    // message is reported, and the renewed pair stays in memory and storage.
    void aRepeatIsNotRenewedAgain() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.backend.enqueue("GET", workLogs, unauthorized());
        f.backend.enqueue("GET", workLogs, unauthorized("Still not allowed"));
        f.backend.setDefault("POST", refreshPath, pair("acc-2", "ref-2"));
        const auto outcome = run(f.client->get(workLogs));
        QVERIFY(outcome.failedWith<ApiException>());
        QCOMPARE(outcome.errorText(), q("Still not allowed"));
        QCOMPARE(f.backend.count("POST", refreshPath), 1);
        QCOMPARE(f.backend.count("GET", workLogs), 2);
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-2")));
        QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-2")));
        QCOMPARE(f.hookCalls, 0);
    }

    // An unauthenticated request carries no bearer token even when one exists, and its 401 neither
    // renews nor signs out. The error text here comes from the "error" field, where other answers
    // use "message".
    void unauthenticatedNeverRenews() {
        ClientFixture f(q("acc-1"), q("ref-1"));
        f.backend.setDefault("POST", QStringLiteral("/auth/login"),
                             FakeAnswer::json({{"error", "Invalid credentials"}}, 401));
        const auto outcome = run(f.client->post(QStringLiteral("/auth/login"), Json::object(), false));
        QCOMPARE(outcome.errorText(), q("Invalid credentials"));
        QVERIFY(!f.backend.requests().value(0).hasHeader("authorization"));
        QCOMPARE(f.backend.count("POST", refreshPath), 0);
        QCOMPARE(f.client->accessToken(), std::optional<QString>(q("acc-1")));
        QCOMPARE(f.storage->values.size(), 2);
        QCOMPARE(f.hookCalls, 0);
    }

    // A burst of authenticated requests that all meet a 401: one renewal, each request repeated once
    // with the new pair. The service rotates refresh tokens, so a second renewal would fail.
    void concurrentUnauthorizedShareOneRenewal_data() {
        QTest::addColumn<int>("refreshDelayMs");
        QTest::addColumn<bool>("refreshSucceeds");
        QTest::newRow("renewal answers at once") << 0 << true;
        QTest::newRow("renewal answers late") << 200 << true;
        QTest::newRow("renewal refused") << 100 << false;
    }
    void concurrentUnauthorizedShareOneRenewal() {
        QFETCH(int, refreshDelayMs);
        QFETCH(bool, refreshSucceeds);
        constexpr int burst = 10; // more than the connections per host, so some wait in the client
        ClientFixture f(q("acc-1"), q("ref-1"));
        // The backend answers each GET as it arrives, based on the token the GET carries: the new
        // token gets an empty list, anything else gets a 401. The answer therefore depends on the
        // token, not on arrival order.
        QObject::connect(
            &f.backend, &FakeBackend::requestReceived, &f.backend, [&f](const FakeRequest& request) {
                if (request.path != workLogs)
                    return;
                const bool fresh = request.header("authorization") == "Bearer acc-2";
                f.backend.enqueue("GET", workLogs, fresh ? FakeAnswer::json(Json::array()) : unauthorized());
            });
        // Only the first refresh gets this answer, delayed by the row's value. Every later refresh
        // gets "already used", so a second renewal would make a request fail.
        FakeAnswer renewalAnswer =
            refreshSucceeds ? pair("acc-2", "ref-2") : unauthorized("Refresh token revoked");
        renewalAnswer.delayMs = refreshDelayMs;
        f.backend.enqueue("POST", refreshPath, renewalAnswer);
        f.backend.setDefault("POST", refreshPath, unauthorized("Refresh token already used"));

        // start() launches all ten requests before any is awaited, so they are all in flight
        // together.
        std::vector<std::shared_ptr<Outcome<std::optional<Json>>>> outcomes;
        for (int i = 0; i < burst; ++i)
            outcomes.push_back(start(f.client->get(workLogs)));
        for (const auto& outcome : outcomes) {
            QVERIFY(await(outcome).finished);
            if (refreshSucceeds)
                QVERIFY2(outcome->succeeded(), qPrintable(outcome->errorText()));
            else
                QCOMPARE(outcome->errorText(), q("Token expired"));
        }
        // Exactly one renewal in every row, however late its answer comes.
        QCOMPARE(f.backend.count("POST", refreshPath), 1);
        const auto attempts = f.backend.requests("GET", workLogs);
        if (refreshSucceeds) {
            // On success each request is sent twice, and exactly burst of the attempts, one per
            // request, carry the new token.
            QCOMPARE(attempts.size(), 2 * burst);
            int repeats = 0;
            for (const FakeRequest& request : attempts)
                repeats += request.header("authorization") == "Bearer acc-2";
            QCOMPARE(repeats, burst);
            QCOMPARE(f.stored(ApiClient::refreshTokenKey), std::optional<QString>(q("ref-2")));
            QCOMPARE(f.hookCalls, 0);
        } else {
            // On refusal no request is repeated, and the session is gone from storage.
            QCOMPARE(attempts.size(), burst);
            QVERIFY(f.storage->values.isEmpty());
            QCOMPARE(f.hookCalls, 1); // once per renewal, not once per waiting request
        }
    }
};

QTEST_GUILESS_MAIN(TestApiRequest)
#include "tst_api_request.moc"
