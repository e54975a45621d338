/*
 * Provides the model behind the print dialog and the item that draws its pages. load() fetches the
 * bytes from the producer and keeps them in m_bytes, read through m_buffer by a QPdfDocument.
 * renderPage() draws pages on white and keeps a small cache, which PrintPageView reads from
 * paint(). print() and save() start coroutines that call the producer again and set busy and
 * status while they run; on success they call finish(), which emits finished at most once. The
 * coroutines hold QPointer guards and check them after each wait, so they stop touching members
 * once the model has been deleted.
 */
#include "platform/printpreview.h"

#include "platform/printjob.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcPrint, "tarven.print")

namespace {
// Number of renderings kept; the oldest is dropped first.
constexpr int cachedPages = 12;

// Turns a captured exception into display text: what() for a std::exception, a fixed text for
// anything else.
QString errorText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure.");
    }
}
} // namespace

PrintPreviewModel::PrintPreviewModel(QString documentName, PrintService::Producer producer, QObject* parent)
    : QObject(parent), m_documentName(std::move(documentName)), m_producer(std::move(producer)),
      m_printers(QPrinterInfo::availablePrinterNames()),
      m_savePath(PrintJob::defaultSavePath(m_documentName)) {
    // The system's default printer first, so that PRINT goes where the user expects.
    const QString preferred = QPrinterInfo::defaultPrinterName();
    // removeOne is true only when the default printer is in the list; otherwise the order stays as
    // the system gave it.
    if (m_printers.removeOne(preferred))
        m_printers.prepend(preferred);
}

PrintPreviewModel::~PrintPreviewModel() {
    m_document.reset(); // before the buffer it reads
}

QString PrintPreviewModel::pageFormat() const {
    return QStringLiteral("A4 portrait, 2 cm margins");
}

void PrintPreviewModel::setSavePath(const QString& path) {
    if (path == m_savePath)
        return;
    m_savePath = path;
    emit savePathChanged();
}

QCoro::Task<> PrintPreviewModel::load() {
    QByteArray bytes = co_await m_producer();
    auto document = std::make_unique<QPdfDocument>();
    // The old document reads m_bytes through m_buffer, so it is dropped before the buffer is
    // closed and its bytes replaced.
    m_document.reset();
    m_buffer.close();
    m_bytes = std::move(bytes);
    m_buffer.setBuffer(&m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    document->load(&m_buffer);
    while (document->status() == QPdfDocument::Status::Loading)
        co_await qCoro(document.get(), &QPdfDocument::statusChanged);
    if (document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1)
        throw PrintError("The document cannot be read.");
    // The new document is stored only once it is Ready with at least one page.
    m_document = std::move(document);
    m_pageCount = m_document->pageCount();
    // Cached images belong to the previous document.
    m_cache.clear();
    emit documentChanged();
}

QImage PrintPreviewModel::renderPage(int page, QSize size) {
    // Returns a null image with no document, for a page out of range, or for an empty size.
    if (!m_document || page < 0 || page >= m_pageCount || size.isEmpty())
        return {};
    // A hit needs the same page at the same pixel size; after a resize the page is rendered again.
    for (const Rendered& rendered : std::as_const(m_cache))
        if (rendered.page == page && rendered.size == size)
            return rendered.image;
    // On white paper: QtPdf leaves the page's background transparent.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawImage(QPoint(0, 0), m_document->render(page, size));
    }
    // Example: the 13th distinct rendering makes the list 13 long and the first one is removed,
    // leaving 12.
    m_cache.append({page, size, image});
    if (m_cache.size() > cachedPages)
        m_cache.removeFirst();
    return image;
}

void PrintPreviewModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void PrintPreviewModel::setStatus(const QString& text, bool error) {
    m_status = text;
    m_statusIsError = error;
    emit statusChanged();
}

