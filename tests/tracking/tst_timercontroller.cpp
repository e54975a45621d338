// The session stopwatch: the state table of play and coffee, reset, the derived texts and the ticker,
// driven by a clock the test moves.
#include "faketimerclock.h"
#include "tracking/timercontroller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The four states the tests name; the controller exposes only flags, so stateOf works out which of
// these it is in.
enum class State { Idle, Working, Held, OnBreak };

// Maps the flags to a State: onBreak wins, then a running work clock, then any elapsed work (a
// hold), else Idle. In debug builds the asserts fail the run if a break clock runs without
// onBreak, or if work runs during a break.
State stateOf(const TimerController& t) {
    if (t.onBreak()) {
        Q_ASSERT(t.breakRunning() && !t.workRunning());
        return State::OnBreak;
    }
    Q_ASSERT(!t.breakRunning());
    if (t.workRunning())
        return State::Working;
    if (t.workElapsed().count() > 0)
        return State::Held;
    return State::Idle;
}

} // namespace

// Registers State with Qt's meta-type system, which QTest::addColumn and QFETCH need to store and
// fetch it in the data table.
Q_DECLARE_METATYPE(State)

class TestTimerController : public QObject {
    Q_OBJECT
private slots:
    // Each row: reach a state, press a button, check the next state, which clock moved, and
    // what happened to the start time.
    void stateTable_data() {
        QTest::addColumn<State>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<State>("to");
        QTest::addColumn<bool>("notified");
        QTest::addColumn<QString>("workAfter10s");
        QTest::addColumn<QString>("breakAfter10s");

        // From every state the clocks read 00:00:05 for work (if started) and 00:00:03 of break (if any).
        QTest::newRow("idle, play") << State::Idle << "play" << State::Working << true << "00:00:10"
                                    << "00:00:00";
        // Coffee while idle changes nothing and sends no notification, so both clocks still read
        // zero after the further 10 s.
        QTest::newRow("idle, coffee") << State::Idle << "coffee" << State::Idle << false << "00:00:00"
                                      << "00:00:00";
        // Play while working holds: the work clock stops at its 5 s and no break clock starts.
        QTest::newRow("working, play") << State::Working << "play" << State::Held << true << "00:00:05"
                                       << "00:00:00";
        // Coffee from Working or from Held starts a break: work stays at 5 s and the further 10 s
        // are break time.
        QTest::newRow("working, coffee") << State::Working << "coffee" << State::OnBreak << true << "00:00:05"
                                         << "00:00:10";
        // Play after a hold resumes the same work total: 5 s before plus 10 s after gives
        // 00:00:15.
        QTest::newRow("held, play") << State::Held << "play" << State::Working << true << "00:00:15"
                                    << "00:00:00";
        QTest::newRow("held, coffee") << State::Held << "coffee" << State::OnBreak << true << "00:00:05"
                                      << "00:00:10";
        // On a break both buttons end it and resume work: the 3 s of break are kept, and the 1 ms
        // before the press is too small to reach the whole-second text.
        QTest::newRow("on break, play") << State::OnBreak << "play" << State::Working << true << "00:00:15"
                                        << "00:00:03";
        QTest::newRow("on break, coffee")
            << State::OnBreak << "coffee" << State::Working << true << "00:00:15"
            << "00:00:03";
    }
    void stateTable() {
        QFETCH(State, from);
        QFETCH(QString, button);
        QFETCH(State, to);
        QFETCH(bool, notified);
        QFETCH(QString, workAfter10s);
        QFETCH(QString, breakAfter10s);

        // The fake clock is shared with the controller, so advance() moves the time the controller
        // reads and each row runs without real waiting.
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        // Reach the starting state: work 5 s, then hold or a break of 3 s.
        if (from != State::Idle) {
            timer.toggle();
            clock->advance(5s);
            if (from == State::Held)
                timer.toggle();
            if (from == State::OnBreak) {
                // For OnBreak, coffee is pressed straight from Working after 5 s of work, and then
                // the break runs for 3 s.
                timer.pause();
                clock->advance(3s);
            }
        }
        QCOMPARE(stateOf(timer), from);
        // Kept so the test can check that every press other than the first play leaves the start
        // time unchanged.
        const auto startBefore = timer.startTime();

        // Created after the setup presses, so it counts only the one press under test.
        QSignalSpy changed(&timer, &TimerController::changed);
        clock->advance(1ms); // the press does not fall on a whole second
        if (button == QLatin1String("play"))
            timer.toggle();
        else
            timer.pause();
        QCOMPARE(changed.count(), notified ? 1 : 0);
        QCOMPARE(stateOf(timer), to);
        // The start is set by the first play and kept by everything else.
        if (from == State::Idle && to == State::Working)
            QCOMPARE(timer.startTime(), std::optional(clock->systemNow()));
        else
            QCOMPARE(timer.startTime(), startBefore);
        // The ticker exists exactly while a clock runs.
        QCOMPARE(timer.isTicking(), to == State::Working || to == State::OnBreak);

        // The further 10 s tell the clocks apart: a running clock grows by 10 s, and a stopped one
        // keeps its value.
        clock->advance(10s);
        QCOMPARE(timer.time(), workAfter10s);
        QCOMPARE(timer.bTime(), breakAfter10s);
    }

