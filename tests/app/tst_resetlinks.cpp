// Password-reset links: which links start recovery, the single-instance link channel that carries a
// link from a second launch to the running copy, and the link reaching the reset screen.
#include "app/resetlinks.h"
#include "fakebackend.h"
#include "platform/linkscheme.h"
#include "platform/singleinstance.h"
#include "qmlharness.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Status = AuthController::AuthStatus;

// Every case takes its own socket name inside one temporary folder, so no two cases share a
// channel.
class TestResetLinks : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString socketName(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase() {
        initQmlTesting();
        QVERIFY(dir.isValid());
    }

    void handleUri_data() {
        QTest::addColumn<QString>("link"); // parsed like a delivered link
        QTest::addColumn<bool>("recovers");
        QTest::addColumn<QString>("token");
        // A link starts recovery exactly when its query has an item named token, whatever the
        // scheme, host or path. An empty or missing value still counts and gives an empty token. A
        // name like tokens does not count, nor does a token in the fragment, and a bad percent
        // escape makes the parse fail, so nothing happens.
        QTest::newRow("scheme link") << "tarvenhours://reset-password?token=abc123" << true << "abc123";
        QTest::newRow("empty token counts") << "tarvenhours://reset?token=" << true << "";
        QTest::newRow("token without value") << "tarvenhours://reset?token" << true << "";
        QTest::newRow("any scheme, host and path")
            << "https://example.test/x/y?a=1&token=t%2Bu%20v" << true << "t+u v";
        QTest::newRow("other parameters only") << "tarvenhours://reset?code=abc&tokens=1" << false << "";
        QTest::newRow("token in the fragment") << "tarvenhours://reset#token=abc" << false << "";
        QTest::newRow("no link") << "" << false << "";
        QTest::newRow("not a URI") << "tarvenhours://reset?token=%zz" << false << "";
    }
    void handleUri() {
        QFETCH(QString, link);
        QFETCH(bool, recovers);
        QFETCH(QString, token);
        // The client points at port 9 and uses in-memory token storage, so no request or keyring
        // is involved. Without a recovery link the status stays unknown.
        ApiClient api(QUrl(u"http://127.0.0.1:9/api"_s), std::make_unique<MemoryTokenStorage>());
        AuthController auth(api);
        ResetLinks::handleUri(auth, DeepLinkSource::parseLink(link));
        QCOMPARE(auth.status(), recovers ? Status::passwordRecovery : Status::unknown);
        QCOMPARE(auth.resetToken().has_value(), recovers);
        QCOMPARE(auth.resetToken().value_or(QString()), token);
    }

    void secondLaunchHandsItsLinkToTheFirst() {
        const QString name = socketName("a.sock");
        // The first instance to claim the name listens and keeps its own launch link as its
        // initial link.
        SingleInstanceLinkSource first(name, u"tarvenhours://reset?token=first"_s);
        QVERIFY(first.claim());
        QVERIFY(first.isListening());
        QCOMPARE(runTask(first.initialLink()), QUrl(u"tarvenhours://reset?token=first"_s));
        QSignalSpy links(&first, &DeepLinkSource::linkReceived);
        QSignalSpy activations(&first, &DeepLinkSource::activationRequested);

        // A later instance fails to claim the name, sends its link to the listener and does not
        // listen itself.
        SingleInstanceLinkSource second(name, u"tarvenhours://reset?token=second"_s);
        QVERIFY(!second.claim());
        QVERIFY(!second.isListening());
        QTRY_COMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(u"tarvenhours://reset?token=second"_s));

        // A launch without a link only brings the running copy to the front.
        SingleInstanceLinkSource third(name, std::nullopt);
        QVERIFY(!third.claim());
        // Two activations: each later launch asks for activation, the second with its link and the
        // third without one, while the link count stays at one.
        QTRY_COMPARE(activations.count(), 2);
        QCOMPARE(links.count(), 1);
        QCOMPARE(runTask(third.initialLink()), std::nullopt);

        // A text that is not a URI arrives as none.
        SingleInstanceLinkSource fourth(name, u"tarvenhours://x?token=%zz"_s);
        QVERIFY(!fourth.claim());
        // The unparsable text is still delivered, as an invalid QUrl, so the link count rises.
        QTRY_COMPARE(links.count(), 2);
        QVERIFY(!links.at(1).at(0).toUrl().isValid());
    }

    void oversizedLinksAreDropped() {
        const QString name = socketName("b.sock");
        SingleInstanceLinkSource first(name, std::nullopt);
        QVERIFY(first.claim());
        QSignalSpy links(&first, &DeepLinkSource::linkReceived);
        // The token alone is maxLinkBytes long, so the whole link exceeds the limit.
        const QString huge =
            u"tarvenhours://r?token="_s + QString(SingleInstanceLinkSource::maxLinkBytes, u'x');
        SingleInstanceLinkSource second(name, huge);
        QVERIFY(!second.claim());
        SingleInstanceLinkSource third(name, u"tarvenhours://r?token=ok"_s);
        QVERIFY(!third.claim());
        // The oversized link is dropped without a signal, and the channel keeps working, since the
        // next launch's link arrives. The extra 100 ms wait shows that no second signal follows.
        QTRY_COMPARE(links.count(), 1);
        QTest::qWait(100);
        QCOMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(u"tarvenhours://r?token=ok"_s));
    }

    void socketLeftByACrashIsReplaced() {
        const QString name = socketName("c.sock");
        // An ordinary file left at the socket path does not block the next claim; it is replaced,
        // and listening works.
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstanceLinkSource first(name, std::nullopt);
        QVERIFY(first.claim());
        QVERIFY(first.isListening());
    }

    // The real application, launched a second time with a link, hands the link over and exits.
    void applicationLaunchedAgainHandsOverAndExits() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The application is started with XDG_RUNTIME_DIR set to this folder, which is restricted
        // to its owner. The link reaching the socket the test listens on shows that the
        // application connects at this path.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SingleInstanceLinkSource running(runtime.filePath(u"tarven-hours.sock"_s), std::nullopt);
        QVERIFY(running.claim());
        QSignalSpy links(&running, &DeepLinkSource::linkReceived);

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        app.setProcessEnvironment(env);
        app.start(QString::fromUtf8(TARVEN_APP_BINARY),
                  {u"tarvenhours://reset-password?token=from-second"_s});
        QVERIFY(app.waitForStarted());
        // The timeouts are long because a whole application process is started.
        QTRY_COMPARE_WITH_TIMEOUT(links.count(), 1, 20000);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(u"tarvenhours://reset-password?token=from-second"_s));
        // After handing over its link, the second launch exits by itself with code 0.
        QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 10000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // A link delivered while the user is signed in opens the reset screen.
    void linkWhileSignedInOpensTheResetScreen() {
        FakeBackend backend;
        // /auth/me answers with a verified user, so with stored tokens init ends on the main
        // screen.
        backend.setDefault(
            "GET", u"/auth/me"_s,
            FakeAnswer::json({{"email", "ann@example.test"}, {"emailVerifiedAt", "2024-01-01"}}));
        QmlHarness harness(backend.baseUrl());
        const QString name = socketName("d.sock");
        SingleInstanceLinkSource links(name, std::nullopt);
        QVERIFY(links.claim());
        runTask(harness.api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        QVERIFY(harness.loadMain());
        runTask(harness.auth().init());
        ResetLinks::_wirePasswordResetLinks(harness.auth(), links);
        QCOMPARE(harness.currentScreenName(), u"mainContainer"_s);

        // A later launch with a link switches the signed-in user to the reset screen with that
        // link's token.
        SingleInstanceLinkSource again(name, u"tarvenhours://reset?token=tok-7"_s);
        QVERIFY(!again.claim());
        QTRY_COMPARE(harness.currentScreenName(), u"resetPasswordScreen"_s);
        QCOMPARE(harness.auth().resetToken(), u"tok-7"_s);
        QVERIFY(harness.warnings().isEmpty());
    }

    // Opened through a reset link while a stored session is being checked: the reset screen shows and
    // stays, even though the service answers the check later.
    void launchLinkBeatsALateSessionCheck() {
        FakeBackend backend;
        // The session check is answered only after 400 ms, and the launch link is the source's
        // initial link.
        FakeAnswer late =
            FakeAnswer::json({{"email", "ann@example.test"}, {"emailVerifiedAt", "2024-01-01"}});
        late.delayMs = 400;
        backend.setDefault("GET", u"/auth/me"_s, late);
        QmlHarness harness(backend.baseUrl());
        runTask(harness.api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        SingleInstanceLinkSource links(socketName("e.sock"), u"tarvenhours://reset?token=tok-8"_s);
        QVERIFY(links.claim());

        // The start-up order of the application.
        QCoro::Task<> check = harness.auth().init();
        // init is started but not awaited, and wiring delivers the initial link, so the reset
        // screen appears before the check answers.
        ResetLinks::_wirePasswordResetLinks(harness.auth(), links);
        QVERIFY(harness.loadMain());
        QTRY_COMPARE(harness.currentScreenName(), u"resetPasswordScreen"_s);
        // The check then completes and was asked exactly once. The short wait gives any late
        // screen change time to show, and none comes.
        runTask(std::move(check));
        QCOMPARE(backend.count("GET", u"/auth/me"_s), 1);
        QTest::qWait(50);
        QCOMPARE(harness.currentScreenName(), u"resetPasswordScreen"_s);
    }

    // Links handed over while the application is still starting (the channel listens, nothing is
    // wired to it yet) are kept and reach the session controller, in order, once it is wired.
    void linksBeforeWiringAreKept() {
        FakeBackend backend;
        QmlHarness harness(backend.baseUrl());
        SingleInstanceLinkSource links(socketName("f.sock"), std::nullopt);
        QVERIFY(links.claim());
        // Both later launches deliver their links before anything is wired to the channel.
        SingleInstanceLinkSource early(socketName("f.sock"), u"tarvenhours://reset?token=early-1"_s);
        QVERIFY(!early.claim());
        SingleInstanceLinkSource later(socketName("f.sock"), u"tarvenhours://reset?token=early-2"_s);
        QVERIFY(!later.claim());
        QTest::qWait(200); // both arrive while nothing listens
        // The status is still unknown, because nothing has reached the controller yet.
        QCOMPARE(harness.auth().status(), Status::unknown);

        QVERIFY(harness.loadMain());
        ResetLinks::_wirePasswordResetLinks(harness.auth(), links);
        QTRY_COMPARE(harness.currentScreenName(), u"resetPasswordScreen"_s);
        // Once wired, the kept links are delivered in order, so the token of the last one remains.
        QTRY_COMPARE(harness.auth().resetToken(), u"early-2"_s);
    }

    // Only the argument after "--link" (or a first argument of the scheme) is a link; options are not.
    void launchLinkFromArguments_data() {
        // "--link" takes the next argument, whatever it is. Without the marker, only a first
        // argument in the application's scheme counts, matched regardless of case. Other URLs, Qt
        // options and a marker with nothing after it all give none.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link"); // empty: none
        QTest::newRow("marker") << QStringList{u"app"_s, u"--link"_s, u"tarvenhours://r?token=a"_s}
                                << u"tarvenhours://r?token=a"_s;
        QTest::newRow("marker with any text")
            << QStringList{u"app"_s, u"--link"_s, u"https://x/?token=b"_s} << u"https://x/?token=b"_s;
        QTest::newRow("scheme link alone")
            << QStringList{u"app"_s, u"TarvenHours://r?token=c"_s} << u"TarvenHours://r?token=c"_s;
        QTest::newRow("no arguments") << QStringList{u"app"_s} << QString();
        QTest::newRow("Qt option") << QStringList{u"app"_s, u"-platformpluginpath"_s, u"x"_s} << QString();
        QTest::newRow("other text") << QStringList{u"app"_s, u"https://x/?token=d"_s} << QString();
        QTest::newRow("marker without link") << QStringList{u"app"_s, u"--link"_s} << QString();
    }
    void launchLinkFromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        // value_or maps "no link" to an empty string, which is compared against the row.
        QCOMPARE(launchLink(arguments).value_or(QString()), link);
    }
};

QTEST_MAIN(TestResetLinks)
#include "tst_resetlinks.moc"
