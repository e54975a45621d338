#pragma once

#include "platform/printservice.h"

#include <QPointer>
#include <QQuickItem>

// The print dialog of this system, drawn in the application's window (PrintPreviewDialog.qml): a
// preview of the real pages, the system's printers with the A4 / 2 cm page format, printing through
// QPrinter, and saving the exact bytes to a file. One dialog per call.
class PrintDialog : public PrintService {
public:
    // `host`: an item in the window the dialog belongs to, with a QML engine.
    explicit PrintDialog(QQuickItem* host) : m_host(host) {}

    QCoro::Task<> showPrintDialog(QString documentName, Producer producer) override;

private:
    QPointer<QQuickItem> m_host;
};