    void playWaitPlayHoldsAndContinues() {
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        timer.toggle();
        const auto firstStart = timer.startTime();
        QVERIFY(firstStart);
        // 65 s of work before the hold reads as 00:01:05, and the hour that follows must add
        // nothing to it.
        clock->advance(65s);
        timer.toggle(); // hold
        clock->advance(1h);
        QCOMPARE(timer.time(), QStringLiteral("00:01:05"));
        QVERIFY(!timer.onBreak());
        QVERIFY(!timer.isTicking());
        timer.toggle();
        clock->advance(2s);
        QCOMPARE(timer.time(), QStringLiteral("00:01:07"));
        // The second play continues the session, so the start time set by the first play stays.
        QCOMPARE(timer.startTime(), firstStart);
        // The hold does not count as a break.
        QCOMPARE(timer.bTime(), QStringLiteral("00:00:00"));
    }

    // Work 10 min, break 59 s, work 20 min, break 59 s: each break on its own is under a minute.
    void twoBreaksOf59Seconds() {
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        timer.toggle();
        clock->advance(10min);
        timer.pause();
        clock->advance(59s);
        // A second coffee ends the first break and resumes work, as in the state table.
        timer.pause();
        QCOMPARE(timer.bMins(), 0);
        clock->advance(20min);
        timer.pause();
        clock->advance(59s);
        timer.toggle(); // play ends the second break
        QCOMPARE(timer.bTime(), QStringLiteral("00:01:58"));
        // bMins comes from the summed break of 118 s, not from each break's own whole minutes,
        // which would give 0 + 0.
        QCOMPARE(timer.bMins(), 1);
        // Work counts only the 10 and 20 minutes, and neither break adds to it.
        QCOMPARE(timer.time(), QStringLiteral("00:30:00"));
    }

    void breakMinutesTruncate() {
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        timer.toggle();
        timer.pause();
        // Just under two minutes: both the minute count and the text truncate, giving 1 and
        // 00:01:59 rather than rounding up.
        clock->advance(1min + 59s + 999999us);
        QCOMPARE(timer.bMins(), 1);
        QCOMPARE(timer.bTime(), QStringLiteral("00:01:59"));
    }

    void clockText_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("just under a second") << qint64(999999) << "00:00:00";
        // 3723 s is 1 h 2 min 3 s, and the extra 0.9 s is dropped, not rounded.
        QTest::newRow("1h 2m 3.9s") << qint64((3723 * 1000 + 900) * 1000LL) << "01:02:03";
        QTest::newRow("99:59:59") << qint64((99 * 3600 + 3599) * 1000000LL) << "99:59:59";
        // The hours field is at least two digits and widens past 99 instead of wrapping.
        QTest::newRow("past 99 hours") << qint64(100 * 3600 * 1000000LL) << "100:00:00";
        QTest::newRow("1000 hours") << qint64((1000 * 3600 + 61) * 1000000LL) << "1000:01:01";
    }
    void clockText() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(TimerController::clockText(std::chrono::microseconds(micros)), text);
    }

    void workClockPast99Hours() {
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        timer.toggle();
        // The same widening through the controller: one second after 99:59:59 reads 100:00:00.
        clock->advance(99h + 59min + 59s);
        QCOMPARE(timer.time(), QStringLiteral("99:59:59"));
        clock->advance(1s);
        QCOMPARE(timer.time(), QStringLiteral("100:00:00"));
    }

    void resetZeroesAndStops() {
        auto clock = std::make_shared<FakeTimerClock>();
        TimerController timer(clock);
        timer.toggle();
        clock->advance(30s);
        // Reset is pressed during a break, so it must stop the break clock as well as clear both
        // totals.
        timer.pause();
        clock->advance(70s);
        QSignalSpy changed(&timer, &TimerController::changed);
        timer.reset();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(timer.time(), QStringLiteral("00:00:00"));
        QCOMPARE(timer.bTime(), QStringLiteral("00:00:00"));
        QCOMPARE(timer.bMins(), 0);
        QVERIFY(!timer.onBreak());
        QVERIFY(!timer.startTime());
        QVERIFY(!timer.startDateTime().isValid());
        QVERIFY(!timer.isTicking());
        // Five more seconds with no change show that no clock is left running.
        clock->advance(5s);
        QCOMPARE(timer.time(), QStringLiteral("00:00:00"));
        // Coffee after a reset does nothing, play sets a new start.
        timer.pause();
        QVERIFY(!timer.onBreak());
        timer.toggle();
        QCOMPARE(timer.startTime(), std::optional(clock->systemNow()));
    }

    void tickerNotifiesOncePerSecondOnlyWhileRunning() {
        // Default construction uses real time, so this test waits on the wall clock, and its
        // timeouts leave slack for scheduling.
        TimerController timer; // real clocks
        QSignalSpy changed(&timer, &TimerController::changed);
        // Idle for over a second: with no ticker, nothing may notify.
        QTest::qWait(1200);
        QCOMPARE(changed.count(), 0);
        timer.toggle();
        // Three notifications are expected: one from the play press and one for each of the first
        // two ticks, so the work text then reads 00:00:02.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 2500);
        QCOMPARE(timer.time(), QStringLiteral("00:00:02"));
        timer.toggle(); // hold: no ticker left
        // The hold press itself notifies, so the count is taken after it.
        const int afterHold = changed.count();
        QTest::qWait(1300);
        QCOMPARE(changed.count(), afterHold);
        timer.pause(); // a break runs the ticker again
        // At least the notification from the press plus one tick.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= afterHold + 2, 1500);
        QCOMPARE(timer.bTime(), QStringLiteral("00:00:01"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestTimerController)
#include "tst_timercontroller.moc"
