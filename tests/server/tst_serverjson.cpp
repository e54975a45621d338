// The server's JSON compaction (which keeps what the client sent, number spellings included), its
// record checks and its attempt counters, tested without a network.
#include "server/domain/records.h"
#include "server/json/rawjson.h"
#include "server/store/attempts.h"

#include <QtTest>

using namespace tarven::server;

// Each private slot is one test, and each *_data slot feeds rows to its partner. moc reads this
// class through the tst_serverjson.moc include at the end of the file.
class TestServerJson : public QObject {
    Q_OBJECT

private slots:
    // Declared here and defined after the class, because its body is long.
    void attemptCounters();
    // Each row must come out of compact, run with default options, byte for byte equal to
    // "expected". This shows the output is the input with its whitespace removed, not a
    // re-serialised value.
    void keepsWhatWasSent_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // 21.0 stays 21.0 and is not turned into 21, so number text is copied as written.
        QTest::newRow("floating whole numbers keep their fraction")
            << QByteArray(R"({ "a" : 21.0 , "b" : 21 })") << QByteArray(R"({"a":21.0,"b":21})");
        QTest::newRow("any spelling of a floating number")
            << QByteArray(R"([1.50, 1e3, 1E+3, -0.0, 0.1, 12.500])")
            << QByteArray(R"([1.50,1e3,1E+3,-0.0,0.1,12.500])");
        QTest::newRow("member order is not sorted") << QByteArray(R"({"z":1,"a":2,"m":{"y":1,"b":2}})")
                                                    << QByteArray(R"({"z":1,"a":2,"m":{"y":1,"b":2}})");
        QTest::newRow("strings are re-escaped minimally")
            << QByteArray("[\"\\u00e9\\/\\t\\\"\", \"\\u0001\"]")
            << QByteArray("[\"\xC3\xA9/\\t\\\"\",\"\\u0001\"]");
        // These are the ends of the unsigned and signed 64-bit ranges. They pass through
        // unchanged, because the text is kept and never narrowed into a machine integer.
        QTest::newRow("big integers") << QByteArray("[18446744073709551615,-9223372036854775808]")
                                      << QByteArray("[18446744073709551615,-9223372036854775808]");
        // Leading, trailing and inner whitespace all go. Empty containers and the empty string
        // survive as they are.
        QTest::newRow("scalars and empties")
            << QByteArray(" [null ,true,false,{},[], \"\"] ") << QByteArray(R"([null,true,false,{},[],""])");
    }
    void keepsWhatWasSent() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        json::CompactResult result;
        std::string error;
        // The {} options ask for no capture, no drop and no replacement. On failure, QVERIFY2
        // prints the error that compact reported.
        QVERIFY2(json::compact(input.toStdString(), {}, result, error), error.c_str());
        QCOMPARE(QByteArray::fromStdString(result.text), expected);
    }

    // Each row must be refused, and the error text must contain "reasonPart". That makes the rows
    // check the reason given, not just the refusal.
    void refusesBadInput_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("truncated") << QByteArray(R"({"a":)") << QStringLiteral("parse error");
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)") << QStringLiteral("parse error");
        QTest::newRow("duplicate key") << QByteArray(R"({"a":1,"a":2})") << QStringLiteral("duplicate key");
        QTest::newRow("nested duplicate key")
            << QByteArray(R"({"a":{"b":1,"b":1}})") << QStringLiteral("duplicate key");
        // There are 40 nested arrays. Refusing them proves that a nesting limit at or below 40 is
        // enforced before parsing ends.
        QTest::newRow("too deep") << QByteArray(40, '[') + QByteArray(40, ']') << QStringLiteral("deeper");
        // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xC3\x28\"]") << QStringLiteral("UTF-8");
        // Empty input is a parse error, not an empty result.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("parse error");
        QTest::newRow("comment") << QByteArray("[1 /* x */]") << QStringLiteral("parse error");
    }
    void refusesBadInput() {
        QFETCH(QByteArray, input);
        QFETCH(QString, reasonPart);
        json::CompactResult result;
        std::string error;
        QVERIFY(!json::compact(input.toStdString(), {}, result, error));
        QVERIFY2(QString::fromStdString(error).contains(reasonPart), error.c_str());
    }

    void dropsCapturesAndReplaces() {
        // The bulk import: drop "id" from each log and cut the logs out of the body.
        json::CompactOptions bulk;
        // Depth 2 means the elements of the arrays held by top-level members: the 7 under "x" and
        // the two objects under "logs". Depth 3 means the members of those elements. So the "id"
        // inside "b" sits one level deeper and is kept.
        bulk.captureDepth = 2;
        bulk.dropKeyDepth = 3;
        bulk.dropKey = "id";
        json::CompactResult result;
        std::string error;
        QVERIFY(json::compact(R"({"x":[7],"logs":[{"id":"9","a":1.0},{"b":{"id":2},"id":3}]})", bulk, result,
                              error));
        QCOMPARE(result.text, std::string(R"({"x":[7],"logs":[{"a":1.0},{"b":{"id":2}}]})"));
        // There is one capture per element at captureDepth: 7, then the two logs. Each capture
        // records the top-level key it sits under.
        QCOMPARE(result.captures.size(), std::size_t(3));
        QCOMPARE(result.captures[0].topKey, std::string("x"));
        QCOMPARE(result.captures[1].topKey, std::string("logs"));
        // begin and end are byte offsets into the compacted text, taken after the drop, with end
        // exclusive. So the second log slices to {"a":1.0} and no longer contains "id".
        auto slice = [&](std::size_t i) {
            return result.text.substr(result.captures[i].begin,
                                      result.captures[i].end - result.captures[i].begin);
        };
        QCOMPARE(slice(0), std::string("7"));
        QCOMPARE(slice(1), std::string(R"({"a":1.0})"));
        QCOMPARE(slice(2), std::string(R"({"b":{"id":2}})"));

        // The per-project change: replace in place, append what is missing, leave the rest alone.
        json::CompactOptions change;
        // The replacement values are raw JSON text and are inserted as written, so "19.50" keeps
        // its trailing zero. Traced: the top-level hourly_rate 25 becomes 30.0 in place, the
        // nested one in "x" stays 1, and saved_tax is missing so it is appended last.
        change.replaceTopLevel = {{"hourly_rate", "30.0"}, {"saved_tax", "19.50"}};
        QVERIFY(json::compact(R"({"hourly_rate":25,"x":{"hourly_rate":1},"daily_flat_rate":0.0})", change,
                              result, error));
        QCOMPARE(
            result.text,
            std::string(
                R"({"hourly_rate":30.0,"x":{"hourly_rate":1},"daily_flat_rate":0.0,"saved_tax":19.50})"));
    }

    // Each text must give exactly the "valid" flag from domain::isDateTime.
    void dateTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("client, milliseconds") << QStringLiteral("2026-03-05T08:07:00.000") << true;
        QTest::newRow("client, microseconds") << QStringLiteral("2026-03-05T08:07:09.123456") << true;
        // Seconds may be left out, but hours and minutes may not.
        QTest::newRow("no seconds") << QStringLiteral("2026-03-05T08:07") << true;
        QTest::newRow("UTC") << QStringLiteral("2026-03-05T08:07:00Z") << true;
        QTest::newRow("offset") << QStringLiteral("2026-03-05T08:07:00.5+02:00") << true;
        // Offsets are accepted with or without the colon between hours and minutes.
        QTest::newRow("offset without colon") << QStringLiteral("2026-03-05T08:07:00-0530") << true;
        QTest::newRow("leap day") << QStringLiteral("2024-02-29T00:00:00.000") << true;
        // 2026 is not a leap year, so the day is checked against the calendar, not only against
        // the digit pattern.
        QTest::newRow("no leap day") << QStringLiteral("2026-02-29T00:00:00.000") << false;
        // Hour 24 is refused even as 24:00:00.
        QTest::newRow("hour 24") << QStringLiteral("2026-03-05T24:00:00.000") << false;
        QTest::newRow("date only") << QStringLiteral("2026-03-05") << false;
        QTest::newRow("space separator") << QStringLiteral("2026-03-05 08:07:00") << false;
        QTest::newRow("trailing text") << QStringLiteral("2026-03-05T08:07:00.000x") << false;
        QTest::newRow("empty fraction") << QStringLiteral("2026-03-05T08:07:00.") << false;
        QTest::newRow("empty") << QString() << false;
        // Texts the clients cannot read back.
        QTest::newRow("offset colon without minutes") << QStringLiteral("2026-03-05T08:07+01:") << false;
        QTest::newRow("year 0000") << QStringLiteral("0000-01-01T00:00") << false;
        // An offset of hours alone is accepted, unlike a trailing colon with no minutes after it.
        QTest::newRow("offset hours only") << QStringLiteral("2026-03-05T08:07-05") << true;
    }
    void dateTimes() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(domain::isDateTime(text.toStdString()), valid);
    }
};

