#pragma once

#include "server/store/store.h"

#include <algorithm>
#include <optional>

namespace tarven::server::store {

// The stored state of one attempt counter.
struct AttemptRow {
    Millis windowStart = 0;
    std::int64_t count = 0;
    Millis lockedUntil = 0;
    std::int64_t strikes = 0;
    // When the row may be forgotten.
    Millis expiresAt(Millis window) const { return std::max(windowStart + window, lockedUntil) + dayMillis; }
    static constexpr Millis dayMillis = 24 * 3600 * 1000LL;
};

// One attempt against a counter (see Store::countAttempt); updates `row`, which each store reads and
// writes inside one transaction. Shared by the stores so that they count alike.
inline AttemptResult applyAttempt(std::optional<AttemptRow>& stored, int limit, Millis window, bool backoff,
                                  Millis now) {
    auto seconds = [](Millis ms) { return std::max<std::int64_t>(1, (ms + 999) / 1000); };
    if (!stored)
        stored = AttemptRow{now, 0, 0, 0};
    AttemptRow& row = *stored;
    if (row.lockedUntil > now)
        return {false, seconds(row.lockedUntil - now)};
    if (now >= row.windowStart + window) {
        row.windowStart = now;
        row.count = 0;
        if (now >= row.lockedUntil + AttemptRow::dayMillis)
            row.strikes = 0;
    }
    if (row.count >= limit) {
        if (!backoff)
            return {false, seconds(row.windowStart + window - now)};
        // Locked: a window at the first lock, doubling with each further lock, at most a day.
        row.strikes = std::min<std::int64_t>(row.strikes + 1, 40);
        Millis lock = window;
        for (std::int64_t i = 1; i < row.strikes && lock < AttemptRow::dayMillis; ++i)
            lock *= 2;
        lock = std::min(lock, AttemptRow::dayMillis);
        row.lockedUntil = now + lock;
        row.windowStart = row.lockedUntil;
        row.count = 0;
        return {false, seconds(lock)};
    }
    ++row.count;
    return {true, 0};
}

} // namespace tarven::server::store
