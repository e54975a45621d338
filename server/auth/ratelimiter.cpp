/*
 * Counts attempts per key in fixed windows. A window starts at a key's first call and restarts at
 * the first call after it ends. hit and check share evaluate under one mutex.
 */
#include "server/auth/ratelimiter.h"

namespace tarven::server::auth {

RateLimiter::RateLimiter(std::chrono::seconds window) : m_window(window) {}

std::int64_t RateLimiter::hit(const std::string& key, int limit, Clock::time_point now) {
    return evaluate(key, limit, now, true);
}

std::int64_t RateLimiter::check(const std::string& key, int limit, Clock::time_point now) {
    return evaluate(key, limit, now, false);
}

void RateLimiter::reset(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_windows.erase(key);
}

std::int64_t RateLimiter::evaluate(const std::string& key, int limit, Clock::time_point now, bool count) {
    if (limit <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    // Expired windows are swept only once the map passes 10,000 keys, which bounds memory without
    // a scan on every call.
    if (m_windows.size() > 10000)
        pruneLocked(now);
    auto [it, inserted] = m_windows.try_emplace(key, Window{now, 0});
    Window& w = it->second;
    if (now >= w.start + m_window)
        w = Window{now, 0};
    if (w.count >= limit) {
        // With a 900-second window started at t=0, a call at t=100.5 gets 800, and one at t=899.2
        // gets 1 from the rounding up.
        auto left = std::chrono::ceil<std::chrono::seconds>(w.start + m_window - now).count();
        return left < 1 ? 1 : left;
    }
    if (count)
        ++w.count;
    else if (inserted)
        m_windows.erase(it);
    return 0;
}

void RateLimiter::pruneLocked(Clock::time_point now) {
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (now >= it->second.start + m_window)
            it = m_windows.erase(it);
        else
            ++it;
    }
}

} // namespace tarven::server::auth
