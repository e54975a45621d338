// Loads the application root and each screen and fails on any QML warning.
#include "qmlharness.h"

#include <QtTest>

class TestQmlSmoke : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initQmlTesting(); }

    // Each case builds its own harness, so warnings from one load cannot leak into another case's
    // check.
    void mainLoadsWithoutWarnings() {
        // Nothing listens on port 9: the session check (if any) fails fast, which is fine here.
        QmlHarness harness(QUrl(QStringLiteral("http://127.0.0.1:9/api")));
        QQuickWindow* window = harness.loadMain();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Lets pending events run, so warnings raised after the window is exposed are collected
        // before the check.
        QCoreApplication::processEvents();
        QVERIFY2(harness.warnings().isEmpty(), qPrintable(harness.warnings().join(u'\n')));
    }

    void screensLoadWithoutWarnings_data() {
        QTest::addColumn<QString>("file");
        // One data row per file, named after the file.
        for (const char* f : {"AuthScreen.qml", "VerificationPendingScreen.qml", "ResetPasswordScreen.qml",
                              "MainContainer.qml", "TimerScreen.qml", "HistoryScreen.qml", "StatsScreen.qml",
                              "ProfileScreen.qml", "LoadingScreen.qml", "MessageBarView.qml"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void screensLoadWithoutWarnings() {
        QFETCH(QString, file);
        QmlHarness harness(QUrl(QStringLiteral("http://127.0.0.1:9/api")));
        QQuickWindow* window = harness.loadScreen(file);
        // A null window means the file failed to load, and the collected warnings become the
        // failure message.
        QVERIFY2(window, qPrintable(harness.warnings().join(u'\n')));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        QVERIFY2(harness.warnings().isEmpty(), qPrintable(harness.warnings().join(u'\n')));
    }
};

QTEST_MAIN(TestQmlSmoke)
#include "tst_qmlsmoke.moc"
