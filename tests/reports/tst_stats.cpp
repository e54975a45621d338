// The Reports tab's sums: the period and project filter, hours, earnings with and without overrides,
// project lines and the texts the tab shows; the view model's fields and overrides against a store
// loaded from the fake backend.
#include "reports/statsscreenmodel.h"
#include "reports/statssums.h"
#include "reportsfixture.h"
#include "worklogs/earnings.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using reports::workLog;

namespace {

// The period of the table: all of March 2026, local time.
Stats::Selection march(std::optional<QString> project = std::nullopt,
                       std::optional<double> rate = std::nullopt, std::optional<double> tax = std::nullopt) {
    // Start is 00:00:00 on the 1st and end 23:59:59 on the 31st, both turned into microseconds by
    // Stats::localMicros. The sums table shows the end is inclusive to the second: a log starting
    // at 23:59:59 on the 31st counts, and one starting at 00:00:00 on 1 April does not.
    Stats::Selection s;
    s.startMicros = Stats::localMicros(QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0)));
    s.endMicros = Stats::localMicros(QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)));
    s.project = std::move(project);
    s.rateOverride = rate;
    s.taxOverride = tax;
    return s;
}

// Copies the elements of a parsed JSON array into a vector, the form that Stats::PreparedLogs is
// built from in these tests.
std::vector<Json> toVector(const Json& array) {
    return std::vector<Json>(array.begin(), array.end());
}

// An invalid QVariant means no override. Any valid one becomes a number, so QVariant(0.0) yields
// an override of 0, which is not the same as having none.
std::optional<double> optionalNumber(const QVariant& v) {
    return v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

} // namespace

