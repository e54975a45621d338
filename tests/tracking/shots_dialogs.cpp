// Takes screenshots of the finish-session and entry dialogs (new, edit, 12-hour clock) and of the
// date and time pickers, for a person to look at. Not a test: run it under a real display or Xvfb,
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./shots_dialogs <output-dir>
#include "fakebackend.h"
#include "qmlharness.h"
#include "uitest.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <cstdio>

namespace {

// Four overnight demo logs, each starting at 21:15 and ending at 05:45 on the following day; the
// taxes mix integers and floats, and only the odd indexes get a paid break.
Json demoLogs() {
    Json logs = Json::array();
    const char* projects[] = {"Client portal", "Night shift", "Research", "Client portal"};
    const Json taxes[] = {21, 10, 12.5, 7.0};
    for (int i = 0; i < 4; ++i) {
        // The day digit is appended after a literal zero, so these strings stay well formed only
        // while i + 3 stays below 10, which holds for the four rows here.
        logs.push_back({{"id", "demo-" + std::to_string(i + 1)},
                        {"project_name", projects[i]},
                        {"start_time", "2026-03-0" + std::to_string(i + 2) + "T21:15:00.000"},
                        {"end_time", "2026-03-0" + std::to_string(i + 3) + "T05:45:00.000"},
                        {"hourly_rate", 25},
                        {"daily_flat_rate", 0},
                        {"break_minutes", 45},
                        {"include_break", i % 2 == 1},
                        {"saved_tax", taxes[i]}});
    }
    return logs;
}

// Parks the pointer in the corner and waits so no hover state shows, then grabs the window into
// dir/name and prints whether the PNG was written; the result feeds the overall exit code.
bool save(QQuickWindow* window, const QString& dir, const char* name) {
    QTest::mouseMove(window, QPoint(1, 1));
    QTest::qWait(400);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = window->grabWindow().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Clicks the item with the given object name and waits for the UI to settle; a missing item is
// reported on stderr and makes the pass fail without stopping it.
bool click(QQuickWindow* window, const char* name) {
    QQuickItem* item = ui::findItem(window, QString::fromLatin1(name));
    if (!item) {
        std::fprintf(stderr, "no item %s\n", name);
        return false;
    }
    ui::click(item);
    QTest::qWait(400);
    return true;
}

// One pass against its own fake backend whose profile answers with the requested clock style; only
// the 24-hour pass shoots the finish dialog, the new entry and the date picker, while both shoot
// the edit dialog, the time picker and the small edit window, the 12-hour files with a "-12h"
// suffix.
bool shots(bool is24h, const QString& dir) {
    FakeBackend backend;
    backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(demoLogs()));
    backend.setDefault("GET", QStringLiteral("/profiles/me"),
                       FakeAnswer::json({{"currency", is24h ? "€" : "$"}, {"is_24h", is24h}}));
    QmlHarness harness(backend.baseUrl());
    // The token save and the profile load are both waited for before the screen is loaded, so the
    // first frame is drawn with the profile's clock style and currency.
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    QCoro::waitFor(harness.scope().profile()->loadProfileAsync());
    QQuickWindow* window = harness.loadScreen(QStringLiteral("MainContainer.qml"));
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "cannot show the main window: %s\n", qPrintable(harness.warnings().join(u'\n')));
        return false;
    }
    window->setColor(QColor(QStringLiteral("#1A232E")));
    QTest::qWait(500);
    const char* suffix = is24h ? "" : "-12h";
    const auto name = [suffix](const char* base) { return QByteArray(base) + suffix + ".png"; };
    bool ok = true;
    // Play then stop opens the finish dialog, and Escape closes it before the manual entry button
    // is pressed; later, two Escapes close the date picker and then the entry dialog.
    if (is24h) {
        ok &= click(window, "playButton");
        ok &= click(window, "stopButton");
        ok &= save(window, dir, "finish-session.png");
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::qWait(400);
        ok &= click(window, "manualEntryButton");
        ok &= save(window, dir, "entry-new.png");
        ok &= click(window, "entryDateButton");
        ok &= save(window, dir, "date-picker.png");
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::qWait(400);
    }
    // The longer wait gives the History tab time to fetch and draw the demo logs before its first
    // card is clicked.
    ok &= click(window, "tabHistory");
    QTest::qWait(800);
    ok &= click(window, "historyCard");
    ok &= save(window, dir, name("entry-edit").constData());
    ok &= click(window, "entryStartButton");
    ok &= save(window, dir, name("time-picker").constData());
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::qWait(300);
    // Shrinks the window to picture the edit dialog when space is short, then restores the normal
    // size for the next pass.
    window->resize(360, 560);
    QTest::qWait(400);
    ok &= save(window, dir, name("entry-edit-small").constData());
    window->resize(480, 860);
    // Any QML warning during the pass fails it, even when every picture was written.
    if (!harness.warnings().isEmpty()) {
        std::fprintf(stderr, "QML warnings:\n%s\n", qPrintable(harness.warnings().join(u'\n')));
        ok = false;
    }
    // The window is deleted while the harness and backend it was built on still exist.
    delete window;
    return ok;
}

} // namespace

// Runs the 24-hour pass and then the 12-hour pass into the given directory, or the current one,
// and exits with 1 if either pass failed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    initQmlTesting();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // mkpath also succeeds when the directory already exists, so the tool can be rerun into the
    // same place.
    QDir().mkpath(dir);
    bool ok = shots(true, dir);
    ok &= shots(false, dir);
    return ok ? 0 : 1;
}
