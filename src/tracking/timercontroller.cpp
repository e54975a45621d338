/*
 * One session clock built from two stopwatches that read the same clock. At most one of them runs:
 * toggle and pause move control between work and break. The system start time is stored on the
 * first start only. _ensureTimer ties the one-second ticker to whether either watch runs, and each
 * tick emits changed so QML rereads the texts.
 */
#include "tracking/timercontroller.h"

TimerController::TimerController(QObject* parent) : TimerController(TimerClock::system(), parent) {}

TimerController::TimerController(std::shared_ptr<TimerClock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_workWatch(m_clock), m_breakWatch(m_clock) {
    m_ticker.setInterval(1000);
    // A precise timer keeps the seconds on screen from repeating or skipping.
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &TimerController::changed);
}

void TimerController::toggle() {
    // Three cases: idle starts work; on a break, the break ends and work resumes; otherwise the
    // session is held.
    if (!m_workWatch.running() && !m_onBreak) {
        // Only the first start sets it, so hold and resume keep the original start.
        if (!m_startTime)
            m_startTime = m_clock->systemNow();
        m_workWatch.start();
    } else if (m_onBreak) {
        m_onBreak = false;
        m_breakWatch.stop();
        m_workWatch.start();
    } else {
        // Hold: the session keeps its time and start; this is not a break.
        m_workWatch.stop();
        m_breakWatch.stop();
        m_onBreak = false;
    }
    _ensureTimer();
    emit changed();
}

void TimerController::pause() {
    // Idle with zero work time: a break before any work is ignored. A held session with work time
    // may still start a break.
    if (!m_onBreak && !m_workWatch.running() && m_workWatch.elapsed().count() == 0)
        return;
    m_onBreak = !m_onBreak;
    if (m_onBreak) {
        m_workWatch.stop();
        m_breakWatch.start();
    } else {
        m_breakWatch.stop();
        m_workWatch.start();
    }
    _ensureTimer();
    emit changed();
}

void TimerController::reset() {
    m_workWatch.zero();
    m_breakWatch.zero();
    m_onBreak = false;
    m_startTime.reset();
    m_ticker.stop();
    emit changed();
}

void TimerController::_ensureTimer() {
    // Stopping first restarts the interval, so ticks realign to the latest button press.
    m_ticker.stop();
    if (m_workWatch.running() || m_breakWatch.running())
        m_ticker.start();
}

int TimerController::bMins() const {
    // Truncated: a break of 89 s gives 1.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(m_breakWatch.elapsed()).count());
}

QDateTime TimerController::startDateTime() const {
    if (!m_startTime)
        return {};
    const auto msecs =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_startTime->time_since_epoch()).count();
    // Milliseconds since the epoch, shown in local time.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

QString TimerController::clockText(std::chrono::microseconds elapsed) {
    // For example, 3723.9 s becomes 3723 s, then "01:02:03"; 360000 s gives "100:00:00".
    const auto totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return QStringLiteral("%1:%2:%3")
        .arg(totalSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}
