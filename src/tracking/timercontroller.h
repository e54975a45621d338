#pragma once

#include "tracking/stopwatch.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

// The session stopwatch, shared by the whole application so that a session keeps running while
// another tab is shown: a work clock, a break clock, the moment the work clock was first started and
// whether a coffee break is on. A one-second ticker notifies listeners while a clock runs, and only
// then.
class TimerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(QString time READ time NOTIFY changed)
    Q_PROPERTY(QString bTime READ bTime NOTIFY changed)
    Q_PROPERTY(int bMins READ bMins NOTIFY changed)
    Q_PROPERTY(bool onBreak READ onBreak NOTIFY changed)
    // Invalid while no session has been started since the last reset.
    Q_PROPERTY(QDateTime startTime READ startDateTime NOTIFY changed)

public:
    explicit TimerController(QObject* parent = nullptr);
    // With the clocks to read, for tests that move time by hand.
    explicit TimerController(std::shared_ptr<TimerClock> clock, QObject* parent = nullptr);

    // The play button: start or resume work, end a break, or hold the session.
    Q_INVOKABLE void toggle();
    // The coffee button: start or end a break; nothing before anything was started.
    Q_INVOKABLE void pause();
    // Zero both clocks and forget the start; used after a session was saved or discarded.
    Q_INVOKABLE void reset();

    QString time() const { return clockText(m_workWatch.elapsed()); }
    QString bTime() const { return clockText(m_breakWatch.elapsed()); }
    int bMins() const;
    bool onBreak() const { return m_onBreak; }
    const std::optional<std::chrono::system_clock::time_point>& startTime() const { return m_startTime; }
    QDateTime startDateTime() const;

    std::chrono::microseconds workElapsed() const { return m_workWatch.elapsed(); }
    std::chrono::microseconds breakElapsed() const { return m_breakWatch.elapsed(); }
    bool workRunning() const { return m_workWatch.running(); }
    bool breakRunning() const { return m_breakWatch.running(); }
    // Whether the one-second ticker exists.
    bool isTicking() const { return m_ticker.isActive(); }

    // "HH:MM:SS" of whole seconds; hours keep every digit past two.
    static QString clockText(std::chrono::microseconds elapsed);

signals:
    void changed();

private:
    void _ensureTimer();

    std::shared_ptr<TimerClock> m_clock;
    Stopwatch m_workWatch;
    Stopwatch m_breakWatch;
    QTimer m_ticker;
    std::optional<std::chrono::system_clock::time_point> m_startTime;
    bool m_onBreak = false;
};
