// Idle cost of the real application window (Main.qml against the fake backend): once a screen has
// settled, nothing wakes the application while the user does nothing: no timer fires and no frame is
// drawn, on the sign-in screen and on every tab of the main window with the stopwatch stopped. With the
// stopwatch running, the clock's text is redrawn once a second and nothing else runs.
#include "fakebackend.h"
#include "qmlharness.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimerEvent>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <map>

using namespace Qt::StringLiterals;

namespace {

Json verifiedUser() {
    return {{"id", 1}, {"email", "ann@example.test"}, {"emailVerifiedAt", "2024-05-01T10:00:00Z"}};
}

Json someLogs() {
    Json logs = Json::array();
    for (int i = 0; i < 30; ++i)
        logs.push_back({{"id", "log-" + std::to_string(i)},
                        {"project_name", "Project " + std::to_string(i % 4)},
                        {"start_time", "2026-03-05T08:00:00.000"},
                        {"end_time", "2026-03-05T16:30:00.000"},
                        {"hourly_rate", 25.0},
                        {"daily_flat_rate", 0.0},
                        {"break_minutes", 30},
                        {"include_break", false},
                        {"saved_tax", 21.0}});
    return logs;
}

// Counts what wakes the UI thread: timer events delivered to any object (QTimer, startTimer, the
// animation driver, a text cursor's blink) with the receiver's class, and the frames the window presents.
class WakeUps : public QObject {
public:
    explicit WakeUps(QQuickWindow* window) {
        QCoreApplication::instance()->installEventFilter(this);
        connect(
            window, &QQuickWindow::frameSwapped, this, [this] { ++m_frames; }, Qt::DirectConnection);
    }
    void reset() {
        m_timers.clear();
        m_frames = 0;
    }
    int timerEvents() const {
        int n = 0;
        for (const auto& [name, count] : m_timers)
            n += count;
        return n;
    }
    int frames() const { return m_frames; }
    // "QQuickTextInput x2, QTimer x1": who received the timer events.
    QString receivers() const {
        QStringList out;
        for (const auto& [name, count] : m_timers)
            out << u"%1 x%2"_s.arg(QString::fromLatin1(name), QString::number(count));
        return out.join(u", "_s);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Timer && !isFontCacheHousekeeping(receiver)) {
            QByteArray name = receiver->metaObject()->className();
            if (receiver->parent())
                name += QByteArray(" in ") + receiver->parent()->metaObject()->className();
            for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(receiver))
                name += " every " + QByteArray::number(info.interval) + " ms";
            ++m_timers[name];
        }
        return false;
    }

    // Qt's glyph and font-engine cache trims itself on a timer of its own (a plain, parentless QObject,
    // every 10 s, then every 5 min) while the fonts in use cost more than its minimum. That is Qt's
    // housekeeping, bounded and not driven by anything the application runs, so it is not counted.
    static bool isFontCacheHousekeeping(QObject* receiver) {
        if (receiver->metaObject() != &QObject::staticMetaObject || receiver->parent())
            return false;
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(receiver);
        return !timers.isEmpty() && std::all_of(timers.begin(), timers.end(), [](const auto& info) {
            return info.interval == 10000 || info.interval == 300000;
        });
    }

private:
    std::map<QByteArray, int> m_timers;
    std::atomic<int> m_frames{0};
};

// Lets the screen settle: returns once no frame has been drawn for `quietMs` (or after `limitMs`).
void settle(WakeUps& wakeUps, int quietMs = 700, int limitMs = 10000) {
    QElapsedTimer total;
    total.start();
    int frames = wakeUps.frames();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs && total.elapsed() < limitMs) {
        QTest::qWait(50);
        if (wakeUps.frames() != frames) {
            frames = wakeUps.frames();
            quiet.restart();
        }
    }
}

} // namespace

