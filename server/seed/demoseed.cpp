/*
 * Builds the demo account's data and stores it. demoWorkLogs walks the 30 local days before a
 * given time and, by weekday, emits JSON work-log bodies whose start and end times come from
 * localText; demoProfile builds the profile body. seedDemoIfEmpty acts only on a store without
 * users: it chooses the password, creates and verifies the account, then writes the month of logs
 * and the profile through the store.
 */
#include "server/seed/demoseed.h"

#include "server/json/rawjson.h"

#include <algorithm>
#include <ctime>

namespace tarven::server::seed {

using Json = nlohmann::ordered_json;

namespace {

// Local wall-clock text as the client writes it: 2026-03-05T08:07:00.000 (plus microseconds if any).
std::string localText(std::tm day, int hour, int minute, int second = 0, int micros = 0) {
    // Overwrites the time of day on a copy of the date. mktime then folds overflowing fields, so
    // hour 30 on a Saturday becomes 06:00 on Sunday, and localtime_r reads the normalised fields
    // back. A tm_isdst of -1 lets mktime decide daylight saving for that date.
    day.tm_hour = hour;
    day.tm_min = minute;
    day.tm_sec = second;
    day.tm_isdst = -1;
    std::time_t t = std::mktime(&day); // normalises an hour past midnight into the next day
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[96];
    // Milliseconds always take three digits; the remaining microseconds are appended only when
    // non-zero. Example: micros 123456 gives ".123" here and "456" below, so ".123456"; micros 0
    // gives ".000".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros / 1000);
    std::string text = buf;
    if (micros % 1000 != 0) {
        char extra[8];
        std::snprintf(extra, sizeof extra, "%03d", micros % 1000);
        text += extra;
    }
    return text;
}

// Field names and their order follow the work-log request body; ordered_json keeps that insertion
// order when dumped.
Json log(const std::string& project, const std::string& start, const std::string& end, double hourly,
         double flat, int breakMinutes, bool paidBreak, double tax) {
    Json j;
    j["project_name"] = project;
    j["start_time"] = start;
    j["end_time"] = end;
    j["hourly_rate"] = hourly;
    j["daily_flat_rate"] = flat;
    j["break_minutes"] = breakMinutes;
    j["include_break"] = paidBreak;
    j["saved_tax"] = tax;
    return j;
}

} // namespace

std::vector<Json> demoWorkLogs(std::time_t today) {
    std::vector<Json> logs;
    std::tm base{};
    localtime_r(&today, &base);
    // Counts the Saturdays met from the oldest day on, so the first Saturday in the range gets the
    // overnight shift, the second does not, and so on.
    int saturdays = 0;
    for (int back = 30; back >= 1; --back) {
        std::tm day = base;
        // Subtracting may make tm_mday zero or negative; mktime rolls it into the previous month,
        // and localtime_r refreshes tm_wday for the switch below.
        day.tm_mday -= back;
        day.tm_hour = 12; // noon: safe from daylight-saving jumps while normalising
        day.tm_min = day.tm_sec = 0;
        day.tm_isdst = -1;
        std::time_t t = std::mktime(&day);
        localtime_r(&t, &day);
        // Example: the 3rd gives 21 % 4 = 1, so 5 minutes; the 4th gives 28 % 4 = 0, so none.
        const int jitter = (day.tm_mday * 7) % 4 * 5; // 0, 5, 10 or 15 minutes, varying by date

        switch (day.tm_wday) {
        case 1: // Monday, Wednesday: hourly site work, unpaid lunch break
        case 3:
            logs.push_back(log("Harbor Renovation", localText(day, 8, jitter),
                               localText(day, 16, 30 + jitter), 32.5, 0.0, 30, false, 21.0));
            break;
        case 2: // Tuesday, Thursday: hourly, paid break
        case 4:
            logs.push_back(log("Atlas Web Shop", localText(day, 9, 15), localText(day, 17, 45 - jitter), 45.0,
                               0.0, 45, true, 21.0));
            break;
        case 5: // Friday: a flat-rate day
            logs.push_back(log("City Library Audit", localText(day, 9, 0), localText(day, 15, jitter), 0.0,
                               280.0, 30, false, 15.0));
            break;
        case 6: // every other Saturday: an overnight shift into Sunday
            if (saturdays++ % 2 == 0) {
                // End hour 30 is normalised by localText to 06:00 on the following day, so the
                // shift runs eight hours across midnight.
                logs.push_back(log("Night Support", localText(day, 22, 0), localText(day, 30, 0), 38.0, 0.0,
                                   20, true, 21.0));
            }
            break;
        default:
            break;
        }
    }
    // One stopwatch session the day before: its times carry seconds and microseconds, as recorded.
    std::tm yesterday = base;
    // Same noon normalisation as in the loop, one day back from `today`.
    yesterday.tm_mday -= 1;
    yesterday.tm_hour = 12;
    yesterday.tm_isdst = -1;
    std::time_t y = std::mktime(&yesterday);
    localtime_r(&y, &yesterday);
    // Traced through localText: 18:07:09 with 123456 microseconds gives "T18:07:09.123456", and
    // 19:42:51 with 654321 gives "T19:42:51.654321".
    logs.push_back(log("Atlas Web Shop", localText(yesterday, 18, 7, 9, 123456),
                       localText(yesterday, 19, 42, 51, 654321), 45.0, 0.0, 4, false, 21.0));
    return logs;
}

// Only the street and the contact fields carry values; the other address parts and identifiers are
// empty strings.
Json demoProfile(const std::string& email) {
    Json address;
    address["street"] = "12 Harbor Lane";
    address["postal"] = "";
    address["city"] = "";
    address["country"] = "";
    Json p;
    p["first_name"] = "Alex";
    p["lastname"] = "Morgan";
    p["second_lastname"] = "";
    p["social_sec"] = "";
    p["company"] = "Morgan Consulting";
    p["address"] = address;
    p["phone"] = "+1 555 0100";
    p["website"] = "https://example.com";
    p["email"] = email;
    p["currency"] = "€";
    p["is_24h"] = true;
    return p;
}

// Returns a DemoSeed with created false as soon as the store has any user, so a store with
// accounts is never seeded again.
DemoSeed seedDemoIfEmpty(store::Store& store, const auth::PasswordHasher& hasher, const ServerConfig& config,
                         store::Millis now) {
    DemoSeed result;
    if (store.userCount() > 0)
        return result;
    result.email = config.demoEmail;
    if (!config.demoPassword.empty()) {
        result.password = config.demoPassword;
        result.passwordSource = "from --demo-password or TARVEN_DEMO_PASSWORD";
    } else if (isLoopbackAddress(config.address)) {
        result.password = defaultDemoPassword;
        result.passwordSource = "the default for a loopback server; set --demo-password to choose another";
    } else {
        result.password = auth::randomToken(12);
        result.passwordSource = "generated; it is shown only now";
    }
    // The unique email_key is the address lowered byte by byte; createUser refuses a second
    // account with the same key.
    std::string key = result.email;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::optional<store::User> user = store.createUser(result.email, key, hasher.hash(result.password), now);
    // Another process may have created an account with this key since userCount(); createUser then
    // returns nothing and the result keeps created false, with email and password still filled in.
    if (!user)
        return result;
    // The account starts verified, with its verification time set to now.
    store.markVerified(user->id, now);

    std::vector<store::NewWorkLog> entries;
    // `now` is in milliseconds; dividing by 1000 gives the seconds that time_t expects. Each log
    // gets a fresh id, and its project name is also stored in its own column.
    for (const Json& j : demoWorkLogs(static_cast<std::time_t>(now / 1000)))
        entries.push_back({auth::newUuid(), j["project_name"].get<std::string>(), j.dump()});
    store.createWorkLogs(user->id, entries, now);
    const std::string profile = demoProfile(result.email).dump();
    // The merge ignores any current profile and returns the demo body.
    store.updateProfile(
        user->id, [&profile](const std::optional<std::string>&) { return profile; }, now);
    result.created = true;
    return result;
}

} // namespace tarven::server::seed
