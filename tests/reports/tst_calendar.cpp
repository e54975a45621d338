// The calendar range dialog: week numbers, the month grid and its row omission, the tap rules,
// month and year navigation, and the dialog on the real QML picking a range across months. Runs in
// the Europe/Berlin zone so that the months with a daylight-saving change are real ones.
#include "fakebackend.h"
#include "qmlharness.h"
#include "reports/calendarmodel.h"
#include "reports/statsscreenmodel.h"
#include "uitest.h"
#include "worklogs/tarvenutils.h"

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

// The week, grid and tap tests use CalendarModel and TarvenUtils directly. pickRangeAcrossMonths
// drives the dialog through the real QML screen against an empty fake backend.
class TestCalendar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initQmlTesting(); }

    // The rows show the rule. Weeks run Monday to Sunday. The year's first week is 1 when 1
    // January falls Monday to Thursday (Thu 1 Jan 2026 and Sun 4 Jan 2026 are week 1, Mon 5 Jan is
    // week 2). Otherwise the days before the first Monday are week 0 (Fri 1 Jan 2027, Sun 3 Jan
    // 2021). At the end of a year the count goes on, so Mon 31 Dec 2029 is 53, not a new week 1.
    void weekNumber_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("week");
        QTest::newRow("Thu 31 Dec 2026") << QDate(2026, 12, 31) << 53;
        QTest::newRow("Mon 31 Dec 2029") << QDate(2029, 12, 31) << 53;
        QTest::newRow("Tue 31 Dec 2024, leap year") << QDate(2024, 12, 31) << 53;
        QTest::newRow("Fri 1 Jan 2027") << QDate(2027, 1, 1) << 0;
        QTest::newRow("Sun 1 Jan 2023") << QDate(2023, 1, 1) << 0;
        QTest::newRow("Sun 2 Jan 2022") << QDate(2022, 1, 2) << 0;
        QTest::newRow("Sun 3 Jan 2021") << QDate(2021, 1, 3) << 0;
        QTest::newRow("Sun 4 Jan 2026") << QDate(2026, 1, 4) << 1;
        QTest::newRow("Mon 5 Jan 2026") << QDate(2026, 1, 5) << 2;
        QTest::newRow("Sun 13 Dec 2026") << QDate(2026, 12, 13) << 50;
        QTest::newRow("Thu 1 Jan 2026") << QDate(2026, 1, 1) << 1;
    }
    void weekNumber() {
        QFETCH(QDate, date);
        QFETCH(int, week);
        QCOMPARE(TarvenUtils::weekNumber(date), week);
    }

    // Grids begin on a Sunday and normally hold six rows. February 2026 has 28 days starting on a
    // Sunday and fills exactly four rows, so it shows five: one row of March after it. February
    // 2032 has 29 days and keeps six rows. January 2026 starts on a Thursday, so its first row
    // begins on 28 December 2025.
    void grid_data() {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QDate>("firstRow");
        QTest::addColumn<QDate>("lastRow");
        QTest::newRow("February 2026, 28 days from a Sunday")
            << QDate(2026, 2, 14) << 5 << QDate(2026, 2, 1) << QDate(2026, 3, 1);
        QTest::newRow("March 2026 from a Sunday")
            << QDate(2026, 3, 1) << 6 << QDate(2026, 3, 1) << QDate(2026, 4, 5);
        QTest::newRow("January 2026 from a Thursday")
            << QDate(2026, 1, 31) << 6 << QDate(2025, 12, 28) << QDate(2026, 2, 1);
        QTest::newRow("October 2026 from a Thursday, clocks go back")
            << QDate(2026, 10, 25) << 6 << QDate(2026, 9, 27) << QDate(2026, 11, 1);
        QTest::newRow("February 2032, 29 days from a Sunday")
            << QDate(2032, 2, 1) << 6 << QDate(2032, 2, 1) << QDate(2032, 3, 7);
    }
    // Each month argument is any day of the month; the first row still begins on the Sunday before
    // or on the 1st.
    void grid() {
        QFETCH(QDate, month);
        QFETCH(int, rows);
        QFETCH(QDate, firstRow);
        QFETCH(QDate, lastRow);
        const auto starts = CalendarModel::rowStarts(month);
        QCOMPARE(int(starts.size()), rows);
        QCOMPARE(starts.front(), firstRow);
        QCOMPARE(starts.back(), lastRow);
        QCOMPARE(starts.front().dayOfWeek(), 7);

        // The model's cells: every day once, in order, a week per row, across a daylight-saving change.
        CalendarModel model;
        model.reset(month);
        const QVariantList rowList = model.rows();
        QCOMPARE(rowList.size(), rows);
        QDate expected = firstRow;
        for (const QVariant& row : rowList) {
            const QVariantMap map = row.toMap();
            // A row's week is that of its first cell, a Sunday. So the row from Sun 28 Dec 2025
            // carries that Sunday's number, not the number of the January days in it.
            QCOMPARE(map.value(QStringLiteral("week")).toInt(), TarvenUtils::weekNumber(expected));
            const QVariantList cells = map.value(QStringLiteral("cells")).toList();
            QCOMPARE(cells.size(), 7);
            for (const QVariant& cell : cells) {
                const QVariantMap c = cell.toMap();
                QCOMPARE(c.value(QStringLiteral("date")).toString(), expected.toString(Qt::ISODate));
                QCOMPARE(c.value(QStringLiteral("day")).toInt(), expected.day());
                QCOMPARE(c.value(QStringLiteral("inMonth")).toBool(), expected.month() == month.month());
                expected = expected.addDays(1);
            }
        }
    }

    // Taps as day numbers of March 2026; 0 stands for nothing picked.
    void taps_data() {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("nothing") << QList<int>{} << 0 << 0;
        QTest::newRow("start only") << QList<int>{15} << 15 << 0;
        QTest::newRow("earlier day moves the start") << QList<int>{15, 10} << 10 << 0;
        QTest::newRow("then a later day ends it") << QList<int>{15, 10, 12} << 10 << 12;
        QTest::newRow("same day twice: one-day range") << QList<int>{15, 15} << 15 << 15;
        QTest::newRow("third tap starts anew") << QList<int>{3, 9, 20} << 20 << 0;
        QTest::newRow("third tap before the old range") << QList<int>{10, 20, 2} << 2 << 0;
    }
    void taps() {
        QFETCH(QList<int>, days);
        QFETCH(int, start);
        QFETCH(int, end);
        CalendarModel model;
        model.reset(QDate(2026, 3, 1));
        for (const int day : days)
            model.tapDay(QDate(2026, 3, day));
        // 0 in the table maps to std::nullopt.
        QCOMPARE(model.rangeStart(), start ? std::optional<QDate>(QDate(2026, 3, start)) : std::nullopt);
        QCOMPARE(model.rangeEnd(), end ? std::optional<QDate>(QDate(2026, 3, end)) : std::nullopt);
        QCOMPARE(model.canSelect(), start && end);
    }

    // The range goes from 28 February to 3 March. 28 February is not shown in March's grid, yet 1
    // and 2 March count as inside the range.
    void cellLooks() {
        CalendarModel model;
        model.reset(QDate(2026, 3, 10));
        model.tapDay(QDate(2026, 2, 28)); // a day of the previous month shown in the grid
        model.tapDay(QDate(2026, 3, 3));
        QMap<QString, QVariantMap> cells;
        for (const QVariant& row : model.rows())
            for (const QVariant& cell : row.toMap().value(QStringLiteral("cells")).toList())
                cells.insert(cell.toMap().value(QStringLiteral("date")).toString(), cell.toMap());
        // March 2026 starts on a Sunday, so 28 February is not in its grid; 4 April is.
        QVERIFY(!cells.contains(QStringLiteral("2026-02-28")));
        QVERIFY(cells.value(QStringLiteral("2026-03-03")).value(QStringLiteral("isEnd")).toBool());
        QVERIFY(cells.value(QStringLiteral("2026-03-01")).value(QStringLiteral("inRange")).toBool());
        QVERIFY(cells.value(QStringLiteral("2026-03-02")).value(QStringLiteral("inRange")).toBool());
        // Range ends are flagged isEnd, not inRange, so 3 March is not inRange; 4 March lies after
        // the range.
        QVERIFY(!cells.value(QStringLiteral("2026-03-03")).value(QStringLiteral("inRange")).toBool());
        QVERIFY(!cells.value(QStringLiteral("2026-03-04")).value(QStringLiteral("inRange")).toBool());
        QVERIFY(!cells.value(QStringLiteral("2026-04-04")).value(QStringLiteral("inMonth")).toBool());
        QCOMPARE(cells.value(QStringLiteral("2026-03-04")).value(QStringLiteral("name")).toString(),
                 QStringLiteral("March 4, 2026"));
        // After moving back, 28 February is in the grid and carries isEnd as the start.
        model.previousMonth();
        // In February's grid the start is an end like any other.
        bool found = false;
        for (const QVariant& row : model.rows())
            for (const QVariant& cell : row.toMap().value(QStringLiteral("cells")).toList())
                if (cell.toMap().value(QStringLiteral("date")).toString() == QStringLiteral("2026-02-28")) {
                    found = true;
                    QVERIFY(cell.toMap().value(QStringLiteral("isEnd")).toBool());
                }
        QVERIFY(found);
    }

    // The default locale is set to German, yet the titles expected are English in capitals. The
    // previous default is put back at the end.
    void navigation() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        CalendarModel model;
        model.reset(QDate(2026, 1, 31));
        QCOMPARE(model.title(), QStringLiteral("JANUARY 2026"));
        model.tapDay(QDate(2026, 1, 20));
        model.previousMonth();
        QCOMPARE(model.title(), QStringLiteral("DECEMBER 2025"));
        // shownMonth is always the first of the shown month, even after a reset on the 31st.
        QCOMPARE(model.shownMonth(), QDate(2025, 12, 1));
        model.nextMonth();
        model.nextMonth();
        model.nextMonth(); // from 31 January: the first of each month, so no day is skipped
        QCOMPARE(model.title(), QStringLiteral("MARCH 2026"));
        // Choosing a year keeps the shown month.
        model.chooseYear(2029);
        QCOMPARE(model.title(), QStringLiteral("MARCH 2029"));
        QCOMPARE(model.shownMonth(), QDate(2029, 3, 1));
        // Navigation keeps the picked start: the range can end in another month.
        QCOMPARE(model.rangeStart(), std::optional<QDate>(QDate(2026, 1, 20)));
        // A tap in March 2029 ends the range begun on 20 January 2026.
        model.tapDay(QDate(2029, 3, 2));
        QVERIFY(model.canSelect());
        // After reset the range is empty, so canSelect is false after the month change that
        // follows.
        model.reset(QDate(2026, 12, 31));
        QCOMPARE(model.title(), QStringLiteral("DECEMBER 2026"));
        model.nextMonth();
        QCOMPARE(model.title(), QStringLiteral("JANUARY 2027"));
        QVERIFY(!model.canSelect());
        // The years offered are the ten from 2020 to 2029.
        QCOMPARE(model.years().size(), 10);
        QCOMPARE(model.years().first().toInt(), 2020);
        QCOMPARE(model.years().last().toInt(), 2029);
        QLocale::setDefault(before);
    }

    // The dialog on the real QML: start in this month, end in the next, SELECT sets the tab's period
    // from the first day 00:00:00 to the last day 23:59:59; CANCEL keeps the period.
    void pickRangeAcrossMonths() {
        FakeBackend backend;
        backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(Json::array()));
        QmlHarness harness(backend.baseUrl());
        QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
        QQuickWindow* window = harness.loadScreen(QStringLiteral("StatsScreen.qml"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* stats = harness.find<StatsScreenModel>(QStringLiteral("statsModel"));
        QVERIFY(stats);
        // Waits until the content is shown before reading the period that applies before any pick.
        QTRY_VERIFY(ui::findItem(window, QStringLiteral("statsContent"))->isVisible());
        const QDateTime periodStart = stats->periodStart();

        const auto cell = [window](const QDate& day) -> QQuickItem* {
            for (QQuickItem* item : ui::findItems(window, QStringLiteral("dayCell")))
                if (item->property("date").toString() == day.toString(Qt::ISODate) && item->isVisible())
                    return item;
            return nullptr;
        };
        auto* dialog = harness.find<QObject>(QStringLiteral("calendarDialog"));
        QVERIFY(dialog);
        // Clicks the button and waits up to 5 s for the dialog to report opened; it fails if
        // either step fails.
        const auto openDialog = [&] {
            return harness.click(QStringLiteral("calendarButton")) &&
                   QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 5000);
        };

        QVERIFY(openDialog());
        const QDate today = QDate::currentDate();
        auto* title = ui::findItem(window, QStringLiteral("monthTitleButton"));
        QCOMPARE(title->property("text").toString(), CalendarModel::monthTitle(today));
        QCOMPARE(ui::accessibleName(title), CalendarModel::monthTitle(today));
        auto* select = ui::findItem(window, QStringLiteral("calendarSelectButton"));
        // SELECT stays disabled until both ends are picked.
        QVERIFY(!select->isEnabled());

        // For today in March 2026, first is 12 March and last (1 April + 8 days) is 9 April.
        const QDate first(today.year(), today.month(), 12);
        QVERIFY(cell(first));
        ui::click(cell(first));
        QVERIFY(!select->isEnabled());
        QVERIFY(harness.click(QStringLiteral("nextMonthButton")));
        QTRY_COMPARE(title->property("text").toString(), CalendarModel::monthTitle(today.addMonths(1)));
        const QDate last = QDate(today.year(), today.month(), 1).addMonths(1).addDays(8);
        QVERIFY(cell(last));
        // A day cell's accessible name is only its day number.
        QCOMPARE(ui::accessibleName(cell(last)), QString::number(last.day()));
        // A screen reader's press taps the day too.
        QVERIFY(ui::accessiblePress(cell(last)));
        QTRY_VERIFY(select->isEnabled());
        ui::click(select);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The period runs from 00:00 on the first day to 23:59:59 on the last day.
        QCOMPARE(stats->periodStart(), QDateTime(first, QTime(0, 0)));
        QCOMPARE(stats->periodEnd(), QDateTime(last, QTime(23, 59, 59)));

        // Opening again starts on the current month with nothing picked; CANCEL changes nothing.
        QVERIFY(openDialog());
        QCOMPARE(title->property("text").toString(), CalendarModel::monthTitle(today));
        QVERIFY(!select->isEnabled());
        QVERIFY(cell(QDate(today.year(), today.month(), 2)));
        ui::click(cell(QDate(today.year(), today.month(), 2)));
        QVERIFY(cell(QDate(today.year(), today.month(), 3)));
        ui::click(cell(QDate(today.year(), today.month(), 3)));
        QVERIFY(harness.click(QStringLiteral("calendarCancelButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(stats->periodStart(), QDateTime(first, QTime(0, 0)));
        // Besides staying on the picked range, the period must differ from the one in force before
        // SELECT, so the earlier compare cannot pass by chance.
        QVERIFY(stats->periodStart() != periodStart);

        // The "Year" dialog.
        QVERIFY(openDialog());
        ui::click(title);
        // The year picker is reached through the dialog's yearPicker property.
        QTRY_VERIFY(dialog->property("yearPicker").value<QObject*>()->property("opened").toBool());
        auto* year = ui::findItem(window, QStringLiteral("year2029"));
        QVERIFY(year);
        QCOMPARE(ui::accessibleName(year), QStringLiteral("2029"));
        ui::click(year);
        // Picking 2029 keeps today's month in the title.
        QTRY_COMPARE(title->property("text").toString(),
                     CalendarModel::monthTitle(QDate(2029, today.month(), 1)));
        QTRY_VERIFY(!dialog->property("yearPicker").value<QObject*>()->property("visible").toBool());
        QVERIFY(harness.warnings().isEmpty());
    }
};

// The test needs its own main so the zone can be set before anything computes local time.
int main(int argc, char** argv) {
    // A zone with daylight saving time (last Sundays of March and October).
    qputenv("TZ", "Europe/Berlin");
    // TZ is set and tzset() called before the application is built, so the C library's local-time
    // conversions use the Berlin zone.
    tzset();
    QApplication app(argc, argv);
    TestCalendar test;
    // Passing argc and argv lets the usual QTest options, such as running a single test function,
    // work.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calendar.moc"
