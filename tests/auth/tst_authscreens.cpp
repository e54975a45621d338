// The sign-in screens on the real QML (offscreen), driven like a user would: typing into the fields,
// clicking the buttons, and reading the message bar; the fake backend records what was sent.
#include "fakebackend.h"
#include "qmlharness.h"

#include <QAccessible>
#include <QtTest>

using namespace Qt::StringLiterals;
using Kind = MessageBar::Kind;
using Status = AuthController::AuthStatus;

namespace {

// Builds the user record the fake service returns, always with id 3. `emailVerifiedAt` stays null
// unless `verified` is set, and that null is what sends a signed-in user to
// verificationPendingScreen instead of mainContainer.
Json user(const char* email, bool verified) {
    Json u = {{"id", 3}, {"email", email}, {"emailVerifiedAt", nullptr}};
    if (verified)
        u["emailVerifiedAt"] = "2024-05-01T10:00:00Z";
    return u;
}
// A successful sign-in or register answer. Later checks depend on its fixed token values: the
// access token is expected to read "acc-new", and logout bodies must carry "ref-new".
FakeAnswer session(const Json& record) {
    return FakeAnswer::json({{"accessToken", "acc-new"}, {"refreshToken", "ref-new"}, {"user", record}});
}
// An answer with `cut` set. In transportFailureShowsNothingAndKeepsTheScreenUsable it leads to a
// logged "Login error: " diagnostic rather than a message bar entry.
FakeAnswer cut() {
    FakeAnswer a;
    a.cut = true;
    return a;
}

// A preferences store that cannot protect anything: no keyring and an unwritable data folder.
class UnprotectableStorage final : public TokenStorage {
public:
    // Never finds a stored token, so init() of a harness built on this storage starts signed out.
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override {
        // Every write fails. The sign-in test expects this failure to appear as "Login error: "
        // plus AuthController::sessionNotProtected.
        throw std::runtime_error("no key is available to protect the session tokens");
        // The co_return makes this body a coroutine, so the exception is captured in the returned
        // task and raised where it is awaited, not when write() is called.
        co_return;
    }
    // Removing succeeds without doing anything, so clearing the session after the failed write
    // does not throw a second error.
    QCoro::Task<> remove(QString) override { co_return; }
};

// A plain global because qInstallMessageHandler takes a bare function with no context object.
// init() empties it before each test.
QStringList diagnostics;
// Installed for the whole run, so it replaces the default handler and catches every Qt message of
// every type. Tests can search the text afterwards.
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    diagnostics << message;
}

} // namespace

// Drives the real QML screens through QmlHarness against a FakeBackend. Each test function, and
// each data row, gets a fresh pair from init().
class TestAuthScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    // Built after `backend` from its base URL, and reset before it in cleanup().
    std::unique_ptr<QmlHarness> harness;

    // Compares with the name the harness reports for the root's current screen; the names used are
    // authScreen, verificationPendingScreen, mainContainer and resetPasswordScreen.
    bool showsScreen(const char* name) { return harness->currentScreenName() == QLatin1String(name); }

    // Starts the application root without stored tokens: the sign-in screen.
    void startSignedOut() {
        QVERIFY(harness->loadMain());
        QVERIFY(QTest::qWaitForWindowExposed(harness->window()));
        // With no stored tokens the controller's init leaves the root on the sign-in screen, which
        // the next line waits for.
        runTask(harness->auth().init());
        QTRY_VERIFY(showsScreen("authScreen"));
    }
    // Signs in through the sign-in screen with the given answer of the service.
    void signInAs(const Json& record) {
        // enqueue answers one request only, so each call of signInAs supplies its own answer, as
        // the second sign-in in verificationScreenSignOutAndBack needs.
        backend->enqueue("POST", u"/auth/login"_s, session(record));
        QVERIFY(harness->type(u"emailField"_s, u"ann@example.test"_s));
        QVERIFY(harness->type(u"passwordField"_s, u"pw-1"_s));
        QVERIFY(harness->click(u"loginButton"_s));
        // Waits on the controller status, not a screen, so the caller can expect either the main
        // window or the verification screen.
        QTRY_VERIFY(harness->auth().status() != Status::loggedOut);
    }

