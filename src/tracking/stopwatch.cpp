/*
 * A swappable time source and a stopwatch built on it. TimerClock::system hands out one shared
 * instance that reads the real clocks. Each Stopwatch adds finished runs to m_accumulated, and
 * elapsed adds the open run on top. Runs are read from the monotonic clock, so changes to wall
 * time do not skew them.
 */
#include "tracking/stopwatch.h"

namespace {

class SystemClock final : public TimerClock {
public:
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point systemNow() const override {
        return std::chrono::system_clock::now();
    }
};

} // namespace

std::shared_ptr<TimerClock> TimerClock::system() {
    // Built once, on the first call; every caller shares this instance.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

void Stopwatch::start() {
    if (m_running)
        return;
    m_runStart = m_clock->monotonicNow();
    m_running = true;
}

void Stopwatch::stop() {
    if (!m_running)
        return;
    // Each run is truncated to whole microseconds before it is added.
    m_accumulated +=
        std::chrono::duration_cast<std::chrono::microseconds>(m_clock->monotonicNow() - m_runStart);
    m_running = false;
}

void Stopwatch::zero() {
    m_running = false;
    m_accumulated = std::chrono::microseconds{0};
}

std::chrono::microseconds Stopwatch::elapsed() const {
    if (!m_running)
        return m_accumulated;
    return m_accumulated +
           std::chrono::duration_cast<std::chrono::microseconds>(m_clock->monotonicNow() - m_runStart);
}
