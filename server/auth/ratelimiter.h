#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarven::server::auth {

// Fixed-window attempt counters per key ("login:account:<e-mail>", "login:address:<ip>", ...).
// Thread-safe. A limit of 0 means unlimited.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(std::chrono::seconds window);

    // Counts one attempt. Returns 0 when it is allowed, otherwise the whole seconds until the key's
    // window ends (at least 1); a refused attempt is not counted.
    std::int64_t hit(const std::string& key, int limit, Clock::time_point now = Clock::now());
    // Like hit, but counts nothing.
    std::int64_t check(const std::string& key, int limit, Clock::time_point now = Clock::now());
    // Forgets the key's attempts (after a successful sign-in).
    void reset(const std::string& key);

private:
    struct Window {
        Clock::time_point start;
        int count = 0;
    };
    std::int64_t evaluate(const std::string& key, int limit, Clock::time_point now, bool count);
    void pruneLocked(Clock::time_point now);

    std::chrono::seconds m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
};

} // namespace tarven::server::auth
