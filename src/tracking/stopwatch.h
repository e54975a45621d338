#pragma once

#include <chrono>
#include <memory>

// Where the stopwatches read the time: a monotonic clock for elapsed time and the system clock for
// the session's start. Tests put a clock they move by hand in its place.
class TimerClock {
public:
    virtual ~TimerClock() = default;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    virtual std::chrono::system_clock::time_point systemNow() const = 0;

    // The real clocks.
    static std::shared_ptr<TimerClock> system();
};

// Accumulates elapsed time, to the microsecond, while it runs.
class Stopwatch {
public:
    explicit Stopwatch(std::shared_ptr<const TimerClock> clock) : m_clock(std::move(clock)) {}

    // No effect on a running watch.
    void start();
    // No effect on a stopped watch.
    void stop();
    // Stops the watch and sets its elapsed time to zero.
    void zero();
    // Accumulated time, including the current run.
    std::chrono::microseconds elapsed() const;
    bool running() const { return m_running; }

private:
    std::shared_ptr<const TimerClock> m_clock;
    std::chrono::microseconds m_accumulated{0};
    std::chrono::steady_clock::time_point m_runStart;
    bool m_running = false;
};
