// Screenshot of the print dialog for a person to look at (not a test): a window with a
// ReportExporter, a signed-in profile from the fake backend and a report of several pages.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/report/shots_report /tmp/shots
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "qmlharness.h"
#include "reportfixtures.h"
#include "reports/reportexporter.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTest>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // The folder is taken from the first argument or defaults to "shots" in the working directory;
    // mkpath also creates missing parent folders.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(folder);
    initQmlTesting();

    FakeBackend backend;
    // Default answers serve every matching request: the full profile, and an empty list so the
    // store starts with no work logs.
    backend.setDefault("GET", QStringLiteral("/profiles/me"), FakeAnswer::json(reportfixture::fullProfile()));
    backend.setDefault("GET", QStringLiteral("/work-logs"), FakeAnswer::json(reportfixture::Json::array()));
    QmlHarness harness(backend.baseUrl());
    // Saving tokens signs the harness in; waitFor blocks until the coroutine has finished.
    QCoro::waitFor(harness.api()._saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));

    QQmlComponent component(&harness.engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                      "import TarvenHours\n"
                      "ApplicationWindow { width: 1100; height: 820; visible: true; color: Theme.background;"
                      " Material.theme: Material.Dark; Material.accent: Theme.accent;"
                      " ReportExporter { objectName: \"exporter\" } }",
                      QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/_report_shots.qml")));
    // create returns null when the inline QML fails to load, and the errors are printed before
    // exiting with 1.
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errors();
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    auto* exporter = window->findChild<ReportExporter*>(QStringLiteral("exporter"));
    exporter->setStore(harness.scope().workLogs());

    ReportSelection selection;
    const char* projects[] = {"Alpha", "Renovation of the north wing including the roof and the cellar",
                              "Night shift"};
    // Seventy days from 2026-10-01: the project cycles through the three names, even days have a
    // paid break, and every fifth day (0, 5, 10 …) has a flat rate of 200.
    for (int i = 0; i < 70; ++i) {
        const std::string day = QDate(2026, 10, 1).addDays(i).toString(Qt::ISODate).toStdString();
        auto log = reportfixture::workLog(projects[i % 3], day + "T09:00:00", day + "T17:00:00", 30,
                                          i % 2 == 0, 20, 21, i % 5 == 0 ? 200 : 0);
        // Only the hours are summed from the logs; gross, tax and net below are fixed numbers,
        // with tax at 21 % of 11060 and net equal to gross minus tax.
        selection.totalHours += WorkLog::hoursForSums(log);
        selection.logs.push_back(log);
    }
    selection.title = QStringLiteral("Work Report");
    selection.currencySymbol = QStringLiteral("€");
    selection.gross = 11060;
    selection.totalTax = 2322.6;
    selection.net = 8737.4;
    exporter->start(selection);

    // Waits up to 30 s for the item named printPageCount to show a text starting with "Pages:",
    // then 800 ms more before the window is grabbed.
    if (!QTest::qWaitFor(
            [&] {
                auto* label = ui::findItem(window, QStringLiteral("printPageCount"));
                return label && label->property("text").toString().startsWith(QStringLiteral("Pages:"));
            },
            30000))
        return 1;
    QTest::qWait(800);
    window->grabWindow().save(QDir(folder).filePath(QStringLiteral("print_dialog.png")));
    return 0;
}
