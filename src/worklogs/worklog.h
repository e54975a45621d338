#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// Rules of one work log record. A record is the JSON object the service returned, kept unchanged;
// these helpers read fields from it by key and build the request body the client sends.
namespace WorkLog {

using Json = nlohmann::ordered_json;
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// A date-time text as read: the wall-clock fields exactly as written (they are what the client shows
// and edits, also for a UTC text) and the instant it denotes (used for durations).
struct DateTime {
    QDate date;
    QTime time;          // to the millisecond
    int microsecond = 0; // 0..999, below the millisecond
    bool utc = false;    // written with "Z" or a numeric offset
    Instant instant;
};

// Reads an ISO 8601 date-time: "yyyy-MM-dd", then "T" (or a space) and "HH:mm", optional ":ss" and a
// fraction of any length (digits past the microsecond are dropped), then optionally "Z" or an offset
// "+HH:MM", "+HHMM" or "+HH". A date alone is midnight. Without a zone the text is local time.
std::optional<DateTime> readDateTime(std::string_view text);
// The same for a JSON value; anything but a string is unreadable.
std::optional<DateTime> readDateTime(const Json& value);

// The client's own form, local wall clock without zone: "yyyy-MM-ddTHH:mm:ss.zzz", followed by three
// microsecond digits when they are not all zero.
QString writeDateTime(const QDate& date, const QTime& time, int microsecond = 0);
// The local wall-clock time of an instant of the system clock, in the form above.
QString writeDateTime(std::chrono::system_clock::time_point instant);

// Worked hours: whole minutes of end minus start (truncated toward zero), less break_minutes unless
// include_break is true, divided by 60. None when start_time or end_time is missing or unreadable, or
// when the break is unpaid and break_minutes is missing or not a number.
std::optional<double> workedHours(const Json& log);
// The hours a sum counts: a record without defined hours counts as zero.
inline double hoursForSums(const Json& log) {
    return workedHours(log).value_or(0.0);
}

// A JSON number as floating (integer or floating accepted); `fallback` for anything else.
double numberValue(const Json& value, double fallback = 0.0);
// A number in the form it arrived: an integer without fraction ("21"), a floating number in its
// shortest exact decimal form with at least one fractional digit ("21.0", "12.5"). Anything that is
// not a number gives an empty text.
QString numberText(const Json& value);
// A rate: converted to floating first, so always with a fraction ("25" arrives, "25.0" is shown).
QString rateText(const Json& value);
// Shortest exact decimal form of a double with at least one fractional digit, never an exponent.
QString floatingText(double value);

// A typed number: full stop as decimal separator, blanks around it ignored, optional sign and
// exponent. A comma, any other character, an empty text or a value out of range is unreadable.
std::optional<double> readTypedNumber(const QString& text);
// A typed whole number (break minutes): optional sign and digits only, blanks around it ignored.
std::optional<std::int64_t> readTypedInteger(const QString& text);

// What the create and update requests carry.
struct Fields {
    QString projectName;
    QString startTime;
    QString endTime;
    double hourlyRate = 0.0;
    double dailyFlatRate = 0.0;
    std::int64_t breakMinutes = 0;
    bool includeBreak = false;
    double savedTax = 0.0;
};
// The request body: exactly the eight keys in their fixed order, rates and tax as floating numbers
// (21 is written 21.0), break_minutes as an integer.
Json requestBody(const Fields& fields);

// Text of a string member, or an empty text when it is missing or not a string.
QString textField(const Json& log, const char* key);
// The record's id as the text used in request paths (a number is written in decimal).
QString idText(const Json& log);

} // namespace WorkLog
