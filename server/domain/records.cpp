/*
 * Validates JSON work logs, project and profile changes, and release descriptors. Each check
 * returns the first problem as a message naming the field, or nothing when the value is
 * acceptable. Date-times go through a hand-written parser that accepts ISO 8601 with optional
 * seconds, fraction and offset, and rejects impossible calendar dates. Only the listed fields are
 * checked; other members pass unchecked.
 */
#include "server/domain/records.h"

#include <array>
#include <cmath>

namespace tarven::server::domain {

namespace {

bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    // Bounds are checked first, so callers may ask for digits past the end of the text and simply
    // get false.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; isDateTime checks that before calling.
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool isWholeNumber(const Json& value) {
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double v = value.get<double>();
    // Accepts floats without a fraction, such as 30.0, but not 30.5, NaN or infinity.
    return std::isfinite(v) && std::floor(v) == v;
}

std::string named(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

} // namespace

// Requires "YYYY-MM-DDTHH:MM", then an optional ":SS" with an optional fraction of 1 to 9 digits.
// After that comes either nothing, "Z", or an offset "+hh", "+hhmm" or "+hh:mm".
// "2026-03-05T08:07:00.000" ends after the fraction at position 23 and passes. "2024-02-29T10:00"
// passes, but "2100-02-29T10:00" does not, because 2100 is no leap year.
bool isDateTime(std::string_view text) {
    int year, month, day, hour, minute, second = 0;
    // Year 0000 has no calendar date in the clients (their calendars start at year 1).
    if (!digits(text, 0, 4, year) || year < 1 || text.size() < 16 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' ||
        !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59)
        return false;
    std::size_t pos = 16;
    if (pos < text.size() && text[pos] == ':') {
        if (!digits(text, pos + 1, 2, second) || second > 59)
            return false;
        pos += 3;
        // A fraction is allowed only after seconds: in "08:07.5" the '.' reaches the offset test
        // and fails.
        if (pos < text.size() && text[pos] == '.') {
            std::size_t start = ++pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                ++pos;
            if (pos == start || pos - start > 9)
                return false;
        }
    }
    if (pos == text.size())
        return true;
    if (text[pos] == 'Z')
        return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-')
        return false;
    int offsetHour, offsetMinute = 0;
    if (!digits(text, pos + 1, 2, offsetHour) || offsetHour > 23)
        return false;
    pos += 3;
    // An offset of hours only, such as "+05", ends here.
    if (pos == text.size())
        return true;
    // "+hh:mm" or "+hhmm": a colon must be followed by the minutes.
    if (text[pos] == ':')
        ++pos;
    return digits(text, pos, 2, offsetMinute) && offsetMinute <= 59 && pos + 2 == text.size();
}

std::optional<std::string> checkWorkLog(const Json& log) {
    if (!log.is_object())
        return "a work log must be a JSON object";
    // Returns a pointer into log, or null for a missing key, so one test covers both absence and a
    // wrong type.
    auto require = [&](std::string_view key) -> const Json* {
        auto it = log.find(std::string(key));
        return it == log.end() ? nullptr : &*it;
    };
    if (const Json* v = require("project_name"); !v || !v->is_string())
        return named("project_name") + " must be a text";
    for (std::string_view key : {"start_time", "end_time"}) {
        const Json* v = require(key);
        if (!v || !v->is_string() || !isDateTime(v->get_ref<const std::string&>()))
            return named(key) + " must be an ISO 8601 date-time text such as 2026-03-05T08:07:00.000";
    }
    for (std::string_view key : {"hourly_rate", "daily_flat_rate", "saved_tax"}) {
        // Any JSON number passes here, integer or float.
        if (const Json* v = require(key); !v || !v->is_number())
            return named(key) + " must be a number";
    }
    if (const Json* v = require("break_minutes"); !v || !isWholeNumber(*v))
        return named("break_minutes") + " must be a whole number";
    if (const Json* v = require("include_break"); !v || !v->is_boolean())
        return named("include_break") + " must be true or false";
    return std::nullopt;
}

std::optional<std::string> checkProjectChange(const Json& body) {
    if (!body.is_object())
        return "the body must be a JSON object";
    auto it = body.find("project_name");
    if (it == body.end() || !it->is_string())
        return named("project_name") + " must be a text";
    for (const char* key : {"saved_tax", "hourly_rate"}) {
        auto v = body.find(key);
        if (v == body.end() || !v->is_number())
            return named(key) + " must be a number";
    }
    return std::nullopt;
}

std::optional<std::string> checkProfileChange(const Json& body) {
    if (!body.is_object())
        return "the body must be a JSON object";
    for (const auto& [key, value] : body.items()) {
        // Null is accepted for every key, and keys not named below are accepted with any value.
        if (value.is_null())
            continue;
        if (key == "is_24h") {
            if (!value.is_boolean())
                return named(key) + " must be true, false or null";
        } else if (key == "address") {
            if (value.is_object()) {
                // An address object may have any member names; only the types of their values are
                // checked.
                for (const auto& part : value.items()) {
                    if (!part.value().is_string() && !part.value().is_null())
                        return named("address") + " members must be texts or null";
                }
            } else if (!value.is_string()) {
                return named(key) + " must be an object, a text or null";
            }
        } else if (key == "first_name" || key == "lastname" || key == "second_lastname" ||
                   key == "social_sec" || key == "company" || key == "phone" || key == "website" ||
                   key == "email" || key == "currency") {
            if (!value.is_string())
                return named(key) + " must be a text or null";
        }
    }
    return std::nullopt;
}

std::optional<std::string> checkUpdateDescriptor(const Json& d) {
    if (!d.is_object())
        return "the descriptor must be a JSON object";
    for (const char* key : {"latest_version", "update_url"}) {
        auto it = d.find(key);
        if (it == d.end() || !it->is_string())
            return named(key) + " must be a text";
    }
    for (const char* key : {"release_notes", "download_url"}) {
        auto it = d.find(key);
        // These two fields and is_mandatory may be missing or null, while latest_version and
        // update_url must be present texts.
        if (it != d.end() && !it->is_string() && !it->is_null())
            return named(key) + " must be a text or null";
    }
    if (auto it = d.find("is_mandatory"); it != d.end() && !it->is_boolean() && !it->is_null())
        return named("is_mandatory") + " must be true, false or null";
    return std::nullopt;
}

} // namespace tarven::server::domain