// Attempt counters as both stores apply them: a fixed window, and locks that double when they repeat.
void TestServerJson::attemptCounters() {
    using store::applyAttempt;
    using store::AttemptRow;
    // All times here are milliseconds, and the window is one minute long.
    constexpr store::Millis minute = 60'000;
    // The row starts absent, and applyAttempt creates it and updates it in place on every call.
    std::optional<AttemptRow> row;
    // The start value is arbitrary. Only the differences between times matter.
    store::Millis now = 1'000'000;

    // Without backoff: the limit per window, then the rest of the window.
    for (int i = 0; i < 3; ++i)
        QVERIFY(applyAttempt(row, 3, minute, false, now + i).allowed);
    // The window opened with the first attempt at now, so 20000 ms in, 60000 − 20000 = 40000 ms
    // remain, which gives a retry after 40 s.
    store::AttemptResult refused = applyAttempt(row, 3, minute, false, now + 20'000);
    QVERIFY(!refused.allowed);
    QCOMPARE(refused.retryAfterSeconds, std::int64_t(40));
    QCOMPARE(row->count, std::int64_t(3)); // refusals are not counted
    // At now + minute the first window has ended, so a new one starts and the attempt is allowed.
    QVERIFY(applyAttempt(row, 3, minute, false, now + minute).allowed);

    // With backoff: reaching the limit locks for a window, then two, then four.
    row.reset();
    store::Millis expectedLock = minute;
    for (int round = 0; round < 3; ++round) {
        // With a limit of 2, the first two attempts pass and the third locks. The lock lasts 60 s,
        // then 120 s, then 240 s across the three rounds.
        QVERIFY(applyAttempt(row, 2, minute, true, now).allowed);
        QVERIFY(applyAttempt(row, 2, minute, true, now).allowed);
        refused = applyAttempt(row, 2, minute, true, now);
        QVERIFY(!refused.allowed);
        QCOMPARE(refused.retryAfterSeconds, std::int64_t(expectedLock / 1000));
        // Locked: even a first attempt is refused until the lock ends.
        QVERIFY(!applyAttempt(row, 2, minute, true, now + expectedLock - 1).allowed);
        // Moving to the exact end of the lock lets the next round start unlocked.
        now += expectedLock;
        expectedLock *= 2;
    }
    // A lock never exceeds a day, and a day without one forgets the earlier locks.
    for (int i = 0; i < 20; ++i) {
        // The doubling continues from 480 s. Since 60 s × 2^11 = 122880 s is more than a day, the
        // cap of 86400 s is reached well within these 20 rounds.
        applyAttempt(row, 2, minute, true, now);
        applyAttempt(row, 2, minute, true, now);
        refused = applyAttempt(row, 2, minute, true, now);
        QVERIFY(refused.retryAfterSeconds <= 24 * 3600);
        // The next round starts at the end of the current lock.
        now = row->lockedUntil;
    }
    // The last lock equals the one-day cap exactly.
    QCOMPARE(refused.retryAfterSeconds, std::int64_t(24 * 3600));
    // A full day with no lock has passed since the last one ended. So the third attempt locks
    // again for just one window, 60 s, as in the first round.
    now += AttemptRow::dayMillis;
    QVERIFY(applyAttempt(row, 2, minute, true, now).allowed);
    QVERIFY(applyAttempt(row, 2, minute, true, now).allowed);
    QCOMPARE(applyAttempt(row, 2, minute, true, now).retryAfterSeconds, std::int64_t(60));
}

// This builds a QCoreApplication, with no GUI, and runs the TestServerJson slots.
QTEST_GUILESS_MAIN(TestServerJson)
#include "tst_serverjson.moc"
