// exportReport against the fake backend: the profile fetch only while signed in and its failures,
// the document name, the bytes handed to the print dialog, failures ending quietly, and the
// command-line tool producing the same document as the export of the same selection.
#include "api/apiclient.h"
#include "fakebackend.h"
#include "reportfixtures.h"
#include "reports/reportexport.h"
#include "taskrunner.h"
#include "worklogs/earnings.h"

#include <QRegularExpression>
#include <QtTest>

using namespace reportfixture;

namespace {

// The one path the tests both answer and count requests for.
const QString profilePath = QStringLiteral("/profiles/me");

// Stands in for the print dialog: records the document it was given, asking for it twice as a
// dialog may.
class RecordingPrintService : public PrintService {
public:
    int calls = 0;
    QString name;
    QByteArray bytes;
    QByteArray bytesAgain;
    bool fail = false;

    // Each call records the name and calls the producer twice, so tests can check it gives the
    // same bytes each time.
    QCoro::Task<> showPrintDialog(QString documentName, Producer producer) override {
        ++calls;
        name = documentName;
        bytes = co_await producer();
        bytesAgain = co_await producer();
        // The failure is raised only after both documents are recorded.
        if (fail)
            throw PrintError("the print system is not available");
    }
};

// The totals come from the same WorkLog functions the report uses, with the selection's own
// overrides, and net is gross minus tax.
ReportSelection selection(std::vector<Json> logs, const QString& title = QStringLiteral("Work Report")) {
    ReportSelection s;
    s.logs = std::move(logs);
    s.title = title;
    s.currencySymbol = QStringLiteral("€");
    for (const Json& log : s.logs) {
        s.totalHours += WorkLog::hoursForSums(log);
        s.gross += WorkLog::earnings(log, s.rateOverride);
        s.totalTax += WorkLog::taxAmount(log, s.rateOverride, s.taxOverride);
    }
    s.net = s.gross - s.totalTax;
    return s;
}

// The document with its creation date blanked out.
QByteArray withoutCreationDate(QByteArray pdf) {
    // The creation date changes with each run; e.g. "/CreationDate (D:20261214101500)" becomes
    // "/CreationDate (D:-)". Latin-1 maps every byte to one character and back, so the binary
    // parts survive the round trip.
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    QString latin = QString::fromLatin1(pdf);
    latin.replace(date, QStringLiteral("/CreationDate (D:-)"));
    return latin.toLatin1();
}

} // namespace

class TestReportExport : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ApiClient> m_api;

    // The saved tokens make later requests carry "Bearer t-access".
    void signIn() {
        QCoro::waitFor(m_api->_saveTokens(QStringLiteral("t-access"), QStringLiteral("t-refresh")));
    }

