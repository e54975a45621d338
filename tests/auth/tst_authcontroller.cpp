// The session controller against the fake backend over real HTTP: its state table, the message
// convention, and the order between a reset link and a session check under way.
#include "api/apiclient.h"
#include "auth/authcontroller.h"
#include "fakebackend.h"
#include "qmlharness.h"

#include <QCoroTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using Status = AuthController::AuthStatus;

namespace QTest {
// Lets QCOMPARE print a Json value as its dump text when a comparison fails; QtTest releases the
// returned buffer, hence qstrdup.
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

namespace {

// With nullopt the "emailVerifiedAt" key is left out entirely, whereas Json(nullptr) writes an
// explicit null; the transitions table tests both cases.
Json user(const char* email, std::optional<Json> verifiedAt) {
    Json u = {{"id", 7}, {"email", email}};
    if (verifiedAt)
        u["emailVerifiedAt"] = *verifiedAt;
    return u;
}
const Json verified = user("ann@example.test", Json("2024-05-01T10:00:00Z"));
const Json unverified = user("ann@example.test", Json(nullptr));

// A sign-in or registration answer always carrying the pair "acc-new"/"ref-new", which the tests
// then look for in memory and in storage.
FakeAnswer session(const Json& record) {
    return FakeAnswer::json({{"accessToken", "acc-new"}, {"refreshToken", "ref-new"}, {"user", record}});
}
FakeAnswer refused(int status, const Json& body) {
    return FakeAnswer::json(body, status);
}
// A cut connection; the rows using it record -1 in the "sent" column, so their request count goes
// unchecked.
FakeAnswer cut() {
    FakeAnswer a;
    a.cut = true;
    return a;
}
// Takes its argument by value, so the caller's answer keeps its own delay.
FakeAnswer delayed(FakeAnswer a, int ms) {
    a.delayMs = ms;
    return a;
}

// A preferences store that answers late, as the system keyring may.
class SlowTokenStorage final : public TokenStorage {
public:
    // Only reading is delayed by 150 ms; writes and removals go straight to the in-memory store,
    // so a link can arrive before the stored tokens are read.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        co_return co_await inner.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override { return inner.write(key, value); }
    QCoro::Task<> remove(QString key) override { return inner.remove(key); }
    MemoryTokenStorage inner;
};

// A preferences store that cannot protect anything: no keyring and an unwritable data folder.
class UnprotectableStorage final : public TokenStorage {
public:
    // Reads find nothing, and every write throws; co_return makes each method a coroutine, so the
    // exception comes out of the task when it is awaited.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override {
        throw std::runtime_error("no key is available to protect the session tokens");
        co_return;
    }
    QCoro::Task<> remove(QString) override { co_return; }
};

} // namespace

class TestAuthController : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    // Points at the store that the client owns after build, so tests can read what was really
    // persisted.
    TokenStorage* storage = nullptr;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthController> auth;
    // Recreated by each build, so it counts only the changes of the current controller.
    std::unique_ptr<QSignalSpy> changes;

    // Can be called again within a test to swap in another store; the store pointer is taken
    // before ownership moves to the client.
    void build(std::unique_ptr<TokenStorage> store) {
        storage = store.get();
        api = std::make_unique<ApiClient>(backend->baseUrl(), std::move(store));
        auth = std::make_unique<AuthController>(*api);
        changes = std::make_unique<QSignalSpy>(auth.get(), &AuthController::changed);
    }
    // Stores a token pair without any request, leaving the controller's status untouched.
    void signIn() { runTask(api->_saveTokens(u"acc-1"_s, u"ref-1"_s)); }
    std::optional<QString> stored(const char* key) {
        return runTask(storage->read(QString::fromLatin1(key)));
    }

