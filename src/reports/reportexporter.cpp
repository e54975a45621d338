/*
 * A QML item without content that starts report exports: download checks the value from QML, start
 * launches run without waiting for it, and run counts the exports in flight so busyChanged fires
 * only when that count leaves or returns to zero. The API client is the bound store's, or the
 * shared instance when no store is set.
 */
#include "reports/reportexporter.h"

#include "api/apiclient.h"
#include "platform/printdialog.h"
#include "reports/reportexport.h"
#include "worklogs/worklogscontroller.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReport)

ReportExporter::ReportExporter(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
}

void ReportExporter::setStore(WorkLogsController* store) {
    if (store == m_store)
        return;
    m_store = store;
    emit storeChanged();
}

ApiClient& ReportExporter::api() const {
    return m_store ? m_store->api() : ApiClient::instance();
}

void ReportExporter::download(const QVariant& selection) {
    if (!selection.canConvert<ReportSelection>()) {
        qCWarning(lcReport) << "Report export error: no report selection given";
        return;
    }
    start(selection.value<ReportSelection>());
}

void ReportExporter::start(ReportSelection selection) {
    run(std::move(selection));
}

QCoro::Task<> ReportExporter::run(ReportSelection selection) {
    QPointer<ReportExporter> self(this);
    std::shared_ptr<PrintService> service = m_printService;
    if (!service)
        service = std::make_shared<PrintDialog>(this);
    ++m_running;
    if (m_running == 1)
        emit busyChanged();
    co_await exportReport(std::move(selection), api(), std::move(service));
    // The QPointer stops the count from being touched when the item was destroyed while the dialog
    // was open.
    if (self && --m_running == 0)
        emit busyChanged();
}
