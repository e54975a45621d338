// tarven-report: writes the PDF work report of a selection of work logs, the same document the
// Reports tab's DOWNLOAD produces.
//
//   tarven-report --logs LOGS.json [--profile PROFILE.json] [--currency SYMBOL]
//                 [--from yyyy-MM-dd --to yyyy-MM-dd] [--project NAME] [--rate X] [--tax X] [-o OUT.pdf]
//
// LOGS.json is an array of work log records as the service returns them. The selection and its sums
// follow the Reports tab: logs that start within the period (both days included) and, with --project,
// belong to that project exactly; --rate and --tax override every log's hourly rate and tax.
// Without -o the report is written under its suggested file name in the current folder.
#include "reports/reportdata.h"
#include "reports/reportwriter.h"
#include "worklogs/earnings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace {

using Json = WorkLog::Json;

// Prints the message to standard error and ends the process with status 1 through std::exit, so
// callers treat it as never returning.
[[noreturn]] void fail(const QString& text) {
    QTextStream(stderr) << "tarven-report: " << text << Qt::endl;
    std::exit(1);
}

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // With the last argument false the parser throws nothing on bad input and returns a discarded
    // value instead, which the next check turns into an error.
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        fail(QStringLiteral("%1 is not JSON").arg(path));
    return value;
}

// Returns nullopt when the option is absent, so a missing --rate or --tax leaves each log's own
// value in force; a present but unreadable value ends the program.
std::optional<double> readNumber(const QCommandLineParser& parser, const QString& name) {
    if (!parser.isSet(name))
        return std::nullopt;
    const auto value = WorkLog::readTypedNumber(parser.value(name));
    if (!value)
        fail(QStringLiteral("--%1 needs a number with a full stop as decimal separator").arg(name));
    return value;
}

QDate readDay(const QCommandLineParser& parser, const QString& name) {
    // The format is strict: text that is not a real calendar day in this form gives an invalid
    // QDate and ends the program.
    const QDate day = QDate::fromString(parser.value(name), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        fail(QStringLiteral("--%1 needs a date as yyyy-MM-dd").arg(name));
    return day;
}

// Converts the local date and time into milliseconds since the epoch to build an Instant.
WorkLog::Instant instantOf(const QDateTime& local) {
    return WorkLog::Instant(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarven-report"));
    // TARVEN_APP_VERSION must be defined at build time; --version prints it.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEN_APP_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the PDF work report of a list of work logs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("logs"), QStringLiteral("JSON array of work log records."),
         QStringLiteral("LOGS.json")},
        {QStringLiteral("profile"), QStringLiteral("JSON profile record for the personal block."),
         QStringLiteral("PROFILE.json")},
        {QStringLiteral("currency"), QStringLiteral("Currency symbol (default €, printed as EUR)."),
         QStringLiteral("SYMBOL"), QStringLiteral("€")},
        {QStringLiteral("from"), QStringLiteral("First day of the period."), QStringLiteral("yyyy-MM-dd")},
        {QStringLiteral("to"), QStringLiteral("Last day of the period."), QStringLiteral("yyyy-MM-dd")},
        {QStringLiteral("project"), QStringLiteral("Only this project (exact name); also the report title."),
         QStringLiteral("NAME")},
        {QStringLiteral("rate"), QStringLiteral("Hourly rate for every log without a flat rate."),
         QStringLiteral("X")},
        {QStringLiteral("tax"), QStringLiteral("Tax percentage for every log."), QStringLiteral("X")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("Output file (default: the suggested name)."),
         QStringLiteral("OUT.pdf")},
    });
    // process prints and exits for --help, --version and unknown options before any file is read.
    parser.process(app);

    if (!parser.isSet(QStringLiteral("logs")))
        fail(QStringLiteral("--logs is required"));
    const Json logs = readJsonFile(parser.value(QStringLiteral("logs")));
    // Only the top level must be an array; entries that are not objects are skipped in the
    // selection loop below.
    if (!logs.is_array())
        fail(QStringLiteral("%1 must hold a JSON array of work logs")
                 .arg(parser.value(QStringLiteral("logs"))));

    ReportInput input;
    if (parser.isSet(QStringLiteral("profile"))) {
        Json profile = readJsonFile(parser.value(QStringLiteral("profile")));
        if (!profile.is_object())
            fail(QStringLiteral("the profile must be a JSON object"));
        // Without --profile the profile stays as ReportInput sets it, and that value also feeds
        // the default file name.
        input.profile = std::move(profile);
    }
    input.currencySymbol = parser.value(QStringLiteral("currency"));
    input.rateOverride = readNumber(parser, QStringLiteral("rate"));
    input.taxOverride = readNumber(parser, QStringLiteral("tax"));
    const std::optional<QString> project = parser.isSet(QStringLiteral("project"))
                                               ? std::optional(parser.value(QStringLiteral("project")))
                                               : std::nullopt;
    // The project name, when given, doubles as the report title and so enters the default file
    // name.
    input.title = project.value_or(QStringLiteral("Work Report"));

    // The period: from the first day at 00:00:00 to the last day at 23:59:59, local time, both ends
    // inclusive to the second; only the start of a log counts.
    std::optional<WorkLog::Instant> after;
    std::optional<WorkLog::Instant> before;
    if (parser.isSet(QStringLiteral("from")))
        after = instantOf(QDateTime(readDay(parser, QStringLiteral("from")), QTime(0, 0))) -
                std::chrono::seconds(1);
    if (parser.isSet(QStringLiteral("to")))
        before = instantOf(QDateTime(readDay(parser, QStringLiteral("to")), QTime(23, 59, 59))) +
                 std::chrono::seconds(1);

    for (const Json& log : logs) {
        if (!log.is_object())
            continue;
        if (after || before) {
            const auto start = WorkLog::readDateTime(log.value("start_time", Json()));
            // Once either bound is set, a log without a readable start_time is dropped; with no
            // bounds its start is never read and the log stays.
            if (!start || (after && start->instant <= *after) || (before && start->instant >= *before))
                continue;
        }
        // Compared with != against the --project value, so only an exact match is kept.
        if (project && WorkLog::textField(log, "project_name") != *project)
            continue;
        input.logs.push_back(log);
    }
    // Sums run over the selected logs only; the rate override feeds both earnings and tax, and the
    // tax override feeds tax alone.
    for (const Json& log : input.logs) {
        input.totalHours += WorkLog::hoursForSums(log);
        input.gross += WorkLog::earnings(log, input.rateOverride);
        input.totalTax += WorkLog::taxAmount(log, input.rateOverride, input.taxOverride);
    }
    // Net is derived, not summed: a gross of 1000 with a total tax of 190 gives 1000 - 190 = 810.
    input.net = input.gross - input.totalTax;
    // The creation time is taken once, passed to the writer and reused in the default file name.
    input.created = QDateTime::currentDateTime();

    QByteArray pdf;
    try {
        pdf = writeReportPdf(input);
    } catch (const std::exception& e) {
        // Any exception from building the PDF ends the program before an output file is opened.
        fail(QString::fromUtf8(e.what()));
    }

    const QString output = parser.isSet(QStringLiteral("output"))
                               ? parser.value(QStringLiteral("output"))
                               : Report::safeFileName(Report::fileName(Report::companyTitle(input.profile),
                                                                       input.title, input.created));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at that path untouched.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    // The path is echoed on standard output, so a caller can find a file saved under the default
    // name.
    QTextStream(stdout) << output << Qt::endl;
    return 0;
}