private slots:
    // Every test starts with an in-memory store and no tokens.
    void init() {
        backend = std::make_unique<FakeBackend>();
        build(std::make_unique<MemoryTokenStorage>());
    }
    // Tears down in reverse order of dependence: spy, controller, client, then service.
    void cleanup() {
        changes.reset();
        auth.reset();
        api.reset();
        backend.reset();
    }

    // "status" holds the enum as int; "notified" counts changed signals; "sent" counts requests on
    // the route, and -1 means not checked.
    void transitions_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("email");   // "" = no user record
        QTest::addColumn<QString>("tokens");  // access token afterwards, "" = none
        QTest::addColumn<QString>("message"); // "-" = none
        QTest::addColumn<int>("notified");
        QTest::addColumn<int>("sent");

        const QString ann = u"ann@example.test"_s;
        // Operations that must leave the state alone are expected to keep the initial unknown
        // status.
        const int unknown = Status::unknown;
        // clang-format off
        QTest::newRow("check without a token sends nothing") << "refreshUser" << false << FakeAnswer::json(verified) << int(Status::loggedOut) << "" << "" << "-" << 1 << 0;
        QTest::newRow("check, verified record") << "refreshUser" << true << FakeAnswer::json(verified) << int(Status::loggedIn) << ann << "acc-1" << "-" << 1 << 1;
        // An empty text in emailVerifiedAt still counts as verified; only null or missing gives
        // pendingVerification.
        QTest::newRow("check, verified at empty text") << "refreshUser" << true << FakeAnswer::json(user("ann@example.test", Json(""))) << int(Status::loggedIn) << ann << "acc-1" << "-" << 1 << 1;
        QTest::newRow("check, verified at null") << "refreshUser" << true << FakeAnswer::json(unverified) << int(Status::pendingVerification) << ann << "acc-1" << "-" << 1 << 1;
        QTest::newRow("check, verified at missing") << "refreshUser" << true << FakeAnswer::json(user("ann@example.test", std::nullopt)) << int(Status::pendingVerification) << ann << "acc-1" << "-" << 1 << 1;
        // A refused check signs the user out in state but keeps the stored tokens.
        QTest::newRow("check refused: tokens kept") << "refreshUser" << true << refused(500, {{"message", "down"}}) << int(Status::loggedOut) << "" << "acc-1" << "-" << 1 << 1;
        QTest::newRow("check unreachable: tokens kept") << "refreshUser" << true << cut() << int(Status::loggedOut) << "" << "acc-1" << "-" << 1 << -1;
        QTest::newRow("check answer not an object") << "refreshUser" << true << FakeAnswer::json(Json::array()) << int(Status::loggedOut) << "" << "acc-1" << "-" << 1 << 1;
        QTest::newRow("login, verified") << "login" << false << session(verified) << int(Status::loggedIn) << ann << "acc-new" << "-" << 1 << 1;
        QTest::newRow("login, unverified") << "login" << false << session(unverified) << int(Status::pendingVerification) << ann << "acc-new" << "-" << 1 << 1;
        // The message comes from the "error" key; the status stays unknown, no changed signal is
        // sent and the earlier tokens remain.
        QTest::newRow("login 401 is a message, no renewal") << "login" << true << refused(401, {{"error", "Invalid credentials"}}) << unknown << "" << "acc-1" << "Invalid credentials" << 0 << 1;
        // Registration always yields pendingVerification, even for a record that is already
        // verified.
        QTest::newRow("register, verified record still pending") << "register" << false << session(verified) << int(Status::pendingVerification) << ann << "acc-new" << "-" << 1 << 1;
        QTest::newRow("register refused") << "register" << false << refused(409, {{"message", "Email already registered"}}) << unknown << "" << "" << "Email already registered" << 0 << 1;
        QTest::newRow("logout") << "logout" << true << FakeAnswer::empty(204) << int(Status::loggedOut) << "" << "" << "-" << 1 << 1;
        // Sign-out clears the tokens whatever the service answers, even when it cannot be reached.
        QTest::newRow("logout refused") << "logout" << true << refused(500, Json::object()) << int(Status::loggedOut) << "" << "" << "-" << 1 << 1;
        QTest::newRow("logout unreachable") << "logout" << true << cut() << int(Status::loggedOut) << "" << "" << "-" << 1 << -1;
        QTest::newRow("resend") << "resend" << false << FakeAnswer::empty(204) << unknown << "" << "" << "-" << 0 << 1;
        QTest::newRow("resend refused") << "resend" << false << refused(429, {{"message", "Too many requests"}}) << unknown << "" << "" << "Too many requests" << 0 << 1;
        QTest::newRow("reset request") << "forgot" << false << FakeAnswer::json({{"ok", true}}) << unknown << "" << "" << "-" << 0 << 1;
        // With no body, the message falls back to "HTTP " followed by the status code.
        QTest::newRow("reset request refused, no body") << "forgot" << false << FakeAnswer::empty(500) << unknown << "" << "" << "HTTP 500" << 0 << 1;
        // clang-format on
    }
    void transitions() {
        QFETCH(QString, op);
        QFETCH(bool, signedIn);
        QFETCH(FakeAnswer, answer);
        QFETCH(int, status);
        QFETCH(QString, email);
        QFETCH(QString, tokens);
        QFETCH(QString, message);
        QFETCH(int, notified);
        QFETCH(int, sent);

        const QHash<QString, QString> routes = {{u"refreshUser"_s, u"/auth/me"_s},
                                                {u"login"_s, u"/auth/login"_s},
                                                {u"register"_s, u"/auth/register"_s},
                                                {u"logout"_s, u"/auth/logout"_s},
                                                {u"resend"_s, u"/auth/resend-verification"_s},
                                                {u"forgot"_s, u"/auth/request-password-reset"_s}};
        const QString path = routes.value(op);
        // Only the session check is a GET; every other operation is a POST.
        const QByteArray method = op == u"refreshUser" ? "GET" : "POST";
        backend->setDefault(method, path, answer);
        if (signedIn)
            signIn();

        // Stays nullopt for operations that return nothing, and is then compared as "-".
        std::optional<QString> result;
        const QString mail = u"ann@example.test"_s, password = u"pw-123456"_s;
        if (op == u"refreshUser")
            runTask(auth->refreshUser());
        else if (op == u"login")
            result = runTask(auth->login(mail, password));
        else if (op == u"register")
            result = runTask(auth->registerAccount(mail, password));
        else if (op == u"logout")
            runTask(auth->logout());
        else if (op == u"resend")
            result = runTask(auth->resendVerification(mail));
        else if (op == u"forgot")
            result = runTask(auth->requestPasswordReset(mail));

        QCOMPARE(int(auth->status()), status);
        QCOMPARE(auth->userEmailText(), email);
        QCOMPARE(auth->user().has_value(), !email.isEmpty());
        QCOMPARE(api->accessToken().value_or(QString()), tokens);
        // The stored access token must match the one held in memory, so the two never drift apart.
        QCOMPARE(stored(ApiClient::accessTokenKey).value_or(QString()), tokens);
        QCOMPARE(result.value_or(u"-"_s), message);
        QCOMPARE(changes->count(), notified);
        if (sent >= 0)
            QCOMPARE(backend->count(method, path), sent);
        // No row may trigger a renewal, not even the 401 sign-in.
        QCOMPARE(backend->count("POST", u"/auth/refresh"_s), 0);
        QVERIFY(!auth->resetToken());
    }

    void accountRequestsCarryTheTypedTexts() {
        backend->setDefault("POST", u"/auth/login"_s, session(verified));
        backend->setDefault("POST", u"/auth/register"_s, session(unverified));
        backend->setDefault("POST", u"/auth/logout"_s, FakeAnswer::empty(204));
        // Leading and trailing spaces, capitals and an empty password are all sent exactly as
        // typed.
        runTask(auth->login(u" Ann@Example.test "_s, QString()));
        runTask(auth->registerAccount(u"b@"_s, u" pw "_s));
        runTask(auth->logout());
        // The second sign-out runs with no tokens left: it sends a null refresh token and no
        // Authorization header.
        runTask(auth->logout());

        QCOMPARE(backend->requests("POST", u"/auth/login"_s).at(0).json(),
                 Json({{"email", " Ann@Example.test "}, {"password", ""}, {"deviceId", nullptr}}));
        QCOMPARE(backend->requests("POST", u"/auth/register"_s).at(0).json(),
                 Json({{"email", "b@"}, {"password", " pw "}}));
        const auto logouts = backend->requests("POST", u"/auth/logout"_s);
        QCOMPARE(logouts.at(0).json(), Json({{"refreshToken", "ref-new"}}));
        QCOMPARE(logouts.at(1).json(), Json({{"refreshToken", nullptr}}));
        QVERIFY(!logouts.at(1).hasHeader("Authorization"));
    }

    // Failures other than a refusal reach the caller as exceptions and leave both the status and
    // the signal count unchanged.
    void failuresOtherThanRefusalPropagateAndChangeNothing() {
        signIn();
        backend->setDefault("POST", u"/auth/login"_s, cut());
        QVERIFY_THROWS_EXCEPTION(TransportError, runTask(auth->login(u"a@b"_s, u"x"_s)));
        QCOMPARE(auth->status(), Status::unknown);
        QCOMPARE(changes->count(), 0);

        // Tokens but no user record: the pair is already stored when the answer is found wanting.
        backend->setDefault("POST", u"/auth/login"_s,
                            FakeAnswer::json({{"accessToken", "acc-2"}, {"refreshToken", "ref-2"}}));
        // The pair was stored before the missing user record was noticed, so acc-2 is still held
        // after the FormatError.
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(auth->login(u"a@b"_s, u"x"_s)));
        QCOMPARE(auth->status(), Status::unknown);
        QCOMPARE(changes->count(), 0);
        QCOMPARE(api->accessToken(), u"acc-2"_s);
    }

    // Sign-in and registration whose tokens cannot be stored protected: a message, no token kept in
    // memory, no change of state.
    void sessionThatCannotBeProtectedIsNotKept_data() {
        QTest::addColumn<bool>("registering");
        QTest::newRow("sign-in") << false;
        QTest::newRow("registration") << true;
    }
    void sessionThatCannotBeProtectedIsNotKept() {
        QFETCH(bool, registering);
        // A store whose every write throws stands in for a keyring that cannot protect the tokens.
        build(std::make_unique<UnprotectableStorage>());
        backend->setDefault("POST", registering ? u"/auth/register"_s : u"/auth/login"_s, session(verified));
        backend->setDefault("POST", u"/auth/logout"_s, FakeAnswer::empty());
        const std::optional<QString> message = registering ? runTask(auth->registerAccount(u"a@b"_s, u"pw"_s))
                                                           : runTask(auth->login(u"a@b"_s, u"pw"_s));
        QCOMPARE(message, std::optional<QString>(QString::fromLatin1(AuthController::sessionNotProtected)));
        QCOMPARE(auth->status(), Status::unknown);
        QCOMPARE(changes->count(), 0);
        QVERIFY(!auth->user());
        QVERIFY(!api->accessToken());
        QVERIFY(!api->refreshToken());
        // Exactly one sign-out request follows the session that could not be kept.
        QCOMPARE(backend->count("POST", u"/auth/logout"_s), 1);
    }

    void verifiedAfterRegistrationOnCheckAgain() {
        backend->setDefault("POST", u"/auth/register"_s, session(verified));
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verified));
        // nullopt means success with no message; the verified record is still pending until the
        // next check.
        QCOMPARE(runTask(auth->registerAccount(u"ann@example.test"_s, u"pw"_s)), std::nullopt);
        QCOMPARE(auth->status(), Status::pendingVerification);
        runTask(auth->refreshUser());
        QCOMPARE(auth->status(), Status::loggedIn);
        // The check uses the access token received at registration.
        QCOMPARE(backend->requests("GET", u"/auth/me"_s).at(0).header("Authorization"), "Bearer acc-new");
    }

    void passwordReset() {
        signIn();
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verified));
        runTask(auth->refreshUser());
        QCOMPARE(auth->status(), Status::loggedIn);

        // Nothing to confirm yet.
        QCOMPARE(runTask(auth->confirmPasswordReset(u"secret-1"_s)), u"No password reset in progress"_s);
        QCOMPARE(backend->count("POST", u"/auth/confirm-password-reset"_s), 0);

        auth->beginPasswordRecovery(u"tok-9"_s);
        QCOMPARE(auth->status(), Status::passwordRecovery);
        QCOMPARE(auth->resetToken(), u"tok-9"_s);

        // A refusal keeps the reset going, so the user can try again.
        backend->enqueue("POST", u"/auth/confirm-password-reset"_s,
                         refused(400, {{"message", "Token expired"}}));
        backend->enqueue("POST", u"/auth/confirm-password-reset"_s, FakeAnswer::empty(204));
        const int before = changes->count();
        QCOMPARE(runTask(auth->confirmPasswordReset(u"secret-1"_s)), u"Token expired"_s);
        QCOMPARE(auth->status(), Status::passwordRecovery);
        QCOMPARE(auth->resetToken(), u"tok-9"_s);
        QCOMPARE(changes->count(), before);

        // The new password goes out untrimmed; success ends the reset, drops the token and signs
        // out in state with exactly one change.
        QCOMPARE(runTask(auth->confirmPasswordReset(u" secret-2"_s)), std::nullopt);
        QCOMPARE(auth->status(), Status::loggedOut);
        QVERIFY(!auth->resetToken());
        QCOMPARE(changes->count(), before + 1);
        const auto sent = backend->requests("POST", u"/auth/confirm-password-reset"_s);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).json(), Json({{"token", "tok-9"}, {"newPassword", " secret-2"}}));
        QVERIFY(!sent.at(1).hasHeader("Authorization"));
        // The session tokens stay: the next start signs the user in again if the service agrees.
        QCOMPARE(api->accessToken(), u"acc-1"_s);
        QCOMPARE(stored(ApiClient::refreshTokenKey), u"ref-1"_s);
    }

    void failedRenewalSignsOut() {
        signIn();
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verified));
        runTask(auth->init());
        QCOMPARE(auth->status(), Status::loggedIn);

        // Any request that gets 401 triggers a renewal; when that renewal is refused too, the
        // caller gets an exception and the controller signs out.
        backend->setDefault("GET", u"/work-logs"_s, refused(401, {{"message", "expired"}}));
        backend->setDefault("POST", u"/auth/refresh"_s, refused(401, {{"message", "expired"}}));
        QVERIFY_THROWS_EXCEPTION(ApiException, runTask(api->get(u"/work-logs"_s)));
        QCOMPARE(auth->status(), Status::loggedOut);
        QVERIFY(!auth->user());
        QVERIFY(!api->accessToken());
        // The tokens are cleared from storage as well as from memory.
        QVERIFY(!stored(ApiClient::refreshTokenKey));
    }

    // A reset link that arrives while the session check is under way wins, whatever the check finds
    // and however late it answers, so a user who opened the application through the link always
    // reaches the reset screen.
    void resetLinkWinsOverSessionCheckUnderWay_data() {
        QTest::addColumn<FakeAnswer>("me");
        QTest::addColumn<bool>("slowStore");
        QTest::newRow("verified, late") << delayed(FakeAnswer::json(verified), 300) << false;
        QTest::newRow("unverified, late") << delayed(FakeAnswer::json(unverified), 300) << false;
        QTest::newRow("expired session, renewal refused")
            << delayed(refused(401, {{"message", "expired"}}), 300) << false;
        QTest::newRow("service down") << delayed(refused(503, Json::object()), 300) << false;
        // The answer itself is quick, but the slow store holds up the reading of the tokens, so
        // the link arrives before the check has even started its request.
        QTest::newRow("link before the tokens are read") << delayed(FakeAnswer::json(verified), 50) << true;
    }
    void resetLinkWinsOverSessionCheckUnderWay() {
        QFETCH(FakeAnswer, me);
        QFETCH(bool, slowStore);
        if (slowStore)
            build(std::make_unique<SlowTokenStorage>());
        signIn();
        backend->setDefault("GET", u"/auth/me"_s, me);
        backend->setDefault("POST", u"/auth/refresh"_s, refused(401, {{"message", "expired"}}));

        // Started without being awaited; it is still waiting for the store or the network when the
        // link is handled.
        QCoro::Task<> check = auth->init();
        QVERIFY(!check.isReady());
        auth->beginPasswordRecovery(u"tok-1"_s);
        QCOMPARE(auth->status(), Status::passwordRecovery);
        runTask(std::move(check));

        // The check still runs to the end and sends exactly one request, but its result does not
        // replace the reset state.
        QCOMPARE(backend->count("GET", u"/auth/me"_s), 1);
        QCOMPARE(auth->status(), Status::passwordRecovery);
        QCOMPARE(auth->resetToken(), u"tok-1"_s);
    }

    void sessionCheckStartedAfterTheLinkCounts() {
        signIn();
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verified));
        auth->beginPasswordRecovery(u"tok-1"_s);
        // A check started after the link is not overridden: its result applies as usual.
        runTask(auth->refreshUser());
        QCOMPARE(auth->status(), Status::loggedIn);
    }
};

// No window is needed, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestAuthController)
#include "tst_authcontroller.moc"