private slots:
    void init() {
        // Each test function gets a fresh backend and client, so request counts and tokens do not
        // carry over.
        m_backend = std::make_unique<FakeBackend>();
        m_api = std::make_unique<ApiClient>(m_backend->baseUrl(), std::make_unique<MemoryTokenStorage>());
    }
    void cleanup() {
        // The client is released before the backend it talks to.
        m_api.reset();
        m_backend.reset();
    }

    void signedInWithProfile() {
        signIn();
        m_backend->setDefault("GET", profilePath, FakeAnswer::json(fullProfile()));
        auto print = std::make_shared<RecordingPrintService>();
        const auto outcome = tarventest::runTask(
            exportReport(selection({dayLog(true)}, QStringLiteral("Big Client")), *m_api, print));
        QVERIFY(outcome.ok());
        // Exactly one profile request, made with the saved access token.
        QCOMPARE(m_backend->count("GET", profilePath), 1);
        QCOMPARE(m_backend->requests("GET", profilePath).constFirst().header("Authorization"),
                 QByteArray("Bearer t-access"));
        QCOMPARE(print->calls, 1);
        // The name joins the profile's company and the selection title, then the date and time.
        QVERIFY2(QRegularExpression(QStringLiteral("^Lopez_Consulting_Big_Client_\\d{8}_\\d{4}\\.pdf$"))
                     .match(print->name)
                     .hasMatch(),
                 qPrintable(print->name));
        QVERIFY(print->bytes.startsWith("%PDF-"));
        QCOMPARE(print->bytesAgain, print->bytes); // the same document every time
        const QStringList lines = squeezedLines(pdfText(print->bytes));
        const QString text = lines.join(u'\n');
        // The person's full name and the company appear in capitals in the document.
        QVERIFY(text.contains(QStringLiteral("ADA MARIA LOPEZ")));
        QVERIFY(text.contains(QStringLiteral("LOPEZ CONSULTING")));
        QVERIFY(lines.contains(QStringLiteral("Lopez Consulting - Big Client")));
        // The same cells as the paid-break row in the report data tests.
        QVERIFY(lines.contains(QStringLiteral("2026-12-14 Alpha 8.00 EUR 33.60 EUR 160.00 EUR 126.40")));
    }

    void withoutProfile_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<int>("requests");
        // Signed out, the profile is not requested at all; in the other rows one request is made
        // and its failure falls back to no profile.
        QTest::newRow("signed out") << false << FakeAnswer::json(fullProfile()) << 0;
        QTest::newRow("service error") << true << FakeAnswer::json(Json{{"message", "down"}}, 500) << 1;
        QTest::newRow("empty answer") << true << FakeAnswer::empty(204) << 1;
        QTest::newRow("not an object") << true << FakeAnswer::json(Json::array({1, 2})) << 1;
        QTest::newRow("not JSON") << true << FakeAnswer::raw("<html>", "text/html") << 1;
    }
    void withoutProfile() {
        QFETCH(bool, signedIn);
        QFETCH(FakeAnswer, answer);
        QFETCH(int, requests);
        if (signedIn)
            signIn();
        m_backend->setDefault("GET", profilePath, answer);
        // An error status or an HTML body must log exactly one warning of this form; an expected
        // message that never appears fails the test.
        if (requests > 0 && answer.status >= 400)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Report profile error: ")));
        if (answer.contentType == "text/html")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Report profile error: ")));
        auto print = std::make_shared<RecordingPrintService>();
        // An empty selection still gives a document.
        QVERIFY(tarventest::runTask(exportReport(selection({}), *m_api, print)).ok());
        QCOMPARE(m_backend->count("GET", profilePath), requests);
        QCOMPARE(print->calls, 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Tarven_Ziridi_Work_Report_\\d{8}_\\d{4}\\.pdf$"))
                     .match(print->name)
                     .hasMatch(),
                 qPrintable(print->name));
        const QString text = pdfText(print->bytes);
        QVERIFY(squeezedLines(text).contains(QStringLiteral("Tarven Ziridi - Work Report")));
        // Without a profile no telephone line is printed.
        QVERIFY(!text.contains(QStringLiteral("Tel:")));
    }

    // A failing print dialog ends the export quietly: one diagnostic line, nothing raised.
    void dialogFailureEndsQuietly() {
        auto print = std::make_shared<RecordingPrintService>();
        print->fail = true;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Report export error: the print system")));
        const auto outcome = tarventest::runTask(exportReport(selection({dayLog(true)}), *m_api, print));
        // The thrown print error does not reach the caller, and the dialog was asked once.
        QVERIFY(outcome.ok());
        QCOMPARE(print->calls, 1);
    }

    void buildsOffTheCallingThread() {
        // Two thousand identical rows are enough for more than 10 pages.
        std::vector<Json> logs(2000, dayLog(true));
        ReportInput input;
        input.logs = logs;
        bool ticked = false;
        // The zero-delay timer only fires if the event loop runs while runTask waits.
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        const auto outcome = tarventest::runTask(writeReportPdfInBackground(input), 60000);
        QVERIFY(outcome.ok());
        QVERIFY(ticked); // the event loop ran while the document was built
        QVERIFY(outcome.value->startsWith("%PDF-"));
        QVERIFY(pdfPages(*outcome.value) > 10);
    }

    // The command-line tool and the export of the same selection give the same document.
    void toolMatchesExport() {
        const Json profile = fullProfile();
        // Only logs 1, 3 and 4 fall in the period and belong to project Alpha; the others check
        // the filters of the tool.
        const Json logs = Json::array({
            dayLog(true, "2026-11-30"),          // before the period
            dayLog(true, "2026-12-01"),          //
            dayLog(false, "2026-12-10", "Beta"), // another project
            dayLog(false, "2026-12-14"),         //
            workLog("Alpha", "2026-12-31T23:59:59", "2027-01-01T02:00:00", 0, false, 20, 21,
                    200),               // last second
            dayLog(true, "2027-01-01"), // after the period
        });
        QTemporaryDir dir;
        auto write = [&dir](const char* name, const Json& value) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(value.dump(2)));
        };
        write("logs.json", logs);
        write("profile.json", profile);

        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        QProcess tool;
        // TARVEN_REPORT_TOOL is the path of the built tool, given to the compiler.
        tool.start(QStringLiteral(TARVEN_REPORT_TOOL),
                   {QStringLiteral("--logs"), dir.filePath(QStringLiteral("logs.json")),
                    QStringLiteral("--profile"), dir.filePath(QStringLiteral("profile.json")),
                    QStringLiteral("--currency"), QStringLiteral("$"), QStringLiteral("--from"),
                    QStringLiteral("2026-12-01"), QStringLiteral("--to"), QStringLiteral("2026-12-31"),
                    QStringLiteral("--project"), QStringLiteral("Alpha"), QStringLiteral("--rate"),
                    QStringLiteral("30"), QStringLiteral("-o"), out});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray fromTool = file.readAll();

        ReportSelection s;
        // The same three logs in the same order as the tool's filters keep them.
        s.logs = {logs[1], logs[3], logs[4]};
        s.rateOverride = 30;
        // The title is the project name, as for the tool's --project filter.
        s.title = QStringLiteral("Alpha");
        s.currencySymbol = QStringLiteral("$");
        for (const Json& log : s.logs) {
            s.totalHours += WorkLog::hoursForSums(log);
            s.gross += WorkLog::earnings(log, s.rateOverride);
            s.totalTax += WorkLog::taxAmount(log, s.rateOverride, s.taxOverride);
        }
        s.net = s.gross - s.totalTax;
        signIn();
        m_backend->setDefault("GET", profilePath, FakeAnswer::json(profile));
        auto print = std::make_shared<RecordingPrintService>();
        QVERIFY(tarventest::runTask(exportReport(s, *m_api, print)).ok());

        // Checking the date is there keeps the comparison below from passing because both
        // documents lack it.
        QVERIFY(fromTool.contains("/CreationDate"));
        QCOMPARE(withoutCreationDate(fromTool), withoutCreationDate(print->bytes));
        const QStringList lines = squeezedLines(pdfText(fromTool));
        // Rate 30 gives 8 h × 30 = 240.00, tax 50.40 and net 189.60; the last-second log keeps its
        // flat 200 with 2.00 hours.
        QVERIFY(lines.contains(QStringLiteral("2026-12-01 Alpha 8.00 $ 50.40 $ 240.00 $ 189.60")));
        QVERIFY(lines.contains(QStringLiteral("2026-12-31 Alpha 2.00 $ 42.00 $ 200.00 $ 158.00")));
        // 240 + 7.5 h × 30 = 225 + 200 gives the gross total of 665.00.
        QVERIFY(lines.contains(QStringLiteral("GROSS TOTAL: $ 665.00")));
        QVERIFY(!pdfText(fromTool).contains(QStringLiteral("Beta")));
    }

    void toolWritesTheSuggestedName() {
        QTemporaryDir dir;
        QFile logs(dir.filePath(QStringLiteral("logs.json")));
        QVERIFY(logs.open(QIODevice::WriteOnly));
        logs.write("[]");
        logs.close();
        QProcess tool;
        // The tool writes the document under its suggested name into the working directory and
        // prints that name on standard output.
        tool.setWorkingDirectory(dir.path());
        tool.start(QStringLiteral(TARVEN_REPORT_TOOL), {QStringLiteral("--logs"), logs.fileName()});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // With no profile the name uses the default title.
        const QString name = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        QVERIFY2(QRegularExpression(QStringLiteral("^Tarven_Ziridi_Work_Report_\\d{8}_\\d{4}\\.pdf$"))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QVERIFY(QFile::exists(dir.filePath(name)));

        // A missing logs file makes the tool exit with code 1.
        tool.start(QStringLiteral(TARVEN_REPORT_TOOL),
                   {QStringLiteral("--logs"), dir.filePath(QStringLiteral("missing.json"))});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestReportExport)
#include "tst_reportexport.moc"
