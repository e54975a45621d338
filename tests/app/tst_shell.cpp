// The application shell on the real QML (offscreen): the first screen at start, signing in through the
// sign-in screen into the main window, its four tabs, the first-frame hook, the message bar, and what
// reaches the diagnostic output.
#include "app/firstframe.h"
#include "fakebackend.h"
#include "platform/appversion.h"
#include "qmlharness.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Status = AuthController::AuthStatus;

namespace {

// A user record whose emailVerifiedAt is set; answering the session check or the sign-in with it
// is what lets these tests reach the "mainContainer" screen.
Json verifiedUser() {
    return {{"id", 1}, {"email", "ann@example.test"}, {"emailVerifiedAt", "2024-05-01T10:00:00Z"}};
}

// Every message line the program logs during a test, filled by collect once initTestCase installs
// it, cleared in init and searched by diagnosticsCarryNoSecrets.
QStringList diagnostics;
// Keeps only the message text, so checks match on text such as "Login error: "; as the installed
// handler it replaces the default output for the whole run.
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    diagnostics << message;
}

} // namespace

// Each test gets a fresh fake service and a fresh QML harness pointed at that service's address,
// so no tokens, screens or diagnostics carry over between tests.
class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    // Built in init from backend->baseUrl(), so the backend must exist first.
    std::unique_ptr<QmlHarness> harness;

    bool showsScreen(const char* name) { return harness->currentScreenName() == QLatin1String(name); }
    // The loader named "tabScreen" holds the screen of the selected tab in its "item" property;
    // tests tell tabs apart by that item's objectName, and a null comes back when no loader is
    // found.
    QObject* tabScreen() {
        auto* loader = harness->find(u"tabScreen"_s);
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    // Loads the main QML and needs zero QML warnings; a failed check here returns only from this
    // helper, though the test is still marked as failed.
    void start() {
        QVERIFY(harness->loadMain());
        QVERIFY(QTest::qWaitForWindowExposed(harness->window()));
        QVERIFY(harness->warnings().isEmpty());
    }
    // Only types and clicks; callers wait for the outcome themselves, through a screen or a
    // diagnostic line.
    void signInThroughTheScreen(const QString& email, const QString& password) {
        QTRY_VERIFY(showsScreen("authScreen"));
        QVERIFY(harness->type(u"emailField"_s, email));
        QVERIFY(harness->type(u"passwordField"_s, password));
        QVERIFY(harness->click(u"loginButton"_s));
    }

private slots:
    // Runs once before all tests, so the handler stays installed for the whole run.
    void initTestCase() {
        initQmlTesting();
        qInstallMessageHandler(collect);
    }
    // The backend comes first because the harness is built from its address; clearing diagnostics
    // here keeps each test's scan to its own lines.
    void init() {
        backend = std::make_unique<FakeBackend>();
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
        diagnostics.clear();
    }
    // Reverse of init: the harness built from the backend's address is destroyed before the
    // backend.
    void cleanup() {
        harness.reset();
        backend.reset();
    }

    // With no stored tokens init moves from the loading screen to the sign-in screen at once
    // (checked without waiting), and the 100 ms wait shows that no request follows.
    void startWithoutTokensShowsSignInAtOnce() {
        start();
        QVERIFY(showsScreen("loadingScreen"));
        harness->auth().init();
        QVERIFY(showsScreen("authScreen"));
        QTest::qWait(100);
        QCOMPARE(backend->requests().size(), 0);
    }

    // A cut connection on "/auth/me" leaves the loading screen up at first and later gives the
    // sign-in screen, yet the stored pair is still present afterwards.
    void startWithTokensWhileTheServiceIsDown() {
        runTask(harness->api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        FakeAnswer down;
        down.cut = true;
        backend->setDefault("GET", u"/auth/me"_s, down);
        start();
        harness->auth().init();
        QVERIFY(showsScreen("loadingScreen"));
        QTRY_VERIFY(showsScreen("authScreen"));
        QCOMPARE(harness->api().accessToken(), u"acc-1"_s);
        QCOMPARE(harness->api().refreshToken(), u"ref-1"_s);
    }

    // One queued sign-in answer; the request body has to hold the typed texts and a null deviceId.
    void signInLeadsToTheMainWindowWithFourTabs() {
        start();
        harness->auth().init();
        backend->enqueue(
            "POST", u"/auth/login"_s,
            FakeAnswer::json({{"accessToken", "a"}, {"refreshToken", "r"}, {"user", verifiedUser()}}));
        signInThroughTheScreen(u"ann@example.test"_s, u"Secret 1"_s);
        QTRY_VERIFY(showsScreen("mainContainer"));
        QCOMPARE(backend->requests("POST", u"/auth/login"_s).at(0).json(),
                 Json({{"email", "ann@example.test"}, {"password", "Secret 1"}, {"deviceId", nullptr}}));

        // Each pair is a tab's label and the icon glyph name that one of its child items shows in
        // the "Material Icons" font.
        const QList<std::pair<QString, QString>> tabs = {{u"Tracker"_s, u"bolt"_s},
                                                         {u"History"_s, u"history"_s},
                                                         {u"Reports"_s, u"analytics"_s},
                                                         {u"Profile"_s, u"person"_s}};
        auto* bar = harness->find(u"bottomNavigation"_s);
        QCOMPARE(bar->property("count").toInt(), 4);
        for (int i = 0; i < tabs.size(); ++i) {
            auto* tab = harness->find<QQuickItem>(u"tab"_s + tabs[i].first);
            QVERIFY(tab);
            QCOMPARE(tab->property("text").toString(), tabs[i].first);
            // findChildren searches recursively, so the icon item counts however deeply it is
            // nested inside the tab.
            const auto texts = tab->findChildren<QQuickItem*>();
            bool hasIcon = false;
            for (QQuickItem* t : texts)
                hasIcon |= t->property("text").toString() == tabs[i].second &&
                           t->property("font").value<QFont>().family() == u"Material Icons"_s;
            QVERIFY2(hasIcon, qPrintable(tabs[i].first));
        }
        // The first tab, Tracker, is selected after sign-in, and its screen is named
        // "timerScreen".
        QCOMPARE(tabScreen()->objectName(), u"timerScreen"_s);
        QVERIFY(harness->warnings().isEmpty());
    }

    // QPointer turns null once its object is destroyed, so the waits on !tracker and !history show
    // that a tab left behind is destroyed rather than hidden, and that returning to History builds
    // a new screen.
    void onlyTheSelectedTabExists() {
        start();
        runTask(harness->api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verifiedUser()));
        runTask(harness->auth().init());
        QTRY_VERIFY(showsScreen("mainContainer"));

        QPointer<QObject> tracker = tabScreen();
        QVERIFY(harness->click(u"tabHistory"_s));
        QTRY_COMPARE(tabScreen()->objectName(), u"historyScreen"_s);
        QTRY_VERIFY(!tracker);
        QPointer<QObject> history = tabScreen();
        QVERIFY(harness->press(u"tabReports"_s)); // the screen reader's press selects too
        QTRY_COMPARE(tabScreen()->objectName(), u"statsScreen"_s);
        QVERIFY(harness->click(u"tabHistory"_s));
        QTRY_COMPARE(tabScreen()->objectName(), u"historyScreen"_s);
        QTRY_VERIFY(!history);
        QVERIFY(harness->click(u"tabProfile"_s));
        QTRY_COMPARE(tabScreen()->objectName(), u"profileScreen"_s);
    }

    // The profile load starts once per main window, after its first frame; a new sign-in builds a new
    // main window, which starts on the Tracker tab and runs it again.
    void firstFrameHookOncePerMainWindow() {
        start();
        // Count the first-frame signals of every main window from the moment it is created.
        QList<FirstFrame*> windows;
        QHash<FirstFrame*, int> drawn;
        // Called on every state change; a newly built main window's FirstFrame is recorded once
        // and its drawn signals counted per object, even if the hook fires before the test looks.
        connect(&harness->auth(), &AuthController::changed, this, [&] {
            auto* frame = harness->find<FirstFrame>(u"mainFirstFrame"_s);
            if (frame && !windows.contains(frame)) {
                windows << frame;
                connect(frame, &FirstFrame::drawn, this, [&drawn, frame] { ++drawn[frame]; });
            }
        });
        runTask(harness->api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verifiedUser()));
        // runTask finishes the check, so the main window is already built when checked without
        // waiting.
        runTask(harness->auth().refreshUser());
        QVERIFY(showsScreen("mainContainer"));
        QCOMPARE(windows.size(), 1);
        QTRY_COMPARE(drawn.value(windows[0]), 1);
        // A tab switch and a forced repaint, followed by 200 ms, must leave the count at 1: the
        // hook fires for the first frame only.
        QVERIFY(harness->click(u"tabHistory"_s));
        harness->window()->update();
        QTest::qWait(200);
        QCOMPARE(drawn.value(windows[0]), 1);

        runTask(harness->auth().logout());
        QTRY_VERIFY(showsScreen("authScreen"));
        runTask(harness->api()._saveTokens(u"acc-2"_s, u"ref-2"_s));
        runTask(harness->auth().refreshUser());
        QVERIFY(showsScreen("mainContainer"));
        // The new window starts on Tracker even though the previous one was left on History.
        QCOMPARE(tabScreen()->objectName(), u"timerScreen"_s);
        QCOMPARE(windows.size(), 2);
        QTRY_COMPARE(drawn.value(windows[1]), 1);
        // The lambda refers to this function's local lists, so it is disconnected before they go
        // out of scope.
        disconnect(&harness->auth(), nullptr, this, nullptr);
    }

    // The shared controllers come on first lookup; the work-logs store goes when the session leaves
    // loggedIn, so the next account gets a store of its own.
    void controllerScopeLifetimes() {
        // No QML is loaded here; existingWorkLogs only looks and creates nothing, while timer()
        // and profile() return the same object on each call.
        ControllerScope& scope = harness->scope();
        QVERIFY(!scope.existingWorkLogs());
        QCOMPARE(scope.timer(), scope.timer());
        QCOMPARE(scope.profile(), scope.profile());

        runTask(harness->api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verifiedUser()));
        runTask(harness->auth().refreshUser());
        QPointer<WorkLogsController> first = scope.workLogs();
        QVERIFY(first);
        QCOMPARE(scope.workLogs(), first.data());
        QSignalSpy replaced(&scope, &ControllerScope::workLogsChanged);
        TimerController* timer = scope.timer();

        // The scope drops the store at once (checked without waiting), while the object's
        // destruction and the change signal are awaited with QTRY.
        harness->auth().beginPasswordRecovery(u"t"_s); // leaves loggedIn
        QVERIFY(!scope.existingWorkLogs());
        QTRY_VERIFY(!first);
        QTRY_COMPARE(replaced.count(), 1);
        runTask(harness->auth().refreshUser());
        QVERIFY(scope.workLogs() != nullptr);
        // The timer controller outlives the session change; only the work-logs store is replaced.
        QCOMPARE(scope.timer(), timer);
    }

    // At 3.5 s the bar is still shown and it must be gone within the next second, so it lasts
    // about four seconds; switching from the loading screen to sign-in in between does not hide
    // it.
    void messageBarShowsFourSecondsOverEveryScreen() {
        start();
        MessageBar* bar = harness->messageBar();
        auto* view = harness->find<QQuickItem>(u"messageBar"_s);
        QVERIFY(view);
        QVERIFY(!view->isVisible());
        bar->show(u"Saved"_s, MessageBar::Kind::Success);
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->property("text").toString(), u"Saved"_s);
        QCOMPARE(view->property("color").value<QColor>(), QColor(u"#388E3C"_s));
        harness->auth().init(); // loading screen -> sign-in screen
        QVERIFY(showsScreen("authScreen"));
        QTest::qWait(3500);
        QVERIFY(bar->shown());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->shown(), 1000);
        QTRY_VERIFY(!view->isVisible());

        // Each later show() recolours the bar at once, with no wait, even while a message is
        // already up.
        const QList<std::pair<MessageBar::Kind, const char*>> colours = {
            {MessageBar::Kind::Error, "#D32F2F"},
            {MessageBar::Kind::Information, "#1976D2"},
            {MessageBar::Kind::Registration, "#C5A059"},
            {MessageBar::Kind::Neutral, "#E0E0E0"}};
        for (const auto& [kind, colour] : colours) {
            bar->show(u"x"_s, kind);
            QCOMPARE(view->property("color").value<QColor>(), QColor(QString::fromLatin1(colour)));
        }
    }

    // The label keeps the first two numeric parts after "V ": "4.5.6-beta1" gives "V 4.5", and a
    // missing minor part becomes 0, so "3" gives "V 3.0".
    void versionLabel_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        QTest::newRow("release") << "1.0.0"
                                 << "V 1.0";
        QTest::newRow("two-digit parts") << "2.13.7"
                                         << "V 2.13";
        QTest::newRow("major only") << "3"
                                    << "V 3.0";
        QTest::newRow("suffix") << "4.5.6-beta1"
                                << "V 4.5";
    }
    void versionLabel() {
        QFETCH(QString, version);
        QFETCH(QString, label);
        // The global function is qualified with :: because this slot has the same name.
        QCOMPARE(::versionLabel(version), label);
    }

    // Passwords, tokens and reset tokens never reach the diagnostic output, on success or failure.
    void diagnosticsCarryNoSecrets() {
        // Marker values; the extra "CANARY" check at the end also catches any of them cut short at
        // its end.
        const QString password = u"CANARY-pw-5521"_s, newPassword = u"CANARY-newpw-7713"_s;
        const char* access = "CANARY-acc-9034";
        const char* refresh = "CANARY-ref-4410";
        const QString resetToken = u"CANARY-reset-1187"_s;
        FakeAnswer cut;
        cut.cut = true;

        start();
        harness->auth().init();
        // A failed sign-in (connection cut), then a successful one.
        backend->setDefault("POST", u"/auth/login"_s, cut);
        signInThroughTheScreen(u"ann@example.test"_s, password);
        // Waits for the failure diagnostic, so the scan at the end covers the failed path as well
        // as the successful one.
        QTRY_VERIFY(!diagnostics.filter(u"Login error: "_s).isEmpty());
        backend->setDefault(
            "POST", u"/auth/login"_s,
            FakeAnswer::json({{"accessToken", access}, {"refreshToken", refresh}, {"user", verifiedUser()}}));
        // The fields still hold the typed texts from the failed attempt, so clicking again is
        // enough to send the password a second time.
        QVERIFY(harness->click(u"loginButton"_s));
        QTRY_VERIFY(showsScreen("mainContainer"));

        // An expired session whose renewal fails, during a reset.
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json({{"message", "expired"}}, 401));
        backend->setDefault("POST", u"/auth/refresh"_s, FakeAnswer::json({{"message", "expired"}}, 401));
        // The check gets 401, its single renewal attempt gets 401 as well, and the session ends on
        // the sign-in screen.
        harness->auth().init();
        QTRY_COMPARE(backend->count("POST", u"/auth/refresh"_s), 1);
        QTRY_VERIFY(showsScreen("authScreen"));
        harness->auth().beginPasswordRecovery(resetToken);
        QTRY_VERIFY(showsScreen("resetPasswordScreen"));
        backend->setDefault("POST", u"/auth/confirm-password-reset"_s, cut);
        QVERIFY(harness->type(u"newPasswordField"_s, newPassword));
        QVERIFY(harness->click(u"updatePasswordButton"_s));
        QTRY_VERIFY(!diagnostics.filter(u"Error: "_s).isEmpty());
        // Shows that the reset token really went out in a request, so its absence from the
        // diagnostics means something.
        QCOMPARE(backend->requests("POST", u"/auth/confirm-password-reset"_s).at(0).json().at("token"),
                 Json(resetToken.toStdString()));

        // Makes sure there are lines to scan, so the loop below cannot pass on an empty list.
        QVERIFY(!diagnostics.isEmpty());
        for (const QString& line : std::as_const(diagnostics)) {
            for (const QString& secret : {password, newPassword, QString::fromLatin1(access),
                                          QString::fromLatin1(refresh), resetToken, u"CANARY"_s})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
};

// QTEST_MAIN creates a GUI application object, which the windows these tests show require.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
