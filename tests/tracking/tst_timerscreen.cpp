// The Tracker tab on the real QML: buttons drive the shared stopwatch, the status line and colours
// follow it, the column shrinks as a block, and a running session keeps counting across tab switches.
#include "fakebackend.h"
#include "qmlharness.h"
#include "uitest.h"

#include <QQuickItem>
#include <QtTest>

// Each test loads a QML screen into a QmlHarness pointed at a FakeBackend, and drives it through
// items found by objectName.
class TestTimerScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

private slots:
    void initTestCase() { initQmlTesting(); }
    // A fresh fake backend for every test. By default it answers GET /work-logs with an empty JSON
    // array, so any list of logs loads empty.
    void init() {
        m_backend = std::make_unique<FakeBackend>();
        m_backend->setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(Json::array()));
    }
    // Destroys the backend after each test, so no answer or state carries into the next one.
    void cleanup() { m_backend.reset(); }

    void buttonsDriveTheStopwatch() {
        QmlHarness h(m_backend->baseUrl());
        QVERIFY(h.loadScreen(QStringLiteral("TimerScreen.qml")));
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        // The controller the QML screen binds to; the test reads it directly to check what the
        // buttons did.
        TimerController* timer = h.scope().timer();
        auto* status = h.find<QQuickItem>(QStringLiteral("statusLine"));
        auto* clock = h.find<QQuickItem>(QStringLiteral("workClock"));
        auto* breakText = h.find<QQuickItem>(QStringLiteral("breakText"));
        auto* box = h.find<QQuickItem>(QStringLiteral("clockBox"));
        // A lookup returns null when no item has that objectName, so this stops the test before
        // any of them is used.
        QVERIFY(status && clock && breakText && box);

        // Idle: coffee does nothing, the status reads SESSION ACTIVE in green.
        ui::click(h.find<QQuickItem>(QStringLiteral("coffeeButton")));
        // The coffee click before any play leaves the status, both clocks and the ticker as they
        // are when idle.
        QCOMPARE(status->property("text").toString(), QStringLiteral("SESSION ACTIVE"));
        QCOMPARE(status->property("color").value<QColor>(), QColor(QStringLiteral("#4CAF50")));
        QCOMPARE(clock->property("text").toString(), QStringLiteral("00:00:00"));
        QCOMPARE(breakText->property("text").toString(), QStringLiteral("Total Break: 00:00:00"));
        QVERIFY(!timer->isTicking());

        ui::click(h.find<QQuickItem>(QStringLiteral("playButton")));
        QVERIFY(timer->workRunning());
        // The real ticker updates the text, so the test retries for up to 2.5 s until one second
        // shows.
        QTRY_COMPARE_WITH_TIMEOUT(clock->property("text").toString(), QStringLiteral("00:00:01"), 2500);

        ui::click(h.find<QQuickItem>(QStringLiteral("coffeeButton")));
        QVERIFY(timer->onBreak());
        QCOMPARE(status->property("text").toString(), QStringLiteral("COFFEE BREAK ACTIVE"));
        QCOMPARE(status->property("color").value<QColor>(), QColor(QStringLiteral("#FF9800")));
        // border is a grouped property object, so its colour is read from that object; during a
        // break it matches the orange status.
        QCOMPARE(box->property("border").value<QObject*>()->property("color").value<QColor>(),
                 QColor(QStringLiteral("#FF9800")));
        // During a break the work clock is drawn faded, which is checked through the alpha of its
        // colour.
        QVERIFY(clock->property("color").value<QColor>().alphaF() < 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(breakText->property("text").toString(),
                                  QStringLiteral("Total Break: 00:00:01"), 2500);
        // Play ends the break.
        ui::click(h.find<QQuickItem>(QStringLiteral("playButton")));
        QVERIFY(!timer->onBreak());
        QVERIFY(timer->workRunning());
        QCOMPARE(status->property("text").toString(), QStringLiteral("SESSION ACTIVE"));
        // Back at work, the box border returns to its gold colour.
        QCOMPARE(box->property("border").value<QObject*>()->property("color").value<QColor>(),
                 QColor(QStringLiteral("#C5A059")));
        // A reset made from C++ must reach the QML text at once, without waiting for a tick.
        timer->reset();
        QCOMPARE(clock->property("text").toString(), QStringLiteral("00:00:00"));
    }

    void stopAndManualEntryOpenTheirDialogs() {
        QmlHarness h(m_backend->baseUrl());
        QVERIFY(h.loadScreen(QStringLiteral("TimerScreen.qml")));
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        auto* screen = h.find<QQuickItem>(QStringLiteral("timerScreen"));
        // The screen's signals are declared in QML, so they are spied on through the string SIGNAL
        // form.
        QSignalSpy finish(screen, SIGNAL(finishRequested()));
        QSignalSpy manual(screen, SIGNAL(manualEntryRequested()));
        ui::click(h.find<QQuickItem>(QStringLiteral("stopButton")));
        QCOMPARE(finish.count(), 1);
        // The dialog opens after the click returns, so its opened property is polled.
        QTRY_VERIFY(h.find<QObject>(QStringLiteral("finishDialog"))->property("opened").toBool());
        // Stop on an idle Tracker: the finish dialog applied toggle once, so the work clock runs.
        QVERIFY(h.scope().timer()->workRunning());
        // Escape closes the open dialog, and visible is polled until it turns false.
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!h.find<QObject>(QStringLiteral("finishDialog"))->property("visible").toBool());
        ui::click(h.find<QQuickItem>(QStringLiteral("manualEntryButton")));
        QCOMPARE(manual.count(), 1);
        // The manual entry dialog is looked up until it exists and, after Escape, until it is
        // gone: it is created for each use and destroyed when closed.
        QTRY_VERIFY(h.find<QObject>(QStringLiteral("manualEntryDialog")));
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTRY_VERIFY(!h.find<QObject>(QStringLiteral("manualEntryDialog")));
        // Any QML warning collected by the harness fails the test and is printed in the message.
        QVERIFY2(h.warnings().isEmpty(), qPrintable(h.warnings().join(u'\n')));
    }

    void screenReaderNamesAndPress_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        // Each row pairs a button's objectName with the name a screen reader announces for it.
        QTest::newRow("play") << "playButton"
                              << "Start or pause";
        QTest::newRow("coffee") << "coffeeButton"
                                << "Coffee break";
        QTest::newRow("stop") << "stopButton"
                              << "Stop";
        QTest::newRow("manual entry") << "manualEntryButton"
                                      << "MANUAL ENTRY (24h)";
    }
    void screenReaderNamesAndPress() {
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QmlHarness h(m_backend->baseUrl());
        QVERIFY(h.loadScreen(QStringLiteral("TimerScreen.qml")));
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        auto* button = h.find<QQuickItem>(objectName);
        QVERIFY(button);
        // Reads the name through the accessibility interface, not from the button's visible text.
        QCOMPARE(ui::accessibleName(button), name);
        QSignalSpy clicked(button, SIGNAL(clicked()));
        // The accessible press action must emit clicked exactly once, as a pointer click would.
        QVERIFY(ui::accessiblePress(button));
        QCOMPARE(clicked.count(), 1);
    }

    void columnShrinksAsABlockAndNeverScrolls_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scaled");
        // A roomy window leaves the column at full scale, while a short or a narrow one must
        // shrink it below 1.
        QTest::newRow("roomy") << QSize(900, 1000) << false;
        QTest::newRow("short") << QSize(480, 380) << true;
        QTest::newRow("narrow") << QSize(220, 860) << true;
    }
    void columnShrinksAsABlockAndNeverScrolls() {
        QFETCH(QSize, size);
        QFETCH(bool, scaled);
        QmlHarness h(m_backend->baseUrl());
        QVERIFY(h.loadScreen(QStringLiteral("TimerScreen.qml")));
        // The size is set before the window is shown, and QTRY_COMPARE then waits for the window
        // system to apply it.
        h.window()->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        auto* column = h.find<QQuickItem>(QStringLiteral("trackerColumn"));
        QVERIFY(column);
        QTRY_COMPARE(h.window()->size(), size);
        QCOMPARE(column->scale() < 1.0, scaled);
        // The column's own rectangle, mapped to scene coordinates so that its scale is included,
        // must fit inside the window.
        const QRectF bounds = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
        QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(bounds),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(bounds.x())
                                .arg(bounds.y())
                                .arg(bounds.width())
                                .arg(bounds.height())));
        // findChildren searches recursively, so every item under the content item is checked;
        // ListView and the other scrolling views inherit QQuickFlickable and would fail here too.
        const auto flickables = h.window()->contentItem()->findChildren<QQuickItem*>();
        for (QQuickItem* item : flickables)
            QVERIFY2(!item->inherits("QQuickFlickable"), item->metaObject()->className());
    }

    // The stopwatch lives in the shared controller: a tab switch discards the Tracker screen but not the
    // session, and the new screen shows the current values at once.
    void keepsCountingAcrossTabSwitch() {
        QmlHarness h(m_backend->baseUrl());
        // Stores an access token and a refresh token through the API client, blocking until the
        // coroutine completes, before the main container loads.
        QCoro::waitFor(h.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        QVERIFY(h.loadScreen(QStringLiteral("MainContainer.qml")));
        QVERIFY(QTest::qWaitForWindowExposed(h.window()));
        // A QPointer turns null when its item is destroyed, which is how the test sees the Tracker
        // screen discarded.
        QPointer<QQuickItem> firstScreen = h.find<QQuickItem>(QStringLiteral("timerScreen"));
        QVERIFY(firstScreen);
        ui::click(h.find<QQuickItem>(QStringLiteral("playButton")));
        QVERIFY(h.scope().timer()->workRunning());

        ui::click(ui::findItem(h.window(), QStringLiteral("tabHistory")));
        QTRY_VERIFY(h.find<QQuickItem>(QStringLiteral("historyScreen")));
        QTRY_VERIFY(firstScreen.isNull());
        // More than two seconds pass with no Tracker screen shown, so the count on return must
        // come from the shared controller.
        QTest::qWait(2100);
        QVERIFY(h.scope().timer()->workRunning());

        ui::click(ui::findItem(h.window(), QStringLiteral("tabTracker")));
        QTRY_VERIFY(h.find<QQuickItem>(QStringLiteral("timerScreen")));
        auto* clock = h.find<QQuickItem>(QStringLiteral("workClock"));
        QVERIFY(clock);
        const QString shown = clock->property("text").toString();
        // These HH:MM:SS texts have the same width, so plain string order matches time order.
        QVERIFY2(shown >= QStringLiteral("00:00:02"), qPrintable(shown));
        // The new screen shows the controller's current value as soon as it loads, rather than
        // starting from zero.
        QCOMPARE(shown, h.scope().timer()->time());
        // It also keeps updating, which shows its ticker binding is live.
        QTRY_VERIFY_WITH_TIMEOUT(clock->property("text").toString() > shown, 2500);
        QVERIFY2(h.warnings().isEmpty(), qPrintable(h.warnings().join(u'\n')));
    }
};

// QTEST_MAIN creates a full application, which the QML windows need.
QTEST_MAIN(TestTimerScreen)
#include "tst_timerscreen.moc"