class TestIdle : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<QmlHarness> harness;
    std::unique_ptr<WakeUps> wakeUps;

    bool showsScreen(const char* name) { return harness->currentScreenName() == QLatin1String(name); }
    QObject* tabScreen() {
        auto* loader = harness->find(u"tabScreen"_s);
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    void start(bool signedIn) {
        if (signedIn)
            runTask(harness->api()._saveTokens(u"acc-1"_s, u"ref-1"_s));
        QVERIFY(harness->loadMain());
        QVERIFY(QTest::qWaitForWindowExposed(harness->window()));
        wakeUps = std::make_unique<WakeUps>(harness->window());
        runTask(harness->auth().init());
        QTRY_VERIFY(showsScreen(signedIn ? "mainContainer" : "authScreen"));
    }
    // Nothing is counted over a few idle seconds once the screen has settled.
    void expectIdle(const char* where) {
        settle(*wakeUps);
        wakeUps->reset();
        QTest::qWait(3000);
        QVERIFY2(wakeUps->timerEvents() == 0, qPrintable(u"%1: timer events while idle: %2"_s.arg(
                                                  QLatin1String(where), wakeUps->receivers())));
        QVERIFY2(wakeUps->frames() == 0,
                 qPrintable(u"%1: %2 frames while idle"_s.arg(QLatin1String(where)).arg(wakeUps->frames())));
    }

private slots:
    void initTestCase() { initQmlTesting(); }
    void init() {
        backend = std::make_unique<FakeBackend>();
        backend->setDefault("GET", u"/auth/me"_s, FakeAnswer::json(verifiedUser()));
        backend->setDefault("GET", u"/work-logs"_s, FakeAnswer::json(someLogs()));
        backend->setDefault("GET", u"/profiles/me"_s,
                            FakeAnswer::json({{"currency", "$"}, {"is_24h", true}}));
        backend->setDefault("GET", u"/app-updates/latest"_s, FakeAnswer::empty(204));
        harness = std::make_unique<QmlHarness>(backend->baseUrl());
    }
    void cleanup() {
        wakeUps.reset();
        harness.reset();
        backend.reset();
    }

    void signInScreenIsIdle() {
        start(false);
        expectIdle("sign-in screen");
    }

    void mainWindowTabsAreIdle_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("screen");
        QTest::newRow("Tracker") << u"tabTracker"_s << u"timerScreen"_s;
        QTest::newRow("History") << u"tabHistory"_s << u"historyScreen"_s;
        QTest::newRow("Reports") << u"tabReports"_s << u"statsScreen"_s;
        QTest::newRow("Profile") << u"tabProfile"_s << u"profileScreen"_s;
    }
    void mainWindowTabsAreIdle() {
        QFETCH(QString, tab);
        QFETCH(QString, screen);
        start(true);
        QVERIFY(harness->click(tab));
        QTRY_COMPARE(tabScreen()->objectName(), screen);
        QVERIFY(!harness->scope().timer()->isTicking());
        expectIdle(qPrintable(screen));
    }

    // The running stopwatch: one redraw per second of the clock's text, and the ticker as the only
    // timer; holding it again brings the window back to rest.
    void runningStopwatchRedrawsOncePerSecond() {
        start(true);
        QTRY_COMPARE(tabScreen()->objectName(), u"timerScreen"_s);
        settle(*wakeUps);
        QVERIFY(harness->click(u"playButton"_s));
        QVERIFY(harness->scope().timer()->isTicking());
        settle(*wakeUps, 300, 1500); // the button's press ripple
        wakeUps->reset();
        QTest::qWait(3000);
        QVERIFY2(qAbs(wakeUps->frames() - 3) <= 1, qPrintable(u"%1 frames in 3 s"_s.arg(wakeUps->frames())));
        QVERIFY2(qAbs(wakeUps->timerEvents() - 3) <= 1 && wakeUps->receivers().startsWith(u"QTimer "_s) &&
                     !wakeUps->receivers().contains(u','),
                 qPrintable(wakeUps->receivers()));

        QVERIFY(harness->click(u"playButton"_s));
        QVERIFY(!harness->scope().timer()->isTicking());
        expectIdle("held stopwatch");
    }
};

QTEST_MAIN(TestIdle)
#include "tst_idle.moc"