class TestStats : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the logs as JSON text, a project filter, optional rate and tax overrides, and
    // the expected hours, gross and tax. Net has no column because sums() checks it as gross minus
    // tax.
    void sums_data() {
        QTest::addColumn<QByteArray>("logs"); // JSON array
        QTest::addColumn<QString>("project"); // empty: all projects
        QTest::addColumn<QVariant>("rate");   // invalid: no override
        QTest::addColumn<QVariant>("tax");
        QTest::addColumn<double>("hours");
        QTest::addColumn<double>("gross");
        QTest::addColumn<double>("totalTax");

        // Serialises the logs into one JSON array text; sums() parses it back into a list.
        const auto rows = [](std::initializer_list<Json> logs) {
            return QByteArray::fromStdString(Json(logs).dump());
        };
        // 2 h at 25, 21 % tax.
        const auto twoHours = [](const char* start, const char* end) { return workLog("A", start, end); };

        // Logs are chosen by their start, not their span. The two that start inside March give 4 h
        // × 25 = 100 gross and 21 % of that, 21 tax. The one starting on 28 February and ending
        // inside March stays out.
        QTest::newRow("period ends inclusive to the second")
            << rows({twoHours("2026-03-31T23:59:59.000", "2026-04-01T01:59:59.000"),  // in
                     twoHours("2026-04-01T00:00:00.000", "2026-04-01T02:00:00.000"),  // out
                     twoHours("2026-03-01T00:00:00.000", "2026-03-01T02:00:00.000"),  // in
                     twoHours("2026-02-28T23:59:59.000", "2026-03-01T01:59:59.000"),  // out
                     twoHours("2026-02-28T23:00:00.000", "2026-03-01T01:00:00.000")}) // ends inside: out
            << QString() << QVariant() << QVariant() << 4.0 << 100.0 << 21.0;
        // A start half a second before 1 March 00:00:00 is still counted: 2 h × 25 = 50 gross, 21
        // % of that is 10.5 tax.
        QTest::newRow("fraction of a second before the start still counts")
            << rows({twoHours("2026-02-28T23:59:59.500", "2026-03-01T01:59:59.500")}) << QString()
            << QVariant() << QVariant() << 2.0 << 50.0 << 10.5;
        // With the 30-minute break paid, the full 8 h stay worked: 8 h × 10 = 80, and tax 0 gives
        // 0.
        QTest::newRow("paid break counts as worked")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T17:00:00.000", 10, 0, 30, true)})
            << QString() << QVariant() << QVariant() << 8.0 << 80.0 << 0.0;
        // With the break unpaid: 8 h − 0.5 h = 7.5 h, and 7.5 × 10 = 75.
        QTest::newRow("unpaid break is taken off")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T17:00:00.000", 10, 0, 30, false)})
            << QString() << QVariant() << QVariant() << 7.5 << 75.0 << 0.0;
        // The log is built with a break and then its include_break key is removed, so the expected
        // figures match the unpaid case.
        Json noFlag = workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T17:00:00.000", 10, 0, 30);
        noFlag.erase("include_break");
        QTest::newRow("break flag absent means unpaid")
            << rows({noFlag}) << QString() << QVariant() << QVariant() << 7.5 << 75.0 << 0.0;
        // Seconds are dropped from the span: 09:00:00 to 09:59:59 gives 59/60 h, and 59/60 × 60 =
        // 59 gross.
        QTest::newRow("59 minutes 59 seconds count 59 minutes")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T09:59:59.000", 60, 0)}) << QString()
            << QVariant() << QVariant() << 59.0 / 60.0 << 59.0 << 0.0;
        // The flat log earns 200 for its one hour, and the hourly log earns 2 h × 25 = 50. That
        // makes 3 h and 250 gross. The 10 % tax applies to the flat amount too: 25.
        QTest::newRow("flat rate whatever the hours")
            << rows(
                   {workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T10:00:00.000", 25, 10, 0, false, 200),
                    workLog("A", "2026-03-03T09:00:00.000", "2026-03-03T11:00:00.000", 25, 10)})
            << QString() << QVariant() << QVariant() << 3.0 << 250.0 << 25.0;
        // The override only reprices the hourly log: 200 flat + 2 h × 50 = 300 gross, and 10 % of
        // that is 30 tax.
        QTest::newRow("rate override skips the flat rate")
            << rows(
                   {workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T10:00:00.000", 25, 10, 0, false, 200),
                    workLog("A", "2026-03-03T09:00:00.000", "2026-03-03T11:00:00.000", 25, 10)})
            << QString() << QVariant(50.0) << QVariant() << 3.0 << 300.0 << 30.0;
        // Each log is taxed at its own percent: 100 × 21 % + 100 × 10 % = 21 + 10 = 31.
        QTest::newRow("each log's own tax")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T11:00:00.000", 50, 21),
                     workLog("B", "2026-03-03T09:00:00.000", "2026-03-03T11:00:00.000", 50, 10)})
            << QString() << QVariant() << QVariant() << 4.0 << 200.0 << 31.0;
        // An override of 0 is a real override: total tax is 0 although the logs carry 21 and 10.
        QTest::newRow("tax override 0")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T11:00:00.000", 50, 21),
                     workLog("B", "2026-03-03T09:00:00.000", "2026-03-03T11:00:00.000", 50, 10)})
            << QString() << QVariant() << QVariant(0.0) << 4.0 << 200.0 << 0.0;
        // Only the exact name "Alpha" matches: its 2 h at 25 give 50 and 10.5 tax. The 3 h "alpha"
        // log is left out.
        QTest::newRow("project is case-sensitive")
            << rows({workLog("Alpha", "2026-03-02T09:00:00.000", "2026-03-02T11:00:00.000"),
                     workLog("alpha", "2026-03-03T09:00:00.000", "2026-03-03T12:00:00.000")})
            << QStringLiteral("Alpha") << QVariant() << QVariant() << 2.0 << 50.0 << 10.5;
        // A filter naming no project gives zero sums rather than an error.
        QTest::newRow("project no record has")
            << rows({workLog("Alpha", "2026-03-02T09:00:00.000", "2026-03-02T11:00:00.000")})
            << QStringLiteral("Gone") << QVariant() << QVariant() << 0.0 << 0.0 << 0.0;
        // A log in May is outside the March selection, so every sum is 0.
        QTest::newRow("no log in the period")
            << rows({workLog("A", "2026-05-02T09:00:00.000", "2026-05-02T11:00:00.000")}) << QString()
            << QVariant() << QVariant() << 0.0 << 0.0 << 0.0;
        // A Z suffix and a +00:00 offset are both parsed as instants. Noon on 15 March stays
        // inside March whatever the local offset, so 2 h × 25 = 50 and 10.5 tax.
        QTest::newRow("UTC text read as an instant")
            << rows({workLog("A", "2026-03-15T12:00:00Z", "2026-03-15T14:00:00+00:00")}) << QString()
            << QVariant() << QVariant() << 2.0 << 50.0 << 10.5;
        // Decided here: undefined hours count 0, a missing rate or tax counts 0, an unreadable start
        // is in no period.
        Json noRate = workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T11:00:00.000");
        // Without hourly_rate and saved_tax this log still adds its 2 h but earns nothing.
        noRate.erase("hourly_rate");
        noRate.erase("saved_tax");
        // Three cases meet here. The unreadable end adds 0 h. The log without rate or tax adds 2 h
        // and 0 money. The unreadable start "soon" puts its flat 100 in no period. Totals: 2 h and
        // 0 gross.
        QTest::newRow("odd records") << rows({workLog("A", "2026-03-02T09:00:00.000", "later"), noRate,
                                              workLog("A", "soon", "2026-03-02T11:00:00.000", 25, 21, 0,
                                                      false, 100)})
                                     << QString() << QVariant() << QVariant() << 2.0 << 0.0 << 0.0;
        // A 60-minute unpaid break on a 30-minute span makes the hours negative, 0.5 − 1 = −0.5 h,
        // and the money follows: −0.5 × 10 = −5.
        QTest::newRow("unpaid break longer than the span")
            << rows({workLog("A", "2026-03-02T09:00:00.000", "2026-03-02T09:30:00.000", 10, 0, 60)})
            << QString() << QVariant() << QVariant() << -0.5 << -5.0 << 0.0;
    }

    // Each sum over the prepared list, and the same sums through the shared per-log rules.
    void sums() {
        QFETCH(QByteArray, logs);
        QFETCH(QString, project);
        QFETCH(QVariant, rate);
        QFETCH(QVariant, tax);
        QFETCH(double, hours);
        QFETCH(double, gross);
        QFETCH(double, totalTax);

        // The row's JSON text is parsed back into the list that both PreparedLogs and the per-log
        // check below index into.
        const std::vector<Json> list = toVector(Json::parse(logs.toStdString()));
        const Stats::PreparedLogs prepared(list);
        // An empty project column means no project filter.
        const auto selection = march(project.isEmpty() ? std::nullopt : std::optional<QString>(project),
                                     optionalNumber(rate), optionalNumber(tax));
        const Stats::Sums sums = Stats::sum(prepared, selection);
        QCOMPARE(sums.totalHours, hours);
        QCOMPARE(sums.gross, gross);
        QCOMPARE(sums.totalTax, totalTax);
        // Net is checked as gross minus tax in every row, which is why the table has no net
        // column.
        QCOMPARE(sums.net, gross - totalTax);

        // A second pass recomputes gross and tax log by log with WorkLog::earnings and
        // WorkLog::taxAmount over the positions selectedPositions returns. Stats::sum must
        // therefore agree with those per-log rules, overrides included. QCOMPARE on doubles
        // compares fuzzily, so the summing order may differ.
        double sharedGross = 0, sharedTax = 0;
        for (const std::size_t i : Stats::selectedPositions(prepared, selection)) {
            sharedGross += WorkLog::earnings(list[i], selection.rateOverride);
            sharedTax += WorkLog::taxAmount(list[i], selection.rateOverride, selection.taxOverride);
        }
        QCOMPARE(sums.gross, sharedGross);
        QCOMPARE(sums.totalTax, sharedTax);
    }

    void projectLines() {
        // Beta 1 h at 20 and 7.5 %, Alpha 2 h at 20 and 21 %, Beta 3 h at 20 and 50 %, Old in
        // January, and alpha 1 h at 10 and 0 %.
        const std::vector<Json> list{
            workLog("Beta", "2026-03-02T09:00:00.000", "2026-03-02T10:00:00.000", 20, 7.5),
            workLog("Alpha", "2026-03-03T09:00:00.000", "2026-03-03T11:00:00.000", 20, 21),
            workLog("Beta", "2026-03-04T09:00:00.000", "2026-03-04T12:00:00.000", 20, 50), // not the first
            workLog("Old", "2026-01-04T09:00:00.000", "2026-01-04T12:00:00.000"),
            workLog("alpha", "2026-03-05T09:00:00.000", "2026-03-05T10:00:00.000", 10, 0),
        };
        const Stats::PreparedLogs prepared(list);
        // Names from the whole list, in order of first appearance.
        QCOMPARE(prepared.projectNames(),
                 (std::vector<QString>{QStringLiteral("Beta"), QStringLiteral("Alpha"), QStringLiteral("Old"),
                                       QStringLiteral("alpha")}));

        // The tax override changes the totals but not the lines; the rate override changes both.
        const Stats::Sums sums = Stats::sum(prepared, march(std::nullopt, 30.0, 0.0));
        // With the tax override at 0, the total tax is 0 even though each line below still shows
        // and deducts its own tax.
        QCOMPARE(sums.totalTax, 0.0);
        QCOMPARE(sums.lines.size(), std::size_t(3)); // "Old" has no log in the period
        // A line's project is an index into projectNames(), not a name: 0 is "Beta".
        QCOMPARE(sums.lines[0].project, 0);
        // Beta has 1 h + 3 h = 4 h, priced at the 30 override: 4 × 30 = 120.
        QCOMPARE(sums.lines[0].hours, 4.0);
        QCOMPARE(sums.lines[0].gross, 120.0);
        // The line's tax comes from Beta's first log, 7.5. It is neither the 50 of its second log
        // nor the 0 override.
        QCOMPARE(sums.lines[0].taxPercent, 7.5);
        // The line net uses that 7.5 %: 120 − 9 = 111.
        QCOMPARE(sums.lines[0].net, 111.0);
        QCOMPARE(sums.lines[1].project, 1);
        // Alpha earns 2 h × 30 = 60, less 21 % of it.
        QCOMPARE(sums.lines[1].net, 60.0 - 21.0 * 60.0 / 100.0);
        // Index 3 is the lower-case "alpha", a separate line. "Old", at index 2, has no line.
        QCOMPARE(sums.lines[2].project, 3);

        // With a project chosen only its line remains.
        const Stats::Sums beta = Stats::sum(prepared, march(QStringLiteral("Beta")));
        // The filtered line keeps the index it has in the whole name list, 0, not a position
        // within the filtered result.
        QCOMPARE(beta.lines.size(), std::size_t(1));
        QCOMPARE(beta.lines[0].project, 0);
        // Positions point into the original list, in list order: the Beta logs are entries 0 and
        // 2.
        QCOMPARE(Stats::selectedPositions(prepared, march(QStringLiteral("Beta"))),
                 (std::vector<std::size_t>{0, 2}));
    }

    // Amounts print with exactly two decimals and no thousands grouping. A value that is zero or
    // rounds to zero prints without a minus sign.
    void amountText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << 96.5 << QStringLiteral("96.50");
        QTest::newRow("rounded") << 134.3 << QStringLiteral("134.30");
        QTest::newRow("no grouping") << 1234567.891 << QStringLiteral("1234567.89");
        QTest::newRow("negative") << -12.346 << QStringLiteral("-12.35");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0.00");
        QTest::newRow("tiny negative") << -0.001 << QStringLiteral("0.00");
    }
    void amountText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Stats::amountText(value), text);
    }

    // The view model over a loaded store: texts, overrides from the fields, reset state.
    void modelTextsAndOverrides() {
        // Yesterday's Alpha log runs 8.5 h less a 30-minute break, at 20 and 21 %. Beta is a flat
        // 100 at 7.5 %. The Alpha log from 40 days ago falls outside the opening period.
        const Json logs = Json::array({
            workLog("Alpha", reports::dayTime(-1, "09:00:00"), reports::dayTime(-1, "17:30:00"), 20, 21, 30),
            workLog("Beta", reports::dayTime(-2, "08:00:00"), reports::dayTime(-2, "10:00:00"), 10, 7.5, 0,
                    false, 100),
            workLog("Alpha", reports::dayTime(-40, "08:00:00"), reports::dayTime(-40, "10:00:00")),
        });
        // The fixture supplies a signed-in store already holding these logs, which the model reads
        // once it is given the store.
        reports::SignedInStore service(logs);
        StatsScreenModel model;
        model.setStore(service.store.get());

        // Opening state.
        const QDateTime now = QDateTime::currentDateTime();
        // The opening period starts 30 days before now (30 × 86400 = 2592000 s), with 5 s of slack
        // for the time the test takes.
        QVERIFY(qAbs(model.periodStart().secsTo(now) - 2592000) <= 5);
        QCOMPARE(model.periodEnd(), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
        QCOMPARE(model.rateText(), QString());
        QCOMPARE(model.taxText(), QString());
        QCOMPARE(model.calcTaxText(), QStringLiteral("21"));
        // The choices start with "All", then the project names in order of first appearance.
        QCOMPARE(model.projectLabel(), QStringLiteral("All"));
        QCOMPARE(model.projectChoices(),
                 (QStringList{QStringLiteral("All"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));

        // 8 h × 20 = 160 at 21 %; flat 100 at 7.5 %.
        QCOMPARE(model.totalText(), QStringLiteral("10:00 TOTAL H:M"));
        // Alpha 160 − 33.60 = 126.40, plus Beta 100 − 7.50 = 92.50, makes 218.90. The hours are 8
        // + 2 = 10:00.
        QCOMPARE(model.netText(), QStringLiteral("NET: €218.90"));
        QCOMPARE(model.rows()->rowCount(), 2);
        // Reads one role of one row as text.
        const auto row = [&](int i, int role) {
            return model.rows()->data(model.rows()->index(i), role).toString();
        };
        QCOMPARE(row(0, StatsProjectRows::TitleRole), QStringLiteral("Alpha (TOTAL)"));
        // Hours show as HH:MM, and the tax shows with one decimal.
        QCOMPARE(row(0, StatsProjectRows::SubtitleRole), QStringLiteral("08:00 hours | Tax 21.0%"));
        QCOMPARE(row(0, StatsProjectRows::AmountRole), QStringLiteral("€126.40"));
        QCOMPARE(row(1, StatsProjectRows::SubtitleRole), QStringLiteral("02:00 hours | Tax 7.5%"));
        QCOMPARE(row(1, StatsProjectRows::AmountRole), QStringLiteral("€92.50"));

        // Rate typed: Alpha 8 h × 50; the flat log keeps 100.
        model.editRate(QStringLiteral("50"));
        QCOMPARE(model.rateOverride(), std::optional<double>(50.0));
        // Alpha 8 × 50 = 400 − 84 = 316, and Beta stays at 92.50, so 408.50.
        QCOMPARE(model.netText(), QStringLiteral("NET: €408.50"));
        QCOMPARE(row(0, StatsProjectRows::AmountRole), QStringLiteral("€316.00"));
        // A decimal comma is no number on this tab.
        model.editRate(QStringLiteral("12,5"));
        // An unparsable rate is an override of 0, not no override. Alpha earns nothing, leaving
        // only Beta's flat 92.50.
        QCOMPARE(model.rateOverride(), std::optional<double>(0.0));
        QCOMPARE(model.netText(), QStringLiteral("NET: €92.50"));
        // Emptied: each log's own rate again, although the mark stays.
        model.editRate(QString());
        // An empty field removes the override, yet rateEdited stays true.
        QVERIFY(model.rateEdited());
        QCOMPARE(model.rateOverride(), std::nullopt);
        QCOMPARE(model.netText(), QStringLiteral("NET: €218.90"));

        // Tax 0: no tax on the total, the lines keep their first log's tax.
        model.editTax(QStringLiteral("0"));
        // Tax 0 on the total gives 160 + 100 = 260. The Alpha row still deducts its log's 21 % and
        // stays at 126.40.
        QCOMPARE(model.netText(), QStringLiteral("NET: €260.00"));
        QCOMPARE(row(0, StatsProjectRows::AmountRole), QStringLiteral("€126.40"));
        model.editTax(QStringLiteral("abc"));
        // Unparsable tax text works like unparsable rate text: an override of 0.
        QCOMPARE(model.taxOverride(), std::optional<double>(0.0));
        model.editTax(QString());
        QCOMPARE(model.taxOverride(), std::nullopt);
        QCOMPARE(model.netText(), QStringLiteral("NET: €218.90"));

        // A period picked in the calendar: first day 00:00:00 to last day 23:59:59.
        const QDate first = QDate::currentDate().addDays(-45), last = QDate::currentDate().addDays(-39);
        model.setPeriod(first, last);
        QCOMPARE(model.periodStart(), QDateTime(first, QTime(0, 0)));
        QCOMPARE(model.periodEnd(), QDateTime(last, QTime(23, 59, 59)));
        QCOMPARE(model.totalText(), QStringLiteral("02:00 TOTAL H:M"));
        QCOMPARE(model.rows()->rowCount(), 1);
        // Beta stays in the drop-down although it has no log in this period.
        QCOMPARE(model.projectChoices().size(), 3);
    }

    // Alpha 2 h and 1 h inside the opening period, Beta 1 h inside it, and one Alpha log from 60
    // days ago outside it.
    void reportSelectionCarriesTheTabsFigures() {
        const Json logs = Json::array({
            workLog("Alpha", reports::dayTime(-1, "09:00:00"), reports::dayTime(-1, "11:00:00"), 20, 21),
            workLog("Beta", reports::dayTime(-2, "09:00:00"), reports::dayTime(-2, "10:00:00"), 10, 10),
            workLog("Alpha", reports::dayTime(-3, "09:00:00"), reports::dayTime(-3, "10:00:00"), 20, 21),
            workLog("Alpha", reports::dayTime(-60, "09:00:00"), reports::dayTime(-60, "10:00:00"), 20, 21),
        });
        reports::SignedInStore service(logs);
        StatsScreenModel model;
        model.setStore(service.store.get());

        // With "All" chosen, the selection holds the three logs in the period and no overrides.
        ReportSelection all = model.reportSelection();
        QCOMPARE(all.title, QStringLiteral("Work Report"));
        QCOMPARE(all.logs.size(), std::size_t(3));
        QCOMPARE(all.logs[1], logs[1]); // the records unchanged, in store order
        QCOMPARE(all.rateOverride, std::nullopt);
        QCOMPARE(all.taxOverride, std::nullopt);
        QCOMPARE(all.currencySymbol, QStringLiteral("€"));

        // Index 1 is "Alpha" because "All" is index 0.
        model.chooseProject(1); // Alpha: fills 20.0 and 21.0, the tax override is in force
        model.editRate(QStringLiteral("30"));
        const ReportSelection alpha = model.reportSelection();
        QCOMPARE(alpha.title, QStringLiteral("Alpha"));
        QCOMPARE(alpha.logs.size(), std::size_t(2));
        QCOMPARE(alpha.logs[0], logs[0]);
        QCOMPARE(alpha.logs[1], logs[2]);
        // The typed rate replaces the filled 20, while the filled 21 stays as the tax override.
        QCOMPARE(alpha.rateOverride, std::optional<double>(30.0));
        QCOMPARE(alpha.taxOverride, std::optional<double>(21.0));
        // Alpha has 2 h + 1 h = 3 h, and 3 × 30 = 90 gross.
        QCOMPARE(alpha.totalHours, 3.0);
        QCOMPARE(alpha.gross, 90.0);
        QCOMPARE(alpha.totalTax, 90.0 * 21.0 / 100.0);
        QCOMPARE(alpha.net, alpha.gross - alpha.totalTax);
    }

    // A new list from the store is read again; the profile's currency symbol shows at once.
    void followsStoreAndSettings() {
        // One log of 1 h at 10 with no tax gives €10.00.
        reports::SignedInStore service(Json::array(
            {workLog("Alpha", reports::dayTime(-1, "09:00:00"), reports::dayTime(-1, "10:00:00"), 10, 0)}));
        // The profile controller shares the store's api, so both reach the same fake backend.
        ProfileController profile(service.api);
        StatsScreenModel model;
        model.setStore(service.store.get());
        model.setProfile(&profile);
        QCOMPARE(model.netText(), QStringLiteral("NET: €10.00"));

        // New default answers replace the list with one Gamma log of 3 h × 10 = 30 and set the
        // profile currency to CAD.
        service.backend.setDefault(
            "GET", reports::workLogsPath,
            FakeAnswer::json(Json::array({workLog("Gamma", reports::dayTime(-1, "09:00:00"),
                                                  reports::dayTime(-1, "12:00:00"), 10, 0)})));
        service.backend.setDefault("GET", QStringLiteral("/profiles/me"),
                                   FakeAnswer::json({{"currency", "CAD"}}));
        // The spy is attached before the refresh so it counts every view change that follows.
        QSignalSpy view(&model, &StatsScreenModel::viewChanged);
        service.store->refresh();
        // Refresh answers asynchronously, hence QTRY. Alpha drops out of the choices once the new
        // list arrives.
        QTRY_COMPARE(model.netText(), QStringLiteral("NET: €30.00"));
        QCOMPARE(model.projectChoices(), (QStringList{QStringLiteral("All"), QStringLiteral("Gamma")}));
        QCOMPARE(model.rows()->data(model.rows()->index(0), StatsProjectRows::AmountRole).toString(),
                 QStringLiteral("€30.00"));

        profile.loadProfile();
        // The currency text from the profile replaces the € symbol in every text the tab shows.
        QTRY_COMPARE(model.netText(), QStringLiteral("NET: CAD30.00"));
        QCOMPARE(model.rateLabel(), QStringLiteral("CAD/h"));
        QCOMPARE(model.calcRateLabel(), QStringLiteral("Rate CAD/h"));
        QVERIFY(view.count() >= 3); // loading start, new list, settings
    }

    // Sign-out deletes the store: nothing of the old list stays on show.
    void storeGoneLeavesNothing() {
        // The store is held by unique_ptr so the test can delete it while the model still points
        // at it.
        auto service = std::make_unique<reports::SignedInStore>(Json::array(
            {workLog("Alpha", reports::dayTime(-1, "09:00:00"), reports::dayTime(-1, "10:00:00"), 10, 0)}));
        StatsScreenModel model;
        model.setStore(service->store.get());
        QCOMPARE(model.rows()->rowCount(), 1);
        // The model is not told again. It must notice the deletion by itself and show empty rows,
        // a 0 net and no report logs.
        service->store->dispose();
        service->store.reset();
        QCOMPARE(model.rows()->rowCount(), 0);
        QCOMPARE(model.netText(), QStringLiteral("NET: €0.00"));
        QCOMPARE(model.reportSelection().logs.size(), std::size_t(0));
        service->store = std::make_unique<WorkLogsController>(service->api); // for the destructor
    }
};

// This test uses no window or QML, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