void PrintPreviewModel::finish() {
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

// While printing or saving is under way, cancel does nothing; a successful print or save then ends
// the dialog through finish().
void PrintPreviewModel::cancel() {
    if (!m_busy)
        finish();
}

// Ignored while busy or before a document has loaded. The returned task is not awaited; the
// coroutine runs on its own.
void PrintPreviewModel::print(int printerIndex) {
    if (!m_busy && ready())
        _print(printerIndex);
}

void PrintPreviewModel::save() {
    if (!m_busy && ready())
        _save();
}

QCoro::Task<> PrintPreviewModel::_print(int printerIndex) {
    // An index outside `printers` is reported in status without becoming busy.
    if (printerIndex < 0 || printerIndex >= m_printers.size()) {
        setStatus(QStringLiteral("No printer chosen."), true);
        co_return;
    }
    QPointer<PrintPreviewModel> self(this);
    QPrinter printer(QPrinterInfo::printerInfo(m_printers.at(printerIndex)), QPrinter::HighResolution);
    printer.setDocName(m_documentName);
    PrintJob::applyPageFormat(printer);
    const bool printed = co_await printOn(&printer);
    if (self && printed)
        finish();
}

QCoro::Task<bool> PrintPreviewModel::printOn(QPrinter* printer) {
    QPointer<PrintPreviewModel> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Printing..."), false);
    try {
        // The producer is asked again; it must give the same document that load() previewed.
        const QByteArray bytes = co_await m_producer();
        // The model was deleted during the wait: return without touching any member.
        if (!self)
            co_return false;
        // Named, not a temporary: GCC 12 releases the captures of a lambda temporary inside a
        // co_await expression once too often.
        std::function<void(int, int)> progress = [self](int done, int total) {
            if (self)
                self->setStatus(QStringLiteral("Printing page %1 of %2...").arg(done).arg(total), false);
        };
        co_await PrintJob::printPdf(bytes, printer, std::move(progress));
    } catch (...) {
        const QString reason = errorText(std::current_exception());
        qCWarning(lcPrint).noquote() << QStringLiteral("Print error: ") + reason;
        // The warning is logged in every case; busy and status are only reset if the model still
        // exists.
        if (self) {
            setBusy(false);
            setStatus(QStringLiteral("Printing failed: ") + reason, true);
        }
        co_return false;
    }
    // Printing finished but the model is gone: the print still counts, though no status is set.
    if (!self)
        co_return true;
    setBusy(false);
    setStatus(QStringLiteral("Printed."), false);
    co_return true;
}

QCoro::Task<> PrintPreviewModel::_save() {
    QPointer<PrintPreviewModel> self(this);
    const bool saved = co_await saveTo(m_savePath);
    if (self && saved)
        finish();
}

// Follows the same steps as printOn, without progress reports or an in-progress status text.
QCoro::Task<bool> PrintPreviewModel::saveTo(QString path) {
    QPointer<PrintPreviewModel> self(this);
    setBusy(true);
    try {
        const QByteArray bytes = co_await m_producer();
        if (!self)
            co_return false;
        // Throws PrintError on failure, which the handler below turns into status text.
        PrintJob::saveExactBytes(path, bytes);
    } catch (...) {
        const QString reason = errorText(std::current_exception());
        if (self) {
            setBusy(false);
            setStatus(QStringLiteral("Saving failed: ") + reason, true);
        }
        co_return false;
    }
    if (self) {
        setBusy(false);
        setStatus(QStringLiteral("Saved."), false);
    }
    co_return true;
}

PrintPageView::PrintPageView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // The opaque white fill shows as a blank page until an image is drawn, and lets painting skip
    // blending.
    setFillColor(Qt::white);
    setOpaquePainting(true);
}

void PrintPageView::setModel(PrintPreviewModel* model) {
    if (model == m_model)
        return;
    // Drops this view's connections to the previous model.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &PrintPreviewModel::documentChanged, this, [this] { update(); });
    emit modelChanged();
    update();
}

void PrintPageView::setPage(int page) {
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
    update();
}

void PrintPageView::paint(QPainter* painter) {
    if (!m_model)
        return;
    // Renders at device pixels so the preview stays sharp: a 200×280 item at ratio 2 asks for a
    // 400×560 image. Without a window the ratio is 1.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    const QImage image = m_model->renderPage(m_page, pixels);
    // A null image (no document yet, or no such page) leaves only the white fill.
    if (!image.isNull())
        painter->drawImage(boundingRect(), image);
}
