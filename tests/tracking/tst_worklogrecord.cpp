// The work log record rules: date-time reading and writing, worked hours, formatDuration, number forms,
// typed numbers and the request body.
#include "tracking/historymodel.h"
#include "worklogs/tarvenutils.h"
#include "worklogs/worklog.h"

#include <QtTest>

#include <cmath>
#include <ctime>
#include <optional>

using WorkLog::Json;

namespace {

// A record with the fields the hours rule reads.
Json record(const char* start, const char* end, Json breakMinutes, Json includeBreak) {
    // Builds a record with the fields workedHours reads, plus rates and tax; each of the last two
    // arguments is left out of the object when it holds the discarded value.
    Json log = Json::object();
    log["id"] = "log-1";
    log["project_name"] = "Alpha";
    log["start_time"] = start;
    log["end_time"] = end;
    log["hourly_rate"] = 25.0;
    log["daily_flat_rate"] = 0.0;
    // The discarded value stands for a missing key, so a test can tell a missing break_minutes
    // from an explicit null.
    if (!breakMinutes.is_discarded())
        log["break_minutes"] = breakMinutes;
    if (!includeBreak.is_discarded())
        log["include_break"] = includeBreak;
    log["saved_tax"] = 21;
    return log;
}

// The marker passed to record() for a field that must not appear in the record.
const Json absent = Json(Json::value_t::discarded);

} // namespace

// Registers std::optional<double> so the hours column can hold "no defined hours" as an empty
// optional.
Q_DECLARE_METATYPE(std::optional<double>)

class TestWorkLogRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A zone with daylight saving time, so that local readings are checked across a change.
        qputenv("TZ", "Europe/Madrid");
        tzset();
    }

    void readDateTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");   // date, hour, minute, second as written
        QTest::addColumn<int>("microsecond"); // the whole fraction in microseconds
        QTest::addColumn<bool>("utc");
        QTest::addColumn<qint64>("epochMicros"); // the instant; 0 = not checked

        // Local texts: 2026-03-05 is winter time in Madrid (UTC+1), 2026-07-01 summer time (UTC+2).
        QTest::newRow("client ms form, local") << "2026-03-05T08:07:00.000" << true << "2026-03-05 08:07:00"
                                               << 0 << false << qint64(1772694420000000);
        QTest::newRow("client us form, local")
            << "2026-03-05T08:07:09.123456" << true << "2026-03-05 08:07:09" << 123456 << false
            << qint64(1772694429123456);
        // In summer the offset is two hours, so the same wall-clock reading maps to an instant two
        // hours earlier in UTC.
        QTest::newRow("summer time, local") << "2026-07-01T12:00:00" << true << "2026-07-01 12:00:00" << 0
                                            << false << qint64(1782900000000000);
        // Madrid skips 02:00-03:00 on 2026-03-29: a time in the gap counts with the winter offset.
        QTest::newRow("in the spring gap") << "2026-03-29T02:30:00" << true << "2026-03-29 02:30:00" << 0
                                           << false << qint64(1774747800000000);
        // Missing seconds read as zero; this row and the next few check only the fields, not the
        // instant.
        QTest::newRow("no seconds") << "2026-03-05T08:07" << true << "2026-03-05 08:07:00" << 0 << false
                                    << qint64(0);
        QTest::newRow("date only is midnight")
            << "2026-03-05" << true << "2026-03-05 00:00:00" << 0 << false << qint64(0);
        QTest::newRow("space separator")
            << "2026-03-05 08:07:00" << true << "2026-03-05 08:07:00" << 0 << false << qint64(0);
        // Digits past the sixth are dropped, not rounded: .123456789 keeps 123456.
        QTest::newRow("nanoseconds cut to us") << "2026-03-05T08:07:09.123456789" << true
                                               << "2026-03-05 08:07:09" << 123456 << false << qint64(0);
        // A short fraction is scaled as a decimal: .5 is half a second, or 500000 µs.
        QTest::newRow("one fraction digit")
            << "2026-03-05T08:07:09.5" << true << "2026-03-05 08:07:09" << 500000 << false << qint64(0);
        // UTC texts: shown as written, instant from the zone.
        QTest::newRow("Z shows written time") << "2026-03-05T23:30:00.000Z" << true << "2026-03-05 23:30:00"
                                              << 0 << true << qint64(1772753400000000);
        // The four UTC rows share one instant: Z or z from 23:30, +02:00 from 01:30 the next day,
        // and -0500 or -05 from 18:30 all equal 23:30 UTC. The date and time fields still show the
        // text as written.
        QTest::newRow("lower-case z") << "2026-03-05T23:30:00z" << true << "2026-03-05 23:30:00" << 0 << true
                                      << qint64(1772753400000000);
        QTest::newRow("positive offset") << "2026-03-06T01:30:00+02:00" << true << "2026-03-06 01:30:00" << 0
                                         << true << qint64(1772753400000000);
        QTest::newRow("negative offset, no colon")
            << "2026-03-05T18:30:00-0500" << true << "2026-03-05 18:30:00" << 0 << true
            << qint64(1772753400000000);
        QTest::newRow("offset hours only") << "2026-03-05T18:30:00-05" << true << "2026-03-05 18:30:00" << 0
                                           << true << qint64(1772753400000000);
        // Unreadable.
        QTest::newRow("empty") << "" << false << "" << 0 << false << qint64(0);
        QTest::newRow("garbage") << "yesterday" << false << "" << 0 << false << qint64(0);
        QTest::newRow("no day") << "2026-03" << false << "" << 0 << false << qint64(0);
        // A date or time that does not exist fails the read rather than rolling over into the next
        // day or hour.
        QTest::newRow("February 30") << "2026-02-30T10:00:00" << false << "" << 0 << false << qint64(0);
        QTest::newRow("hour 24") << "2026-03-05T24:00:00" << false << "" << 0 << false << qint64(0);
        QTest::newRow("minute 60") << "2026-03-05T10:60:00" << false << "" << 0 << false << qint64(0);
        // A point needs at least one digit after it.
        QTest::newRow("empty fraction") << "2026-03-05T10:00:00." << false << "" << 0 << false << qint64(0);
        // Nothing may follow the time except a Z or an offset, so a zone name fails.
        QTest::newRow("trailing text") << "2026-03-05T10:00:00 UTC" << false << "" << 0 << false << qint64(0);
        // An offset needs two hour digits, so +2 fails.
        QTest::newRow("bad offset") << "2026-03-05T10:00:00+2" << false << "" << 0 << false << qint64(0);
    }
    void readDateTime() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        QFETCH(int, microsecond);
        QFETCH(bool, utc);
        QFETCH(qint64, epochMicros);

        // The temporary std::string lives until the end of this statement, which covers the call
        // that reads through the view.
        const auto read = WorkLog::readDateTime(std::string_view(text.toStdString()));
        QCOMPARE(read.has_value(), valid);
        if (!valid)
            return;
        // Date and time are compared as one text, so the fields must hold the written wall clock,
        // for UTC texts too.
        QCOMPARE(read->date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                     read->time.toString(QStringLiteral("HH:mm:ss")),
                 shown);
        // The fraction is split between the QTime's milliseconds and the sub-millisecond
        // microsecond field; 123456 is 123 ms plus 456, and the sum gives back the whole fraction.
        QCOMPARE(read->time.msec() * 1000 + read->microsecond, microsecond);
        QCOMPARE(read->utc, utc);
        // Rows with 0 skip the instant check, since no checked instant here is the epoch itself.
        if (epochMicros != 0)
            QCOMPARE(qint64(read->instant.time_since_epoch().count()), epochMicros);
    }

    // Local texts around both daylight-saving changes of the year and around midnight read to the same
    // instant as the system's full conversion.
    void localTextsMatchTheSystemConversion() {
        // Three starts: the evening before the spring change, the evening before the autumn
        // change, and the evening before the new year.
        const QDateTime starts[] = {QDateTime(QDate(2026, 3, 28), QTime(20, 0)),
                                    QDateTime(QDate(2026, 10, 24), QTime(20, 0)),
                                    QDateTime(QDate(2026, 12, 31), QTime(22, 0))};
        for (const QDateTime& from : starts) {
            // 720 steps of 7 minutes cover 84 hours from each start. The step number also sets
            // seconds, milliseconds and extra microseconds, so none of these stays fixed.
            for (int step = 0; step < 12 * 60; ++step) {
                // Minutes past the start day's midnight are split into a day offset and a minute
                // of the day. For example, from 20:00 at step 100 that is 1200 + 700 = 1900
                // minutes, which is one day later at 07:40.
                const QDate date = from.date().addDays((from.time().hour() * 60 + step * 7) / (24 * 60));
                const int minuteOfDay = (from.time().hour() * 60 + step * 7) % (24 * 60);
                const QTime time(minuteOfDay / 60, minuteOfDay % 60, step % 60, step % 1000);
                // The third argument adds step % 7 microseconds beyond the milliseconds, as in
                // writeDateTimeFromFields.
                const QString text = WorkLog::writeDateTime(date, time, step % 7);
                const auto read = WorkLog::readDateTime(std::string_view(text.toStdString()));
                QVERIFY2(read, qPrintable(text));
                // Qt's own local conversion is the reference, and it is invalid for a wall time
                // that the spring change skips.
                const QDateTime system(date, time, Qt::LocalTime);
                if (!system.isValid())
                    continue; // in the gap of the spring change; read as tabled in readDateTime
                // The reference holds only milliseconds, so the extra microseconds are added back
                // to compare whole instants.
                const qint64 expected = system.toMSecsSinceEpoch() * 1000 + step % 7;
                QVERIFY2(qint64(read->instant.time_since_epoch().count()) == expected, qPrintable(text));
            }
        }
    }

    void readDateTimeOnlyFromStrings() {
        // Only a JSON string is read: a number that looks like a date gives nothing, and so does a
        // null.
        QVERIFY(!WorkLog::readDateTime(Json(20260305)));
        QVERIFY(!WorkLog::readDateTime(Json()));
        QVERIFY(WorkLog::readDateTime(Json("2026-03-05T08:00:00")));
    }

    void writeDateTime_data() {
        QTest::addColumn<qint64>("epochMicros");
        QTest::addColumn<QString>("expected");
        // The fraction has three digits when the microseconds beyond the millisecond are zero, and
        // six otherwise, as the next rows show.
        QTest::newRow("whole minutes: milliseconds only")
            << qint64(1772694420000000) << "2026-03-05T08:07:00.000";
        QTest::newRow("microseconds present") << qint64(1772694429123456) << "2026-03-05T08:07:09.123456";
        QTest::newRow("milliseconds, zero microseconds")
            << qint64(1772694429123000) << "2026-03-05T08:07:09.123";
        QTest::newRow("microseconds only") << qint64(1772694429000007) << "2026-03-05T08:07:09.000007";
        QTest::newRow("summer time") << qint64(1782900000000000) << "2026-07-01T12:00:00.000";
        // One microsecond before the epoch is 23:59:59.999999 UTC on the last day of 1969, which
        // the winter offset shows as 00:59:59.999999 on 1970-01-01.
        QTest::newRow("before 1970") << qint64(-1) << "1970-01-01T00:59:59.999999";
    }
    void writeDateTime() {
        QFETCH(qint64, epochMicros);
        QFETCH(QString, expected);
        const std::chrono::system_clock::time_point instant{std::chrono::microseconds(epochMicros)};
        const QString written = WorkLog::writeDateTime(instant);
        QCOMPARE(written, expected);
        // What the client writes, it reads back to the same instant.
        const auto read = WorkLog::readDateTime(std::string_view(written.toStdString()));
        QVERIFY(read);
        // Every row reads back to the exact microsecond, so nothing is lost between writing and
        // reading.
        QCOMPARE(qint64(read->instant.time_since_epoch().count()), epochMicros);
    }

    void writeDateTimeFromFields() {
        // Without the third argument the fraction has milliseconds only.
        QCOMPARE(WorkLog::writeDateTime(QDate(2026, 3, 5), QTime(22, 0)),
                 QStringLiteral("2026-03-05T22:00:00.000"));
        // 5 ms and 40 extra microseconds make the six-digit fraction .005040.
        QCOMPARE(WorkLog::writeDateTime(QDate(2026, 3, 6), QTime(6, 0, 0, 5), 40),
                 QStringLiteral("2026-03-06T06:00:00.005040"));
    }

    void workedHours_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("breakMinutes"); // JSON text, "" = absent
        QTest::addColumn<QString>("includeBreak"); // JSON text, "" = absent
        QTest::addColumn<std::optional<double>>("hours");
        QTest::addColumn<QString>("shown");

        using H = std::optional<double>;
        // 08:00 to 15:45 is 465 minutes. Less 30 unpaid minutes that is 435 minutes, or 7.25
        // hours, shown as 07:15.
        QTest::newRow("7h45 less 30 unpaid") << "2026-03-05T08:00:00.000"
                                             << "2026-03-05T15:45:00.000"
                                             << "30"
                                             << "false" << H(7.25) << "07:15";
        // A paid break is not subtracted, so the full 465 minutes give 7.75 hours.
        QTest::newRow("7h45, 30 paid") << "2026-03-05T08:00:00.000"
                                       << "2026-03-05T15:45:00.000"
                                       << "30"
                                       << "true" << H(7.75) << "07:45";
        // Only a JSON true makes the break paid; a missing key or the number 1 leaves it unpaid.
        QTest::newRow("include_break absent counts as unpaid") << "2026-03-05T08:00:00.000"
                                                               << "2026-03-05T15:45:00.000"
                                                               << "30"
                                                               << "" << H(7.25) << "07:15";
        QTest::newRow("include_break not a boolean counts as unpaid") << "2026-03-05T08:00:00.000"
                                                                      << "2026-03-05T15:45:00.000"
                                                                      << "30"
                                                                      << "1" << H(7.25) << "07:15";
        // With a paid break nothing is subtracted, so a missing break_minutes does not matter:
        // 08:00 to 16:30 is 8.5 hours.
        QTest::newRow("paid break needs no minutes") << "2026-03-05T08:00:00.000"
                                                     << "2026-03-05T16:30:00.000"
                                                     << ""
                                                     << "true" << H(8.5) << "08:30";
        // The span crosses midnight: 480 minutes less 60 gives 420 minutes, or seven hours.
        QTest::newRow("overnight 22:00-06:00, 60 unpaid") << "2026-03-05T22:00:00.000"
                                                          << "2026-03-06T06:00:00.000"
                                                          << "60"
                                                          << "false" << H(7.0) << "07:00";
        // The span is cut to whole minutes before the hours are taken, so 8 h 59 min 59.999999 s
        // counts as 539 minutes.
        QTest::newRow("seconds never count") << "2026-03-05T08:00:00.000"
                                             << "2026-03-05T16:59:59.999999"
                                             << "0"
                                             << "false" << H(8.0 + 59.0 / 60.0) << "08:59";
        // Less than a minute counts as zero.
        QTest::newRow("59 seconds") << "2026-03-05T08:00:00.000"
                                    << "2026-03-05T08:00:59.000"
                                    << "0"
                                    << "false" << H(0.0) << "00:00";
        // A floating break of 30.0 is accepted like the integer 30: 120 less 30 is 90 minutes.
        QTest::newRow("break as floating") << "2026-03-05T08:00:00"
                                           << "2026-03-05T10:00:00"
                                           << "30.0"
                                           << "false" << H(1.5) << "01:30";
        // The break is subtracted even when it is longer than the span, which gives negative
        // hours: 30 less 120 is -90 minutes.
        QTest::newRow("break longer than span") << "2026-03-05T08:00:00"
                                                << "2026-03-05T08:30:00"
                                                << "120"
                                                << "false" << H(-1.5) << "-01:30";
        // A negative span is also cut toward zero, so -59 s is 0 minutes.
        QTest::newRow("end before start truncates toward zero") << "2026-03-05T08:00:59"
                                                                << "2026-03-05T08:00:00"
                                                                << "0"
                                                                << "false" << H(0.0) << "00:00";
        // -90 s cuts to -1 minute, not -2, and shows as -00:01.
        QTest::newRow("end 1m30s before start") << "2026-03-05T08:01:30"
                                                << "2026-03-05T08:00:00"
                                                << "0"
                                                << "false" << H(-1.0 / 60.0) << "-00:01";
        // March 1 to March 6 at 03:05 is 5 days, 3 h and 5 min, that is 123 h 5 min, and the text
        // widens to three hour digits.
        QTest::newRow("over 99 hours") << "2026-03-01T00:00:00"
                                       << "2026-03-06T03:05:00"
                                       << "0"
                                       << "false" << H(123.0 + 5.0 / 60.0) << "123:05";
        // Both ends are UTC texts: 01:00+01:00 is 00:00 UTC, half an hour after 23:30 UTC.
        QTest::newRow("UTC texts") << "2026-03-05T23:30:00Z"
                                   << "2026-03-06T01:00:00+01:00"
                                   << "0"
                                   << "false" << H(0.5) << "00:30";
        // Local 10:00 is winter time, so it is 09:00 UTC, one hour before the UTC text's 10:00.
        QTest::newRow("local vs UTC instant") << "2026-03-05T10:00:00"
                                              << "2026-03-05T10:00:00Z"
                                              << "0"
                                              << "false" << H(1.0) << "01:00";
        // Madrid moves from 02:00 to 03:00 on 2026-03-29: the span is one hour shorter than the wall clock.
        QTest::newRow("across daylight saving") << "2026-03-29T00:00:00"
                                                << "2026-03-29T06:00:00"
                                                << "0"
                                                << "false" << H(5.0) << "05:00";
        // Undefined hours.
        QTest::newRow("unpaid, break_minutes missing") << "2026-03-05T08:00:00"
                                                       << "2026-03-05T10:00:00"
                                                       << ""
                                                       << "false" << H() << "--:--";
        // An unpaid break needs a numeric break_minutes. A missing key, a null or a JSON string
        // leaves the hours undefined, shown as --:--.
        QTest::newRow("unpaid, break_minutes null") << "2026-03-05T08:00:00"
                                                    << "2026-03-05T10:00:00"
                                                    << "null"
                                                    << "false" << H() << "--:--";
        QTest::newRow("unpaid, break_minutes text") << "2026-03-05T08:00:00"
                                                    << "2026-03-05T10:00:00"
                                                    << "\"30\""
                                                    << "false" << H() << "--:--";
        // An unreadable start or a missing end_time also leaves the hours undefined.
        QTest::newRow("start unreadable") << "soon"
                                          << "2026-03-05T10:00:00"
                                          << "0"
                                          << "false" << H() << "--:--";
        QTest::newRow("end missing") << "2026-03-05T08:00:00"
                                     << ""
                                     << "0"
                                     << "false" << H() << "--:--";
    }
    void workedHours() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, breakMinutes);
        QFETCH(QString, includeBreak);
        QFETCH(std::optional<double>, hours);
        QFETCH(QString, shown);

        // Empty columns become the absent marker and the others are parsed as JSON, so "30",
        // "30.0", "null" and "\"30\"" arrive as an integer, a floating value, a null and a string.
        Json log = record(start.toUtf8().constData(), end.toUtf8().constData(),
                          breakMinutes.isEmpty() ? absent : Json::parse(breakMinutes.toStdString()),
                          includeBreak.isEmpty() ? absent : Json::parse(includeBreak.toStdString()));
        // record() always sets end_time, so the key is erased to make it missing rather than an
        // empty text.
        if (end.isEmpty())
            log.erase("end_time");

        const auto got = WorkLog::workedHours(log);
        QCOMPARE(got.has_value(), hours.has_value());
        if (hours)
            QVERIFY2(std::fabs(*got - *hours) < 1e-12, qPrintable(QString::number(*got, 'g', 17)));
        // Sums count a record without defined hours as zero.
        QCOMPARE(WorkLog::hoursForSums(log), hours.value_or(0.0));
        // Undefined hours are formatted through undefinedDuration, which must be the --:-- the
        // table expects.
        QCOMPARE(got ? TarvenUtils::formatDuration(*got) : TarvenUtils::undefinedDuration(), shown);
    }

    void workedHoursOfNonObject() {
        // Anything that is not an object has no hours, and its share of a sum is zero.
        QVERIFY(!WorkLog::workedHours(Json::array()));
        QVERIFY(!WorkLog::workedHours(Json("2026")));
        QCOMPARE(WorkLog::hoursForSums(Json()), 0.0);
    }

    void formatDuration_data() {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("text");
        // The expected texts follow this rule: round the hours to the nearest whole minute, then
        // write hours and two-digit minutes. For example, 40.1 hours is 2406 minutes, so 40:06.
        QTest::newRow("7.5") << 7.5 << "07:30";
        QTest::newRow("0.25") << 0.25 << "00:15";
        QTest::newRow("0") << 0.0 << "00:00";
        QTest::newRow("40.1") << 40.1 << "40:06";
        // Half a minute rounds up and just under rounds down; 59.5 minutes round to 60 and carry
        // into 01:00.
        QTest::newRow("half minute rounds up") << 0.5 / 60.0 << "00:01";
        QTest::newRow("just under half a minute") << 0.49 / 60.0 << "00:00";
        QTest::newRow("59.5 minutes carry into the hour") << 59.5 / 60.0 << "01:00";
        QTest::newRow("123 hours keep three digits") << 123.0 << "123:00";
        QTest::newRow("1000 hours") << 1000.25 << "1000:15";
        // Negative values round away from zero at the half and get a leading minus. A value that
        // rounds to zero minutes shows no sign, and neither does -0.0.
        QTest::newRow("negative") << -1.5 << "-01:30";
        QTest::newRow("negative half minute rounds away from zero") << -0.5 / 60.0 << "-00:01";
        QTest::newRow("negative rounding to zero has no sign") << -0.4 / 60.0 << "00:00";
        QTest::newRow("negative zero") << -0.0 << "00:00";
        // NaN, infinity and values too large to count in minutes all give the undefined text.
        QTest::newRow("not a number") << std::nan("") << "--:--";
        QTest::newRow("infinite") << HUGE_VAL << "--:--";
        QTest::newRow("beyond counting") << 1e300 << "--:--";
    }
    void formatDuration() {
        QFETCH(double, hours);
        QFETCH(QString, text);
        QCOMPARE(TarvenUtils::formatDuration(hours), text);
    }

    void numberForms_data() {
        QTest::addColumn<QString>("json");
        // asArrived keeps an integer in integer form, while asRate always has a decimal point: 21
        // gives "21" and "21.0".
        QTest::addColumn<QString>("asArrived");
        QTest::addColumn<QString>("asRate");
        QTest::addColumn<double>("value");
        QTest::newRow("integer 21") << "21"
                                    << "21"
                                    << "21.0" << 21.0;
        QTest::newRow("floating 21.0") << "21.0"
                                       << "21.0"
                                       << "21.0" << 21.0;
        QTest::newRow("floating 12.5") << "12.5"
                                       << "12.5"
                                       << "12.5" << 12.5;
        QTest::newRow("integer 0") << "0"
                                   << "0"
                                   << "0.0" << 0.0;
        QTest::newRow("floating 0.1") << "0.1"
                                      << "0.1"
                                      << "0.1" << 0.1;
        // Floating values are written in the shortest form that reads back exactly, so 0.1 stays
        // 0.1 and 0.30000000000000004 keeps all its digits.
        QTest::newRow("shortest exact form") << "0.30000000000000004"
                                             << "0.30000000000000004"
                                             << "0.30000000000000004" << 0.30000000000000004;
        QTest::newRow("large floating has no exponent") << "100000.0"
                                                        << "100000.0"
                                                        << "100000.0" << 100000.0;
        // An exponent in the JSON is written out in full, as 100000.0.
        QTest::newRow("exponent in the answer") << "1e5"
                                                << "100000.0"
                                                << "100000.0" << 100000.0;
        QTest::newRow("negative integer") << "-3"
                                          << "-3"
                                          << "-3.0" << -3.0;
        QTest::newRow("small floating") << "0.000125"
                                        << "0.000125"
                                        << "0.000125" << 0.000125;
        // A JSON string or a null is not a number: both texts are empty, and numberValue returns
        // the fallback, here -1.
        QTest::newRow("text is not a number") << "\"21\""
                                              << ""
                                              << "" << -1.0;
        QTest::newRow("null") << "null"
                              << ""
                              << "" << -1.0;
    }
    void numberForms() {
        QFETCH(QString, json);
        QFETCH(QString, asArrived);
        QFETCH(QString, asRate);
        QFETCH(double, value);
        const Json v = Json::parse(json.toStdString());
        QCOMPARE(WorkLog::numberText(v), asArrived);
        QCOMPARE(WorkLog::rateText(v), asRate);
        // The second argument is the fallback that numberValue returns for a non-number.
        QCOMPARE(WorkLog::numberValue(v, -1.0), value);
    }

    void typedNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        // Typed input is read in plain dot-decimal form: an optional sign, digits with at most one
        // point, and an optional exponent, with blanks allowed only around the number.
        QTest::newRow("integer") << "25" << true << 25.0;
        QTest::newRow("decimal point") << "12.5" << true << 12.5;
        QTest::newRow("blanks around") << "  12.5\t" << true << 12.5;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("signs") << "-2" << true << -2.0;
        QTest::newRow("plus") << "+2.5" << true << 2.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        // A comma, a blank inside, a currency sign or a second point makes the whole text
        // unreadable; no value is taken from a readable prefix.
        QTest::newRow("comma") << "12,5" << false << 0.0;
        QTest::newRow("thousands comma") << "1,000" << false << 0.0;
        QTest::newRow("blank inside") << "12 5" << false << 0.0;
        QTest::newRow("currency sign") << "25€" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("only blanks") << "   " << false << 0.0;
        // Text with no digit fails, even if it has a point or a sign.
        QTest::newRow("point only") << "." << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        // Infinity, NaN, hex and 1e999, which overflows a double, are all rejected.
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("nan") << "NaN" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("out of range") << "1e999" << false << 0.0;
        // Only ASCII digits count, so Arabic-Indic digits fail.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << false << 0.0;
    }
    void typedNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, value);
        const auto read = WorkLog::readTypedNumber(text);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(*read, value);
    }

    void typedIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("value");
        // Integers allow blanks around them and a sign, but no fraction, exponent or comma.
        QTest::newRow("60") << "60" << true << qint64(60);
        QTest::newRow("blanks") << " 45 " << true << qint64(45);
        QTest::newRow("negative") << "-5" << true << qint64(-5);
        QTest::newRow("fraction") << "60.5" << false << qint64(0);
        QTest::newRow("exponent") << "1e2" << false << qint64(0);
        QTest::newRow("comma") << "1,5" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        // Twenty digits are more than a 64-bit integer holds, so the read fails.
        QTest::newRow("too large") << "99999999999999999999" << false << qint64(0);
    }
    void typedIntegers() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(qint64, value);
        const auto read = WorkLog::readTypedInteger(text);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(qint64(*read), value);
    }

    void requestBodyKeysOrderAndForms() {
        WorkLog::Fields fields;
        // The name keeps its surrounding blanks and its quotes, which dump escapes.
        fields.projectName = QStringLiteral(" Café \"A\" ");
        fields.startTime = QStringLiteral("2026-03-05T22:00:00.000");
        fields.endTime = QStringLiteral("2026-03-06T06:00:00.000");
        fields.hourlyRate = 25;
        fields.dailyFlatRate = 0;
        fields.breakMinutes = 60;
        fields.includeBreak = false;
        fields.savedTax = 21;
        // The exact text pins the key order and the number forms: the rates and the tax as
        // floating values (25.0, 0.0, 21.0), and break_minutes as the integer 60.
        QCOMPARE(QString::fromStdString(WorkLog::requestBody(fields).dump()),
                 QStringLiteral(
                     "{\"project_name\":\" Café \\\"A\\\" \",\"start_time\":\"2026-03-05T22:00:00.000\","
                     "\"end_time\":\"2026-03-06T06:00:00.000\",\"hourly_rate\":25.0,"
                     "\"daily_flat_rate\":0.0,\"break_minutes\":60,\"include_break\":false,"
                     "\"saved_tax\":21.0}"));

        fields.hourlyRate = 12.5;
        fields.savedTax = std::nan("");
        fields.includeBreak = true;
        const Json body = WorkLog::requestBody(fields);
        // The second body still has the same eight keys with the changed values.
        QCOMPARE(body.size(), std::size_t(8));
        QVERIFY(body["hourly_rate"].is_number_float());
        QCOMPARE(body["hourly_rate"].get<double>(), 12.5);
        QVERIFY(body["break_minutes"].is_number_integer());
        QCOMPARE(body["include_break"], Json(true));
        // Never null, even for a value that JSON cannot hold.
        QCOMPARE(QString::fromStdString(body["saved_tax"].dump()), QStringLiteral("0.0"));
    }

    void fieldsOfARecord() {
        Json log = Json::parse(R"({"id":"a1","project_name":"Beta","extra":[1]})");
        // textField gives an empty QString for a missing key and for a value that is not a string.
        QCOMPARE(WorkLog::textField(log, "project_name"), QStringLiteral("Beta"));
        QCOMPARE(WorkLog::textField(log, "missing"), QString());
        QCOMPARE(WorkLog::textField(log, "extra"), QString());
        QCOMPARE(WorkLog::idText(log), QStringLiteral("a1"));
        // idText also accepts a numeric id and writes it as text; a non-object gives an empty
        // QString.
        QCOMPARE(WorkLog::idText(Json::parse(R"({"id":42})")), QStringLiteral("42"));
        QCOMPARE(WorkLog::idText(Json::array()), QString());
    }

    void historyCardDetail_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("detail");
        // detailText shows the start date as month and day, a bullet, and the worked hours: 08:00
        // to 16:30 less a 30-minute unpaid break gives 08:00.
        QTest::newRow("unpaid break")
            << R"({"start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T16:30:00.000","break_minutes":30,"include_break":false})"
            << QStringLiteral("Mar 5 \u2022 08:00 hours");
        QTest::newRow("paid break")
            << R"({"start_time":"2026-03-05T08:00:00.000","end_time":"2026-03-05T16:30:00.000","break_minutes":30,"include_break":true})"
            << QStringLiteral("Mar 5 \u2022 08:30 hours");
        // The date is the start's, even when the end falls in the next year; 22:00 to 02:15 is
        // 04:15.
        QTest::newRow("past midnight shows the start date")
            << R"({"start_time":"2026-12-31T22:00:00","end_time":"2027-01-01T02:15:00","break_minutes":0,"include_break":false})"
            << QStringLiteral("Dec 31 \u2022 04:15 hours");
        // 23:30 UTC is already March 6 in this zone, but the written date, March 5, is the one
        // shown.
        QTest::newRow("UTC text shows the written date")
            << R"({"start_time":"2026-03-05T23:30:00Z","end_time":"2026-03-06T00:30:00Z","break_minutes":0,"include_break":false})"
            << QStringLiteral("Mar 5 \u2022 01:00 hours");
        // An unreadable end still shows the date, with --:-- for the hours.
        QTest::newRow("undefined hours")
            << R"({"start_time":"2026-09-01T08:00:00","end_time":"nope","break_minutes":0})"
            << QStringLiteral("Sep 1 \u2022 --:-- hours");
        // An empty start text replaces the date with -- as well.
        QTest::newRow("unreadable start")
            << R"({"start_time":"","end_time":"2026-09-01T08:00:00","break_minutes":0})"
            << QStringLiteral("-- \u2022 --:-- hours");
        // With no include_break the break is unpaid: 30 minutes less 90 gives -01:00.
        QTest::newRow("negative hours")
            << R"({"start_time":"2026-05-09T08:00:00","end_time":"2026-05-09T08:30:00","break_minutes":90})"
            << QStringLiteral("May 9 \u2022 -01:00 hours");
    }
    void historyCardDetail() {
        QFETCH(QString, json);
        QFETCH(QString, detail);
        // The month names stay English whatever the system's language.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(HistoryModel::detailText(Json::parse(json.toStdString())), detail);
        // Restores the C locale as the default for the tests that follow.
        QLocale::setDefault(QLocale::c());
    }
};

// Runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestWorkLogRecord)
#include "tst_worklogrecord.moc"
