#pragma once

#include "worklogs/worklog.h"

#include <optional>

// Pay of one work log, shared by the Reports tab's sums, the PDF report and anything else that totals
// logs. A missing or non-numeric rate, flat rate or tax counts as 0, and undefined hours count as 0
// hours, so one odd record never stops a sum.
namespace WorkLog {

inline double memberNumber(const Json& log, const char* key) {
    const auto it = log.find(key);
    return it == log.end() ? 0.0 : numberValue(*it, 0.0);
}

// Earnings: the daily flat rate when it is above 0 (one amount per log, whatever its hours; a rate
// override does not apply), else worked hours × rate, where rate is `rateOverride` when given, else
// the log's hourly_rate.
inline double earnings(const Json& log, std::optional<double> rateOverride = std::nullopt) {
    const double flat = memberNumber(log, "daily_flat_rate");
    if (flat > 0)
        return flat;
    return hoursForSums(log) * rateOverride.value_or(memberNumber(log, "hourly_rate"));
}

// Tax amount: earnings × p / 100, where p is `taxOverride` when given, else the log's saved_tax.
inline double taxAmount(const Json& log, std::optional<double> rateOverride = std::nullopt,
                        std::optional<double> taxOverride = std::nullopt) {
    return earnings(log, rateOverride) * taxOverride.value_or(memberNumber(log, "saved_tax")) / 100.0;
}

} // namespace WorkLog
