/*
 * Runs a report export as a chain of coroutines: exportReport fills a ReportInput from the fetched
 * profile and the caller's figures, names the file from it, builds the PDF on a worker thread
 * through writeReportPdfInBackground and hands the finished bytes to the print service. Exceptions
 * from these steps end up in the tarven.report category, with failureReason turning the caught
 * exception into text. The ReportSelection overload only unpacks its members into the full one.
 */
#include "reports/reportexport.h"

#include "api/apiclient.h"
#include "reports/reportwriter.h"

#include <QCoroThread>
#include <QDateTime>
#include <QLoggingCategory>
#include <QThread>

#include <exception>

// Defined here and declared in the exporter, so both files log under the same category.
Q_LOGGING_CATEGORY(lcReport, "tarven.report")

namespace {

// Rethrowing is the way to look inside an exception_ptr; ApiException is tried first so its own
// message is used, and anything not derived from std::exception gets a fixed text.
QString failureReason(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Wraps bytes already at hand as a task, so each request of the producer gets the finished
// document without building it again.
QCoro::Task<QByteArray> sameBytes(QByteArray bytes) {
    co_return bytes;
}

} // namespace

QCoro::Task<QByteArray> writeReportPdfInBackground(ReportInput input) {
    struct Outcome {
        QByteArray bytes;
        std::exception_ptr failure;
    };
    // Shared between the thread's function, which writes it, and this coroutine, which reads it
    // only after the thread has finished.
    auto outcome = std::make_shared<Outcome>();
    // The input is moved into the thread's function; every exception is caught there and carried
    // back, since none may escape the thread.
    std::unique_ptr<QThread> worker(QThread::create([input = std::move(input), outcome] {
        try {
            outcome->bytes = writeReportPdf(input);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
    }));
    worker->setObjectName(QStringLiteral("report-writer"));
    worker->start();
    // Suspends until the thread ends while the caller's event loop keeps running; unique_ptr
    // deletes the finished thread when the coroutine ends.
    co_await qCoro(worker.get()).waitForFinished();
    // Rethrown on the awaiting side, so the failure reaches the caller's try block.
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->bytes);
}

QCoro::Task<std::optional<WorkLog::Json>> fetchReportProfile(ApiClient& api) {
    // Without a token no request is made.
    if (!api.hasAccessToken())
        co_return std::nullopt;
    try {
        std::optional<WorkLog::Json> profile = co_await api.getProfile();
        // A null or non-object answer is treated like a failed fetch.
        if (profile && profile->is_object())
            co_return profile;
    } catch (...) {
        // A failed fetch is only logged; the report still goes out, without the personal block.
        qCWarning(lcReport).noquote()
            << QStringLiteral("Report profile error: ") + failureReason(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> exportReport(std::vector<WorkLog::Json> logs, std::optional<double> rateOverride,
                           std::optional<double> taxOverride, QString reportTitle, double gross,
                           double totalHours, double net, double totalTax, ApiClient& api,
                           QString currencySymbol, std::shared_ptr<PrintService> printService) {
    try {
        ReportInput input;
        input.profile = co_await fetchReportProfile(api);
        input.logs = std::move(logs);
        input.rateOverride = rateOverride;
        input.taxOverride = taxOverride;
        input.title = std::move(reportTitle);
        input.gross = gross;
        input.totalHours = totalHours;
        input.net = net;
        input.totalTax = totalTax;
        input.currencySymbol = std::move(currencySymbol);
        // One time serves as the creation date and in the file name, so both match.
        input.created = QDateTime::currentDateTime();
        // The name is taken before input is moved into the writer on the next step.
        const QString name =
            Report::fileName(Report::companyTitle(input.profile), input.title, input.created);

        const QByteArray pdf = co_await writeReportPdfInBackground(std::move(input));
        // The dialog may ask for the document again (before printing, for instance): it always gets
        // these same bytes.
        // A named producer: GCC 12 releases the captures of a lambda temporary inside a co_await
        // expression once too often.
        PrintService::Producer producer = [pdf] { return sameBytes(pdf); };
        // Waits until the dialog closes; name is the file name it suggests.
        co_await printService->showPrintDialog(name, std::move(producer));
    } catch (...) {
        // Writer and dialog failures are both caught here and nothing is rethrown, so the awaiting
        // caller always resumes normally.
        qCWarning(lcReport).noquote()
            << QStringLiteral("Report export error: ") + failureReason(std::current_exception());
    }
}

QCoro::Task<> exportReport(ReportSelection selection, ApiClient& api,
                           std::shared_ptr<PrintService> printService) {
    co_await exportReport(std::move(selection.logs), selection.rateOverride, selection.taxOverride,
                          std::move(selection.title), selection.gross, selection.totalHours, selection.net,
                          selection.totalTax, api, std::move(selection.currencySymbol),
                          std::move(printService));
}
