#include "worklogs/worklog.h"

#include <QDateTime>
#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace WorkLog {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Sequential reader over the ASCII text of a date-time.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool accept(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void skip() { ++m_pos; }
    // Exactly `count` decimal digits.
    bool digits(int count, int& out) {
        if (m_text.size() - m_pos < static_cast<std::size_t>(count))
            return false;
        int value = 0;
        for (int k = 0; k < count; ++k) {
            const char c = m_text[m_pos + k];
            if (!isDigit(c))
                return false;
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        out = value;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The instant of a local wall-clock time, through the full conversion of the system's time zone. A
// time that the clocks skip (the gap when daylight saving time begins) is read with the offset in force
// before the change, so 02:30 in a gap from 02:00 to 03:00 is the instant shown as 03:30 afterwards.
Instant convertLocal(const QDate& date, int hour, int minute, int second, int microsecondOfSecond) {
    const QTime time(hour, minute, second, microsecondOfSecond / 1000);
    const QDateTime local(date, time, Qt::LocalTime);
    qint64 msecs = 0;
    if (local.isValid() && local.time() == time) {
        msecs = local.toMSecsSinceEpoch();
    } else {
        const QDateTime dayBefore(date.addDays(-1), time, Qt::LocalTime);
        if (!dayBefore.isValid())
            return Instant::min();
        msecs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(dayBefore.offsetFromUtc()) * 1000;
    }
    return Instant(std::chrono::microseconds(msecs * 1000 + microsecondOfSecond % 1000));
}

// The full conversion costs several microseconds (the C library's mktime), which adds up over lists of
// many thousands of records. Within one wall-clock hour the offset from UTC is the same unless the
// zone changes in that hour, so the offset is looked up once per local hour; an hour with a change
// (or a gap) takes the full conversion for every time in it. Entries would outlive a change of the
// system's time zone while the application runs; the cache is small and is dropped when it fills.
Instant localInstant(const QDate& date, int hour, int minute, int second, int microsecondOfSecond) {
    constexpr int changeInHour = std::numeric_limits<int>::min();
    thread_local QHash<qint64, int> offsets;
    const qint64 key = date.toJulianDay() * 24 + hour;
    auto it = offsets.constFind(key);
    if (it == offsets.constEnd()) {
        const QDateTime first(date, QTime(hour, 0), Qt::LocalTime);
        const QDateTime last(date, QTime(hour, 59, 59, 999), Qt::LocalTime);
        const bool steady = first.isValid() && last.isValid() && first.time() == QTime(hour, 0) &&
                            last.time() == QTime(hour, 59, 59, 999) &&
                            first.offsetFromUtc() == last.offsetFromUtc();
        if (offsets.size() >= 8192)
            offsets.clear();
        it = offsets.insert(key, steady ? first.offsetFromUtc() : changeInHour);
    }
    if (*it == changeInHour)
        return convertLocal(date, hour, minute, second, microsecondOfSecond);
    using namespace std::chrono;
    const sys_days days{std::chrono::year{date.year()} /
                        std::chrono::month{static_cast<unsigned>(date.month())} /
                        std::chrono::day{static_cast<unsigned>(date.day())}};
    return days + hours{hour} + minutes{minute} + seconds{second} + microseconds{microsecondOfSecond} -
           seconds{*it};
}

} // namespace

std::optional<DateTime> readDateTime(std::string_view text) {
    Scanner in(text);
    int year = 0, month = 0, day = 0;
    if (!in.digits(4, year) || !in.accept('-') || !in.digits(2, month) || !in.accept('-') ||
        !in.digits(2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, micro = 0;
    bool utc = false;
    int offsetMinutes = 0;
    if (!in.atEnd()) {
        if (!in.accept('T') && !in.accept('t') && !in.accept(' '))
            return std::nullopt;
        if (!in.digits(2, hour) || !in.accept(':') || !in.digits(2, minute))
            return std::nullopt;
        if (in.accept(':')) {
            if (!in.digits(2, second))
                return std::nullopt;
            if (in.accept('.') || in.accept(',')) {
                int count = 0;
                while (isDigit(in.peek())) {
                    if (count < 6)
                        micro = micro * 10 + (in.peek() - '0');
                    ++count;
                    in.skip();
                }
                if (count == 0)
                    return std::nullopt;
                for (int k = count; k < 6; ++k)
                    micro *= 10;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        if (in.accept('Z') || in.accept('z')) {
            utc = true;
        } else if (in.peek() == '+' || in.peek() == '-') {
            const int sign = in.peek() == '-' ? -1 : 1;
            in.skip();
            int offsetHours = 0, offsetMins = 0;
            if (!in.digits(2, offsetHours))
                return std::nullopt;
            if (in.accept(':')) {
                if (!in.digits(2, offsetMins))
                    return std::nullopt;
            } else if (isDigit(in.peek()) && !in.digits(2, offsetMins)) {
                return std::nullopt;
            }
            if (offsetHours > 23 || offsetMins > 59)
                return std::nullopt;
            utc = true;
            offsetMinutes = sign * (offsetHours * 60 + offsetMins);
        }
    }
    if (!in.atEnd())
        return std::nullopt;

    DateTime result;
    result.date = date;
    result.time = QTime(hour, minute, second, micro / 1000);
    result.microsecond = micro % 1000;
    result.utc = utc;
    if (utc) {
        using namespace std::chrono;
        const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                            std::chrono::day{static_cast<unsigned>(day)}};
        result.instant = days + hours{hour} + minutes{minute} + seconds{second} + microseconds{micro} -
                         minutes{offsetMinutes};
    } else {
        result.instant = localInstant(date, hour, minute, second, micro);
        if (result.instant == Instant::min())
            return std::nullopt;
    }
    return result;
}

std::optional<DateTime> readDateTime(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return readDateTime(std::string_view(value.get_ref<const std::string&>()));
}

QString writeDateTime(const QDate& date, const QTime& time, int microsecond) {
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second(), time.msec());
    if (microsecond != 0)
        text += QString::asprintf("%03d", microsecond);
    return text;
}

QString writeDateTime(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto sinceEpoch = floor<microseconds>(instant).time_since_epoch().count();
    // Floor division, so that instants before 1970 keep a microsecond part in 0..999.
    const auto msecs = sinceEpoch / 1000 - (sinceEpoch % 1000 < 0 ? 1 : 0);
    const int micro = static_cast<int>(sinceEpoch - msecs * 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    return writeDateTime(local.date(), local.time(), micro);
}

std::optional<double> workedHours(const Json& log) {
    if (!log.is_object())
        return std::nullopt;
    const auto startIt = log.find("start_time");
    const auto endIt = log.find("end_time");
    if (startIt == log.end() || endIt == log.end())
        return std::nullopt;
    const auto start = readDateTime(*startIt);
    const auto end = readDateTime(*endIt);
    if (!start || !end)
        return std::nullopt;

    // duration_cast truncates toward zero, also for a negative span.
    double minutes = static_cast<double>(
        std::chrono::duration_cast<std::chrono::minutes>(end->instant - start->instant).count());
    const auto paidIt = log.find("include_break");
    const bool paidBreak = paidIt != log.end() && paidIt->is_boolean() && paidIt->get<bool>();
    if (!paidBreak) {
        const auto breakIt = log.find("break_minutes");
        if (breakIt == log.end() || !breakIt->is_number())
            return std::nullopt;
        minutes -= breakIt->get<double>();
    }
    return minutes / 60.0;
}

double numberValue(const Json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

QString floatingText(double value) {
    char buffer[512];
    // Fixed notation in its shortest form that reads back to the same double (no exponent, so a rate
    // of 100000 stays "100000.0").
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

QString numberText(const Json& value) {
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number_float())
        return floatingText(value.get<double>());
    return {};
}

QString rateText(const Json& value) {
    return value.is_number() ? floatingText(value.get<double>()) : QString();
}

namespace {

// The ASCII form of a trimmed text when it matches sign, digits, optional point and fraction and
// optional exponent; empty otherwise.
std::string numberSyntax(const QString& text, bool allowFraction) {
    const QString trimmed = text.trimmed();
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(trimmed.size()));
    for (const QChar c : trimmed) {
        if (c.unicode() > 127)
            return {};
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    std::size_t i = 0;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
        ++i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < ascii.size() && isDigit(ascii[i]))
        ++i, ++intDigits;
    if (allowFraction && i < ascii.size() && ascii[i] == '.') {
        ++i;
        while (i < ascii.size() && isDigit(ascii[i]))
            ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0)
        return {};
    if (allowFraction && i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
        ++i;
        if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < ascii.size() && isDigit(ascii[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return {};
    }
    if (i != ascii.size())
        return {};
    // std::from_chars takes no leading plus.
    if (ascii.front() == '+')
        ascii.erase(0, 1);
    return ascii;
}

} // namespace

std::optional<double> readTypedNumber(const QString& text) {
    const std::string ascii = numberSyntax(text, true);
    if (ascii.empty())
        return std::nullopt;
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readTypedInteger(const QString& text) {
    const std::string ascii = numberSyntax(text, false);
    if (ascii.empty())
        return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

Json requestBody(const Fields& fields) {
    // A non-finite double would be written as null; no caller produces one (typed numbers are finite),
    // and the service must never get a null member.
    const auto floating = [](double v) { return std::isfinite(v) ? v : 0.0; };
    Json body = Json::object();
    body["project_name"] = fields.projectName.toStdString();
    body["start_time"] = fields.startTime.toStdString();
    body["end_time"] = fields.endTime.toStdString();
    body["hourly_rate"] = floating(fields.hourlyRate);
    body["daily_flat_rate"] = floating(fields.dailyFlatRate);
    body["break_minutes"] = fields.breakMinutes;
    body["include_break"] = fields.includeBreak;
    body["saved_tax"] = floating(fields.savedTax);
    return body;
}

QString textField(const Json& log, const char* key) {
    if (!log.is_object())
        return {};
    const auto it = log.find(key);
    if (it == log.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

QString idText(const Json& log) {
    if (!log.is_object())
        return {};
    const auto it = log.find("id");
    if (it == log.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string&>());
    if (it->is_number_integer())
        return numberText(*it);
    return {};
}

} // namespace WorkLog