private slots:
    void initTestCase() {
        initQmlTesting();
        // Installed once, so every later test can inspect `diagnostics`.
        qInstallMessageHandler(collect);
    }
    void init() {
        // A new backend per test keeps queued answers, defaults and recorded requests from
        // carrying over between data rows.
        backend = std::make_unique<FakeBackend>();
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
        diagnostics.clear();
    }
    void cleanup() {
        // Reset order is the reverse of creation: the harness goes first, while the backend it was
        // given the URL of still exists.
        harness.reset();
        backend.reset();
    }

    // One row per button outcome. `sent` is how many POSTs reach `path`. Rows with 0 expect the
    // check to happen in the screen before anything is sent.
    void signInScreenMessages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("path"); // the route the button calls
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("message"); // "" = no message
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("screen");

        // Builds a JSON error body with the given HTTP status. Both "error" and "message" keys
        // appear in the rows, and either one ends up after the prefix.
        const auto refused = [](int status, const Json& body) { return FakeAnswer::json(body, status); };
        // Default answer for rows expected to send nothing, and for the success cases of resend
        // and forgot.
        const FakeAnswer ok = FakeAnswer::empty(204);
        // clang-format off
        QTest::newRow("login refused") << "loginButton" << "ann@example.test" << "/auth/login" << refused(401, {{"error", "Invalid credentials"}}) << 1 << "Login error: Invalid credentials" << Kind::Error << "authScreen";
        // Login does no client-side check: empty fields still produce one request, and the
        // service's refusal is shown.
        QTest::newRow("login with empty fields is sent") << "loginButton" << "" << "/auth/login" << refused(400, {{"message", "Email required"}}) << 1 << "Login error: Email required" << Kind::Error << "authScreen";
        // A verified user lands on mainContainer with no message bar entry.
        QTest::newRow("login, verified") << "loginButton" << "ann@example.test" << "/auth/login" << session(user("ann@example.test", true)) << 1 << "" << Kind::Neutral << "mainContainer";
        QTest::newRow("login, unverified") << "loginButton" << "ann@example.test" << "/auth/login" << session(user("ann@example.test", false)) << 1 << "" << Kind::Neutral << "verificationPendingScreen";
        // Register refuses an address without "@" before sending. Compare row "register, one
        // letter and @", where "a@" passes.
        QTest::newRow("register needs an @") << "registerButton" << "ann.example.test" << "/auth/register" << ok << 0 << "Please enter a valid email" << Kind::Error << "authScreen";
        // Registration leads to verificationPendingScreen even though the returned record is
        // verified, and the Registration message stays shown across the switch.
        QTest::newRow("register, one letter and @") << "registerButton" << "a@" << "/auth/register" << session(user("a@", true)) << 1 << "Check your email (and Spam folder) for a link!" << Kind::Registration << "verificationPendingScreen";
        QTest::newRow("register refused") << "registerButton" << "ann@example.test" << "/auth/register" << refused(409, {{"message", "Email already registered"}}) << 1 << "Registration error: Email already registered" << Kind::Error << "authScreen";
        // Resend also refuses an address without "@" on the client, so the count stays 0.
        QTest::newRow("resend needs an @") << "resendButton" << "ann" << "/auth/resend-verification" << ok << 0 << "Enter email first" << Kind::Error << "authScreen";
        QTest::newRow("resend") << "resendButton" << "ann@example.test" << "/auth/resend-verification" << ok << 1 << "Verification email resent!" << Kind::Information << "authScreen";
        // An empty error body falls back to "HTTP " plus the status, so 500 gives "Resend error:
        // HTTP 500".
        QTest::newRow("resend refused") << "resendButton" << "ann@example.test" << "/auth/resend-verification" << FakeAnswer::empty(500) << 1 << "Resend error: HTTP 500" << Kind::Error << "authScreen";
        QTest::newRow("forgot with empty email") << "forgotButton" << "" << "/auth/request-password-reset" << ok << 0 << "Enter email first" << Kind::Error << "authScreen";
        QTest::newRow("forgot") << "forgotButton" << "ann@example.test" << "/auth/request-password-reset" << ok << 1 << "Password reset email sent!" << Kind::Information << "authScreen";
        // The refusal prefix here is "Error: ", not a button-specific one as for login, register
        // and resend.
        QTest::newRow("forgot refused") << "forgotButton" << "ann@example.test" << "/auth/request-password-reset" << refused(404, {{"message", "No such account"}}) << 1 << "Error: No such account" << Kind::Error << "authScreen";
        // clang-format on
    }
    void signInScreenMessages() {
        QFETCH(QString, button);
        QFETCH(QString, email);
        QFETCH(QString, path);
        QFETCH(FakeAnswer, answer);
        QFETCH(int, sent);
        QFETCH(QString, message);
        QFETCH(Kind, kind);
        QFETCH(QString, screen);

        startSignedOut();
        // A default, unlike enqueue, answers every POST to `path`, so the test does not depend on
        // how many are made.
        backend->setDefault("POST", path, answer);
        // The empty-email row sends blank fields for both. Other rows use a password containing a
        // space, to check it is sent unchanged.
        const QString password = email.isEmpty() ? QString() : u"pw 1"_s;
        QVERIFY(harness->type(u"emailField"_s, email));
        QVERIFY(harness->type(u"passwordField"_s, password));
        QVERIFY(harness->click(button));

        // For rows with 0 this passes at once. The message comparison that follows is what
        // confirms the screen acted on the click.
        QTRY_COMPARE(backend->count("POST", path), sent);
        if (message.isEmpty()) {
            QTRY_COMPARE(harness->currentScreenName(), screen);
            // Gives a message that could arrive late time to appear before asserting that none is
            // shown.
            QTest::qWait(50);
            QVERIFY(!harness->messageBar()->shown());
        } else {
            QTRY_COMPARE(harness->messageBar()->text(), message);
            QCOMPARE(harness->messageBar()->kind(), kind);
            QVERIFY(harness->messageBar()->shown());
            QTRY_COMPARE(harness->currentScreenName(), screen);
            // The message shown just before a screen switch is still on display after it.
            QVERIFY(harness->messageBar()->shown());
        }
        if (sent > 0) {
            const Json body = backend->requests("POST", path).at(0).json();
            QCOMPARE(QString::fromStdString(body.at("email").get<std::string>()), email);
            // Only routes whose body includes a password are checked for it; the email is compared
            // on every sent row.
            if (body.contains("password"))
                QCOMPARE(QString::fromStdString(body.at("password").get<std::string>()), password);
        }
        // Once the main window shows, it loads its own data with GETs; the screen sent only its request.
        const auto all = backend->requests();
        // Only non-GET requests are counted, because the main window issues its own GETs once
        // shown.
        QCOMPARE(
            std::count_if(all.cbegin(), all.cend(), [](const FakeRequest& r) { return r.method != "GET"; }),
            sent);
    }

    void transportFailureShowsNothingAndKeepsTheScreenUsable() {
        startSignedOut();
        backend->setDefault("POST", u"/auth/login"_s, cut());
        QVERIFY(harness->type(u"emailField"_s, u"ann@example.test"_s));
        QVERIFY(harness->click(u"loginButton"_s));
        // The failure shows up as exactly one diagnostic containing the prefix. filter() matches
        // anywhere in the text, hence the startsWith check after it.
        QTRY_VERIFY(diagnostics.filter(u"Login error: "_s).size() == 1);
        QVERIFY(diagnostics.filter(u"Login error: "_s).at(0).startsWith(u"Login error: "_s));
        QVERIFY(!harness->messageBar()->shown());
        QVERIFY(showsScreen("authScreen"));

        // Replaces the cut default. The second click must reach the service and show its refusal,
        // which proves the screen was not left stuck.
        backend->setDefault("POST", u"/auth/login"_s, FakeAnswer::json({{"message", "Bad password"}}, 401));
        QVERIFY(harness->click(u"loginButton"_s));
        QTRY_COMPARE(harness->messageBar()->text(), u"Login error: Bad password"_s);
    }

    // Signing in on a computer that cannot keep the session protected: the user reads why in the
    // message bar, stays on the sign-in screen, and no token stays behind, in memory or at the service.
    void signInWhenTheSessionCannotBeProtected() {
        // The old harness is destroyed before a new one is built on the storage whose writes fail;
        // the backend is kept.
        harness.reset();
        harness = std::make_unique<QmlHarness>(backend->baseUrl(), std::make_unique<UnprotectableStorage>());
        startSignedOut();
        backend->setDefault("POST", u"/auth/login"_s, session(user("ann@example.test", true)));
        // Needed because the controller closes the session it could not store, as checked at the
        // end.
        backend->setDefault("POST", u"/auth/logout"_s, FakeAnswer::empty());
        QVERIFY(harness->type(u"emailField"_s, u"ann@example.test"_s));
        QVERIFY(harness->type(u"passwordField"_s, u"pw-1"_s));
        QVERIFY(harness->click(u"loginButton"_s));
        QTRY_VERIFY(harness->messageBar()->shown());
        // The storage error reaches the bar as the login error text, with the sessionNotProtected
        // text appended.
        QCOMPARE(harness->messageBar()->text(),
                 u"Login error: "_s + QString::fromLatin1(AuthController::sessionNotProtected));
        QCOMPARE(harness->messageBar()->kind(), Kind::Error);
        QVERIFY(showsScreen("authScreen"));
        // Status, access token and refresh token are all checked, so nothing from the answered
        // session may remain in memory.
        QCOMPARE(harness->auth().status(), Status::loggedOut);
        QVERIFY(!harness->api().accessToken());
        QVERIFY(!harness->api().refreshToken());
        // The session the service had just opened is closed again.
        QTRY_COMPARE(backend->count("POST", u"/auth/logout"_s), 1);
        // The logout body carries the refresh token from session(), "ref-new".
        QCOMPARE(backend->requests("POST", u"/auth/logout"_s).at(0).json(),
                 Json({{"refreshToken", "ref-new"}}));
    }

    void fieldsAndButtonsAsAUserMeetsThem() {
        startSignedOut();
        QVERIFY(harness->type(u"passwordField"_s, u"abc"_s));
        auto* password = harness->find<QQuickItem>(u"passwordField"_s);
        // The field masks each character, so three typed characters display as three bullets while
        // `text` keeps the real value.
        QCOMPARE(password->property("displayText").toString(), u"•••"_s);
        QCOMPARE(password->property("text").toString(), u"abc"_s);

        // Enter submits nothing.
        QTest::keyClick(harness->window(), Qt::Key_Return);
        // Return and Enter are both tried, with a field filled in between. After 100 ms there must
        // be no request at all.
        QVERIFY(harness->type(u"emailField"_s, u"ann@example.test"_s));
        QTest::keyClick(harness->window(), Qt::Key_Enter);
        QTest::qWait(100);
        QCOMPARE(backend->requests().size(), 0);

        // Accessible names are the visible labels, and the screen reader's press works.
        const QList<std::pair<const char*, const char*>> labels = {
            {"emailField", "Email"},          {"passwordField", "Password"},
            {"loginButton", "LOGIN"},         {"registerButton", "Register Account"},
            {"resendButton", "Resend Email"}, {"forgotButton", "Forgot Password?"}};
        for (const auto& [name, label] : labels) {
            QObject* item = harness->find(QString::fromLatin1(name));
            QVERIFY2(item, name);
            // Each named item must expose an accessible interface whose Name is its visible label.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
            QVERIFY2(iface, name);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(label));
        }
        backend->setDefault("POST", u"/auth/login"_s, FakeAnswer::json({{"message", "no"}}, 401));
        // press() goes through a path other than click(), and the login it triggers is confirmed
        // by the backend count.
        QVERIFY(harness->press(u"loginButton"_s));
        QTRY_COMPARE(backend->count("POST", u"/auth/login"_s), 1);

        QCOMPARE(harness->find(u"versionLabel"_s)->property("text").toString(), u"V 1.0"_s);
        QCOMPARE(harness->find(u"footer"_s)->property("text").toString(), u"© 2026 Tarven Hours"_s);
        QTRY_COMPARE(harness->find(u"logo"_s)->property("status").toInt(), 1); // Image.Ready
        // Once the logo reports Ready, the fallback item must be hidden.
        QVERIFY(!harness->find<QQuickItem>(u"logoFallback"_s)->isVisible());
    }

    void verificationScreen() {
        startSignedOut();
        // The sentence shows the address the service returned, not the one typed.
        backend->enqueue("POST", u"/auth/register"_s, session(user("server@example.test", false)));
        QVERIFY(harness->type(u"emailField"_s, u"typed@example.test"_s));
        QVERIFY(harness->click(u"registerButton"_s));
        QTRY_VERIFY(showsScreen("verificationPendingScreen"));
        QCOMPARE(harness->find(u"verificationSentence"_s)->property("text").toString(),
                 u"We sent a link to server@example.test.\nPlease click it to activate your account."_s);

        // The same resend text that is Information on the sign-in screen is Neutral here.
        backend->enqueue("POST", u"/auth/resend-verification"_s, FakeAnswer::empty(204));
        QVERIFY(harness->click(u"resendButton"_s));
        QTRY_COMPARE(harness->messageBar()->text(), u"Verification email resent!"_s);
        QCOMPARE(harness->messageBar()->kind(), Kind::Neutral);
        // The resend body uses the address from the service's record, not the typed one.
        QCOMPARE(backend->requests("POST", u"/auth/resend-verification"_s).at(0).json(),
                 Json({{"email", "server@example.test"}}));

        backend->enqueue("POST", u"/auth/resend-verification"_s,
                         FakeAnswer::json({{"error", "Slow down"}}, 429));
        QVERIFY(harness->click(u"resendButton"_s));
        QTRY_COMPARE(harness->messageBar()->text(), u"Resend error: Slow down"_s);
        QCOMPARE(harness->messageBar()->kind(), Kind::Error);

        // Still unverified: the screen stays; then verified: the main window.
        backend->enqueue("GET", u"/auth/me"_s, FakeAnswer::json(user("server@example.test", false)));
        // Two queued /auth/me answers, consumed in order by the two "check again" clicks: first
        // unverified, then verified.
        backend->enqueue("GET", u"/auth/me"_s, FakeAnswer::json(user("server@example.test", true)));
        QVERIFY(harness->click(u"checkAgainButton"_s));
        // Waits for the first check to reach the backend. The 50 ms pause then lets a wrong screen
        // switch show before asserting the screen stayed.
        QTRY_COMPARE(backend->count("GET", u"/auth/me"_s), 1);
        QTest::qWait(50);
        QVERIFY(showsScreen("verificationPendingScreen"));
        QVERIFY(harness->click(u"checkAgainButton"_s));
        QTRY_VERIFY(showsScreen("mainContainer"));
    }

    void verificationScreenSignOutAndBack() {
        startSignedOut();
        signInAs(user("ann@example.test", false));
        QTRY_VERIFY(showsScreen("verificationPendingScreen"));
        // Any logout is answered 204; the body must hold the refresh token of the session signInAs
        // opened.
        backend->setDefault("POST", u"/auth/logout"_s, FakeAnswer::empty(204));
        QVERIFY(harness->click(u"logoutButton"_s));
        QTRY_VERIFY(showsScreen("authScreen"));
        QVERIFY(!harness->api().accessToken());
        QCOMPARE(backend->requests("POST", u"/auth/logout"_s).at(0).json(),
                 Json({{"refreshToken", "ref-new"}}));
        // The fields start empty on the new sign-in screen.
        QCOMPARE(harness->find(u"emailField"_s)->property("text").toString(), QString());

        // The earlier queued login answer was consumed, so signInAs queues another. It types both
        // fields again into the new, empty screen.
        signInAs(user("ann@example.test", false));
        QTRY_VERIFY(showsScreen("verificationPendingScreen"));
    }

    void verificationScreenWithoutAnAddress() {
        startSignedOut();
        // The record has no email key, so the sentence falls back to "your email address".
        backend->enqueue("POST", u"/auth/login"_s, session(Json({{"id", 3}, {"emailVerifiedAt", nullptr}})));
        // Login is clicked with empty fields. Only the queued answer decides the outcome.
        QVERIFY(harness->click(u"loginButton"_s));
        QTRY_VERIFY(showsScreen("verificationPendingScreen"));
        QCOMPARE(harness->find(u"verificationSentence"_s)->property("text").toString(),
                 u"We sent a link to your email address.\nPlease click it to activate your account."_s);
        // With no address known, resend sends nothing and shows no message, checked after a 100 ms
        // wait.
        QVERIFY(harness->click(u"resendButton"_s));
        QTest::qWait(100);
        QCOMPARE(backend->count("POST", u"/auth/resend-verification"_s), 0);
        QVERIFY(!harness->messageBar()->shown());
    }

    void resetPasswordScreen() {
        startSignedOut();
        signInAs(user("ann@example.test", true));
        QTRY_VERIFY(showsScreen("mainContainer"));

        // Starting recovery with a token switches from the main window to the reset screen while
        // still signed in.
        harness->auth().beginPasswordRecovery(u"tok-1"_s);
        QTRY_VERIFY(showsScreen("resetPasswordScreen"));

        // Five characters are refused here; nothing is sent.
        QVERIFY(harness->type(u"newPasswordField"_s, u"12345"_s));
        QCOMPARE(harness->find(u"newPasswordField"_s)->property("displayText").toString(), u"•••••"_s);
        QVERIFY(harness->click(u"updatePasswordButton"_s));
        // Checked without waiting: the length check sets the message at once, and with kind
        // Neutral rather than Error.
        QCOMPARE(harness->messageBar()->text(), u"Password must be at least 6 characters"_s);
        QCOMPARE(harness->messageBar()->kind(), Kind::Neutral);
        QCOMPARE(backend->count("POST", u"/auth/confirm-password-reset"_s), 0);

        // A refusal: the screen stays and is ready for another try.
        FakeAnswer expired = FakeAnswer::json({{"message", "Token expired"}}, 400);
        // The 300 ms delay keeps the request pending long enough to observe the busy state.
        expired.delayMs = 300;
        backend->enqueue("POST", u"/auth/confirm-password-reset"_s, expired);
        // Typing appends: "12345" plus "6" makes "123456", the newPassword sent in both requests.
        QVERIFY(harness->type(u"newPasswordField"_s, u"6"_s));
        QVERIFY(harness->click(u"updatePasswordButton"_s));
        auto* model = harness->find(u"resetPasswordModel"_s);
        QTRY_VERIFY(model->property("busy").toBool());
        QVERIFY(harness->find<QQuickItem>(u"resetBusy"_s)->isVisible());
        // While busy, the indicator replaces the update button. Both return to their normal state
        // after the refusal.
        QVERIFY(!harness->find<QQuickItem>(u"updatePasswordButton"_s)->isVisible());
        QTRY_COMPARE(harness->messageBar()->text(), u"Error: Token expired"_s);
        QCOMPARE(harness->messageBar()->kind(), Kind::Error);
        QVERIFY(!model->property("busy").toBool());
        QVERIFY(harness->find<QQuickItem>(u"updatePasswordButton"_s)->isVisible());
        QVERIFY(showsScreen("resetPasswordScreen"));

        // Success: back to sign-in, with the message still in view there.
        backend->enqueue("POST", u"/auth/confirm-password-reset"_s, FakeAnswer::empty(204));
        // Sends the same "123456" again; the queued 204 answers it.
        QVERIFY(harness->click(u"updatePasswordButton"_s));
        QTRY_VERIFY(showsScreen("authScreen"));
        QCOMPARE(harness->messageBar()->text(), u"Password updated successfully!"_s);
        QCOMPARE(harness->messageBar()->kind(), Kind::Success);
        const auto sent = backend->requests("POST", u"/auth/confirm-password-reset"_s);
        // Two requests: the expired attempt and this one. The five-character attempt never left
        // the screen.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).json(), Json({{"token", "tok-1"}, {"newPassword", "123456"}}));
        // The token from the earlier sign-in is still present after the reset succeeds.
        QCOMPARE(harness->api().accessToken(), u"acc-new"_s);
    }

    void resetOutcomeIsDroppedWhenTheScreenIsGone() {
        startSignedOut();
        // Recovery is started while signed out, straight from the sign-in screen.
        harness->auth().beginPasswordRecovery(u"tok-1"_s);
        QTRY_VERIFY(showsScreen("resetPasswordScreen"));
        FakeAnswer late = FakeAnswer::json({{"message", "Token expired"}}, 400);
        late.delayMs = 300;
        backend->enqueue("POST", u"/auth/confirm-password-reset"_s, late);
        QVERIFY(harness->type(u"newPasswordField"_s, u"123456"_s));
        QVERIFY(harness->click(u"updatePasswordButton"_s));
        // Waits until the delayed request has reached the backend, so its refusal is still pending
        // when the sign-out runs.
        QTRY_COMPARE(backend->count("POST", u"/auth/confirm-password-reset"_s), 1);
        // Signing out moves the root on before the refusal arrives.
        runTask(harness->auth().logout());
        QTRY_VERIFY(showsScreen("authScreen"));
        // 500 ms outlasts the 300 ms delay, so the refusal has arrived. No message may appear on
        // the screen that replaced the reset screen.
        QTest::qWait(500);
        QVERIFY(!harness->messageBar()->shown());
    }
};

// The test class is declared in this .cpp file with Q_OBJECT, so its moc output is included right
// after.
QTEST_MAIN(TestAuthScreens)
#include "tst_authscreens.moc"
