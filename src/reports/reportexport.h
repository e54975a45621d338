#pragma once

#include "platform/printservice.h"
#include "reports/reportdata.h"
#include "reports/reportselection.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class ApiClient;

// The PDF work report of the Reports tab's selection, handed to the print dialog: fetches the
// profile (only while signed in; without it the report has no personal block), builds the document
// off the user-interface thread, names it, and waits until the print dialog has been closed. It
// reports nothing to its caller: a failure of the writer or of the dialog writes one diagnostic line
// and ends the export.
QCoro::Task<> exportReport(std::vector<WorkLog::Json> logs, std::optional<double> rateOverride,
                           std::optional<double> taxOverride, QString reportTitle, double gross,
                           double totalHours, double net, double totalTax, ApiClient& api,
                           QString currencySymbol, std::shared_ptr<PrintService> printService);

// The same, for the selection as the Reports tab hands it over.
QCoro::Task<> exportReport(ReportSelection selection, ApiClient& api,
                           std::shared_ptr<PrintService> printService);

// writeReportPdf on a worker thread; the caller's thread stays free while the document is built.
QCoro::Task<QByteArray> writeReportPdfInBackground(ReportInput input);

// The profile record for the report: none when no access token is held, when the fetch fails for any
// reason, or when the answer is not a JSON object.
QCoro::Task<std::optional<WorkLog::Json>> fetchReportProfile(ApiClient& api);
