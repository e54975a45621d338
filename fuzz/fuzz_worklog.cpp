// The work log record readers. The whole input is read as a date-time text, a typed number and a typed
// whole number, and, when it is JSON, as a record whose members go through the field readers. A
// date-time that the server's check lets into a stored record must be one the client can read.
#include "server/domain/records.h"
#include "worklogs/worklog.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using WorkLog::Json;

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A date-time that reads must read back the same from the client's own written form.
void dateTime(std::string_view text) {
    const auto read = WorkLog::readDateTime(text);
    if (!read)
        return;
    check(read->date.isValid() && read->time.isValid() && read->microsecond >= 0 && read->microsecond < 1000);
    const std::string written =
        WorkLog::writeDateTime(read->date, read->time, read->microsecond).toStdString();
    const auto again = WorkLog::readDateTime(std::string_view(written));
    check(again && again->date == read->date && again->time == read->time &&
          again->microsecond == read->microsecond && !again->utc);
}

// A number shown in a field must read back as the same number.
void shownNumber(const QString& text, double value) {
    if (!std::isfinite(value))
        return;
    const auto again = WorkLog::readTypedNumber(text);
    check(again && *again == value);
}

void member(const Json& value) {
    (void)WorkLog::readDateTime(value);
    const QString number = WorkLog::numberText(value);
    if (value.is_number_float())
        shownNumber(number, value.get<double>());
    const QString rate = WorkLog::rateText(value);
    if (value.is_number())
        shownNumber(rate, value.get<double>());
    (void)WorkLog::numberValue(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    dateTime(text);
    if (tarven::server::domain::isDateTime(text))
        check(WorkLog::readDateTime(text).has_value());

    const QString typed = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (const auto number = WorkLog::readTypedNumber(typed)) {
        check(std::isfinite(*number));
        shownNumber(WorkLog::floatingText(*number), *number);
    }
    if (const auto whole = WorkLog::readTypedInteger(typed)) {
        const auto again = WorkLog::readTypedInteger(QString::number(*whole));
        check(again && *again == *whole);
    }

    const Json record = Json::parse(text, nullptr, false);
    if (record.is_discarded())
        return 0;
    (void)WorkLog::workedHours(record);
    (void)WorkLog::hoursForSums(record);
    (void)WorkLog::idText(record);
    for (const char* key : {"project_name", "start_time", "end_time"})
        (void)WorkLog::textField(record, key);
    if (record.is_object())
        for (const auto& [key, value] : record.items())
            member(value);
    return 0;
}
