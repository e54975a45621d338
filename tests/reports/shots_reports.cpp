// Takes screenshots of the Reports tab with demo data, of the calendar dialog with a range across two
// months and of the quick calculator, for a person to look at. Not a test: run it under a real display
// or Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./shots_reports <output-dir>
#include "fakebackend.h"
#include "qmlharness.h"
#include "reports/calendarmodel.h"
#include "reportsfixture.h"
#include "uitest.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <cstdio>

using reports::dayTime;
using reports::workLog;

namespace {

// Demo logs of varied shapes: one that runs past midnight (22:00 on day -3 to 06:00 on day -2),
// times with odd seconds, a name too long for its row, a name with non-ASCII letters, a log with 0
// as its fourth argument and more arguments after it, and one 70 days back.
Json demoLogs() {
    return Json::array({
        workLog("Client portal", dayTime(-1, "08:00:00"), dayTime(-1, "16:30:00"), 25, 21, 30),
        workLog("Client portal", dayTime(-2, "17:00:00"), dayTime(-2, "19:15:00"), 25, 21),
        workLog("Night shift", dayTime(-3, "22:00:00"), dayTime(-2, "06:00:00"), 32.5, 21, 60, true),
        workLog("Research", dayTime(-4, "09:12:31"), dayTime(-4, "13:40:02"), 40, 15, 15),
        workLog("Support desk with a rather long project name that does not fit", dayTime(-5, "08:30:00"),
                dayTime(-5, "12:00:00"), 18, 7.5),
        workLog("Maintenance", dayTime(-6, "07:00:00"), dayTime(-6, "15:45:00"), 0, 21, 45, false, 200),
        workLog("Café Ñandú", dayTime(-8, "12:00:00"), dayTime(-8, "20:30:00"), 22, 10, 30),
        workLog("Archive", dayTime(-70, "09:00:00"), dayTime(-70, "17:00:00"), 20, 21),
    });
}

// Moves the pointer to the corner and waits 400 ms so hover effects and animations settle before
// the grab. Prints "wrote" or "FAILED" with the path and returns the result, so main can add it to
// its exit code.
bool save(QQuickWindow* window, const QString& dir, const char* name) {
    QTest::mouseMove(window, QPoint(1, 1)); // no hover highlight in the picture
    QTest::qWait(400);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = window->grabWindow().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Matches on the cell's ISO date text and returns only a visible cell, so a cell with the same
// date that is not shown is passed over. Returns nullptr when no visible cell matches.
QQuickItem* dayCell(QQuickWindow* window, const QDate& day) {
    for (QQuickItem* item : ui::findItems(window, QStringLiteral("dayCell")))
        if (item->property("date").toString() == day.toString(Qt::ISODate) && item->isVisible())
            return item;
    return nullptr;
}

// Typing an empty text first gives the field focus. Ctrl+A and Backspace then clear what it held,
// so the new text replaces the old one instead of being appended to it.
void typeInto(QmlHarness& harness, QQuickWindow* window, const char* name, const QString& text) {
    harness.type(QString::fromLatin1(name), QString());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    harness.type(QString::fromLatin1(name), text);
}

} // namespace

// The output directory is the first argument, or the current directory if none is given. The exit
// code is 0 only if every shot was saved and QML printed no warnings.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    initQmlTesting();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // mkpath also creates any missing parent directories.
    QDir().mkpath(dir);

    FakeBackend backend;
    // Every GET of the logs path answers with the demo logs, however often the screen reloads.
    backend.setDefault("GET", reports::workLogsPath, FakeAnswer::json(demoLogs()));
    QmlHarness harness(backend.baseUrl());
    // Stores the access and refresh tokens before the screen loads, so the screen's requests carry
    // them.
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    QQuickWindow* window = harness.loadScreen(QStringLiteral("StatsScreen.qml"));
    // With no window, or a window that is never exposed, there is nothing to grab, so the
    // collected QML warnings are printed and the program exits with 1.
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "cannot show the screen: %s\n", qPrintable(harness.warnings().join(u'\n')));
        return 1;
    }
    window->setColor(QColor(QStringLiteral("#1A232E")));
    // Waits up to 5 s for the first project row. If none appears, it only prints a note and takes
    // the shots anyway.
    if (!QTest::qWaitFor([&] { return ui::findItem(window, QStringLiteral("projectRow")) != nullptr; }, 5000))
        std::fprintf(stderr, "no project row appeared\n");
    bool ok = save(window, dir, "stats.png");

    // A project chosen and a new rate typed.
    auto* model = harness.find<QObject>(QStringLiteral("statsModel"));
    // Index 0 is "All", so 1 chooses the first project listed.
    QMetaObject::invokeMethod(model, "chooseProject", Q_ARG(int, 1));
    typeInto(harness, window, "rateField", QStringLiteral("30"));
    ok &= save(window, dir, "stats-project.png");

    // The narrow shot is taken at 340×600. The window is then set to 480×860 for the shots that
    // follow.
    window->resize(340, 600);
    QTest::qWait(300);
    ok &= save(window, dir, "stats-narrow.png");
    window->resize(480, 860);

    // The calendar: the start in this month, then the end in the next.
    harness.click(QStringLiteral("calendarButton"));
    QTest::qWait(400);
    const QDate today = QDate::currentDate();
    // next is the first day of the following month, e.g. 1 April when today is in March.
    const QDate next = QDate(today.year(), today.month(), 1).addMonths(1);
    // start is a late day of the current month, which is the month the calendar opens on. If
    // next's grid begins in the current month, start is that first grid cell, so it also shows in
    // next month's grid. If next's grid begins on next itself, start is three days before it.
    // Example: next = 1 March 2026, whose grid starts that Sunday, gives start = 26 February.
    QDate start = CalendarModel::gridStart(next);
    if (start.month() == next.month())
        start = next.addDays(-3);
    ui::click(dayCell(window, start));
    ok &= save(window, dir, "calendar-start.png");
    harness.click(QStringLiteral("nextMonthButton"));
    QTest::qWait(200);
    // The range ends on the 10th of the next month.
    ui::click(dayCell(window, next.addDays(9)));
    ok &= save(window, dir, "calendar-range.png");
    harness.click(QStringLiteral("monthTitleButton"));
    QTest::qWait(400);
    ok &= save(window, dir, "calendar-year.png");
    // Escape closes what the title button opened. SELECT then applies the range picked before.
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::qWait(300);
    harness.click(QStringLiteral("calendarSelectButton"));
    QTest::qWait(400);

    // The calculator.
    harness.click(QStringLiteral("calculatorButton"));
    QTest::qWait(500);
    // The calculator reads "8,5" as 8.5.
    harness.type(QStringLiteral("calcHoursField"), QStringLiteral("8,5"));
    harness.type(QStringLiteral("calcRateField"), QStringLiteral("20"));
    ok &= save(window, dir, "calculator.png");

    if (!harness.warnings().isEmpty())
        std::fprintf(stderr, "QML warnings:\n%s\n", qPrintable(harness.warnings().join(u'\n')));
    // Any QML warning makes the run fail, even when every picture was saved.
    return ok && harness.warnings().isEmpty() ? 0 : 1;
}
