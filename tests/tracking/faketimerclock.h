/*
 * A TimerClock whose steady and system readings stand still until advance() moves both by the same
 * step, so elapsed durations and wall-clock instants stay in step and tests get exact times.
 */
#pragma once

#include "tracking/stopwatch.h"

#include <chrono>

// Clocks that move only when a test says so.
class FakeTimerClock final : public TimerClock {
public:
    std::chrono::steady_clock::time_point monotonicNow() const override { return m_monotonic; }
    std::chrono::system_clock::time_point systemNow() const override { return m_system; }

    void advance(std::chrono::microseconds step) {
        m_monotonic += step;
        m_system += step;
    }

private:
    std::chrono::steady_clock::time_point m_monotonic{std::chrono::hours(1000)};
    std::chrono::system_clock::time_point m_system{std::chrono::seconds(1772694420)};
};
