// Takes screenshots of the Tracker tab (idle, working, on break, a small window) and of the History
// tab with demo data, for a person to look at. Not a test: run it under a real display or Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./shots_tracking <output-dir>
#include "fakebackend.h"
#include "qmlharness.h"
#include "uitest.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <cstdio>

namespace {

// Ten demo logs chosen to stress the History list: two on one day, an overnight shift, fractional
// seconds beyond milliseconds, a name too long for one line, times with a Z suffix, a session
// under a minute, paid breaks, non-ASCII text and an end that is not a time at all.
Json demoLogs() {
    struct Demo {
        const char* project;
        const char* start;
        const char* end;
        int breakMinutes;
        bool paid;
    };
    const Demo demo[] = {
        {"Client portal", "2026-03-05T08:00:00.000", "2026-03-05T16:30:00.000", 30, false},
        {"Client portal", "2026-03-05T17:00:00.000", "2026-03-05T19:15:00.000", 0, false},
        {"Night shift", "2026-03-04T22:00:00.000", "2026-03-05T06:00:00.000", 60, true},
        {"Research", "2026-03-03T09:12:31.442187", "2026-03-03T13:40:02.118000", 15, false},
        {"Support desk with a rather long project name that does not fit", "2026-03-02T08:30:00.000",
         "2026-03-02T12:00:00.000", 0, false},
        {"Maintenance", "2026-02-27T07:00:00Z", "2026-02-27T15:45:00Z", 45, false},
        {"Alpha", "2026-02-26T10:00:00.000", "2026-02-26T10:00:59.000", 0, false},
        {"Beta build", "2026-02-25T08:00:00.000", "2026-02-25T17:00:00.000", 30, true},
        {"Café Ñandú", "2026-02-24T12:00:00.000", "2026-02-24T20:30:00.000", 30, false},
        {"Broken record", "2026-02-23T08:00:00.000", "not a time", 0, false},
    };
    // Ids count up from 1 in array order; every log shares the same rates and tax, so cards differ
    // only in names, times and breaks.
    Json logs = Json::array();
    int id = 1;
    for (const Demo& d : demo) {
        logs.push_back({{"id", "demo-" + std::to_string(id++)},
                        {"project_name", d.project},
                        {"start_time", d.start},
                        {"end_time", d.end},
                        {"hourly_rate", 25.0},
                        {"daily_flat_rate", 0.0},
                        {"break_minutes", d.breakMinutes},
                        {"include_break", d.paid},
                        {"saved_tax", 21.0}});
    }
    return logs;
}

// Grabs the whole window into dir/name and prints the outcome, so a run lists every file it tried
// to write.
bool save(QQuickWindow* window, const QString& dir, const char* name) {
    QTest::mouseMove(window, QPoint(1, 1)); // no hover highlight in the picture
    QTest::qWait(300);
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    const bool ok = window->grabWindow().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

// Shoots one Tracker sequence against a fake backend with a 24-hour profile and the demo logs,
// then the History tab, and exits with 1 if any picture was not written or QML warned.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    initQmlTesting();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);

    FakeBackend backend;
    backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(demoLogs()));
    backend.setDefault("GET", QStringLiteral("/profiles/me"),
                       FakeAnswer::json({{"currency", "€"}, {"is_24h", true}}));
    QmlHarness harness(backend.baseUrl());
    // The token save is waited for so it has finished before the main screen is loaded.
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    QQuickWindow* window = harness.loadScreen(QStringLiteral("MainContainer.qml"));
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "cannot show the main window: %s\n", qPrintable(harness.warnings().join(u'\n')));
        return 1;
    }
    // The application window paints this behind every screen.
    window->setColor(QColor(QStringLiteral("#1A232E")));
    // Each press is followed by a wait of a few seconds so the working and break pictures are
    // taken after time has passed in that state.
    bool ok = save(window, dir, "tracker-idle.png");
    ui::click(ui::findItem(window, QStringLiteral("playButton")));
    QTest::qWait(3200);
    ok &= save(window, dir, "tracker-working.png");
    ui::click(ui::findItem(window, QStringLiteral("coffeeButton")));
    QTest::qWait(2200);
    ok &= save(window, dir, "tracker-break.png");

    // A window smaller than the usual layout, to picture the break state when cramped; the normal
    // size comes back right after.
    window->resize(340, 420);
    QTest::qWait(300);
    ok &= save(window, dir, "tracker-break-small-window.png");
    window->resize(480, 860);

    // Instead of a fixed wait, polls for up to five seconds until the first history card exists,
    // and counts a timeout as a failure.
    ui::click(ui::findItem(window, QStringLiteral("tabHistory")));
    ok &=
        QTest::qWaitFor([&] { return ui::findItem(window, QStringLiteral("historyCard")) != nullptr; }, 5000);
    ok &= save(window, dir, "history.png");

    // Returns to the Tracker tab to picture it after a round trip through History.
    ui::click(ui::findItem(window, QStringLiteral("tabTracker")));
    QTest::qWait(1200);
    ok &= save(window, dir, "tracker-after-tab-switch.png");

    if (!harness.warnings().isEmpty())
        std::fprintf(stderr, "QML warnings:\n%s\n", qPrintable(harness.warnings().join(u'\n')));
    // QML warnings fail the run even when every picture was saved; they are printed just before so
    // the cause shows.
    return ok && harness.warnings().isEmpty() ? 0 : 1;
}
