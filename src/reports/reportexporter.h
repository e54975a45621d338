#pragma once

#include "platform/printservice.h"
#include "reports/reportselection.h"

#include <QCoroTask>
#include <QMetaType>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <memory>

class ApiClient;
class WorkLogsController;

// The PDF work report for a screen: put one in the screen (it draws nothing) and call `download`
// with the selection; it fetches the profile, builds the report off the user-interface thread and
// opens the print dialog in the screen's window. Each call is an independent report.
class ReportExporter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The work logs store, whose client fetches the profile (the application's client when not set).
    Q_PROPERTY(WorkLogsController* store READ store WRITE setStore NOTIFY storeChanged)
    // True while a report is being prepared or its dialog is open.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit ReportExporter(QQuickItem* parent = nullptr);

    WorkLogsController* store() const { return m_store; }
    void setStore(WorkLogsController* store);
    bool busy() const { return m_running > 0; }

    // Starts the report of a selection held in a QVariant (QVariant::fromValue(ReportSelection)).
    Q_INVOKABLE void download(const QVariant& selection);
    // Starts the report; not awaited.
    void start(ReportSelection selection);
    // The report as a task that ends when its dialog has been closed.
    QCoro::Task<> run(ReportSelection selection);

    // Replaces the print dialog (tests).
    void setPrintService(std::shared_ptr<PrintService> service) { m_printService = std::move(service); }

signals:
    void storeChanged();
    void busyChanged();

private:
    ApiClient& api() const;

    QPointer<WorkLogsController> m_store;
    std::shared_ptr<PrintService> m_printService;
    int m_running = 0;
};
