/*
 * Helpers behind the print dialog. They set the fixed page layout on a QPrinter, paint a PDF onto
 * a printer page by page, write bytes atomically to a chosen path, and propose a default path for
 * saving. printPdf expects a printer that is already set up; applyPageFormat gives it the A4,
 * full-page layout.
 */
#include "platform/printjob.h"

#include "platform/printservice.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>

namespace PrintJob {

namespace {
// Upper bound on the resolution at which pages are rendered before being sent to the printer.
constexpr double maxRenderDpi = 300.0;
}

void applyPageFormat(QPrinter& printer) {
    // A4 portrait with 20 mm on every side, given in millimetres.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    // The document already holds its 2 cm margins: paint from the corner of the sheet.
    printer.setFullPage(true);
}

QCoro::Task<> printPdf(QByteArray pdf, QPrinter* printer, std::function<void(int, int)> progress) {
    // The buffer reads the by-value parameter `pdf`, which lives in the coroutine frame for the
    // whole print.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // Loading may finish later; each statusChanged is awaited until the status leaves Loading.
    while (document.status() == QPdfDocument::Status::Loading)
        co_await qCoro(&document, &QPdfDocument::statusChanged);
    // An error status and a document with zero pages both end here.
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        throw PrintError("The document cannot be read.");

    QPainter painter;
    if (!painter.begin(printer))
        throw PrintError("The printer cannot be opened.");
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The first page is already open after begin(); newPage() is only needed between pages.
        // The painter is ended before throwing.
        if (page > 0 && !printer->newPage()) {
            painter.end();
            throw PrintError("The printer stopped.");
        }
        // At most 300 dots per inch: a high-resolution printer would otherwise need an image of half a
        // gigabyte per sheet; the printer scales it to its own resolution.
        const QRect sheet = printer->pageLayout().fullRectPixels(printer->resolution());
        // Example: a 1200 dpi printer gives scale 300/1200 = 0.25; at 300 dpi or below the scale
        // stays 1. max(1, …) keeps a zero resolution from dividing by zero.
        const double scale = std::min(1.0, maxRenderDpi / std::max(1, printer->resolution()));
        QImage image(sheet.size() * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter pagePainter(&image);
            pagePainter.drawImage(QPoint(0, 0), document.render(page, image.size()));
        }
        // The reduced image is drawn into the full sheet's rectangle, so it is scaled back up to
        // cover the sheet.
        painter.drawImage(QRect(QPoint(0, 0), sheet.size()), image);
        if (progress)
            progress(page + 1, pages);
        // A zero-length sleep gives the event loop one turn between pages.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (!painter.end())
        throw PrintError("The printer stopped.");
}

void saveExactBytes(const QString& path, const QByteArray& bytes) {
    // A path made only of spaces is refused like an empty one.
    if (path.trimmed().isEmpty())
        throw PrintError("No file name given.");
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A failed
    // open, a short write or a failed commit reports QSaveFile's error text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PrintError(file.errorString().toStdString());
}

QString defaultSavePath(const QString& documentName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Home is used when the documents location is unknown or does not exist.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QString name = documentName;
    // Path separators and control characters become underscores, so the name stays a single entry
    // inside `folder`; e.g. "Hours 1/2" becomes "Hours 1_2".
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'_';
    // "." and ".." would name the folder itself or its parent.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("report.pdf");
    return QDir(folder).filePath(name);
}

} // namespace PrintJob
