#pragma once

#include "platform/printservice.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QPdfDocument;
class QPrinter;

// State of the print dialog for one document: its pages (rendered with QtPdf for the preview), the
// printers the system offers, printing, and saving the exact bytes. `finished` is emitted once, when
// the dialog is done (printed, saved or cancelled).
class PrintPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the print dialog")
    Q_PROPERTY(QString documentName READ documentName CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY documentChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY documentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)
    Q_PROPERTY(QStringList printers READ printers CONSTANT)
    Q_PROPERTY(QString pageFormat READ pageFormat CONSTANT)
    Q_PROPERTY(QString savePath READ savePath WRITE setSavePath NOTIFY savePathChanged)

public:
    PrintPreviewModel(QString documentName, PrintService::Producer producer, QObject* parent = nullptr);
    ~PrintPreviewModel() override;

    QString documentName() const { return m_documentName; }
    bool ready() const { return m_pageCount > 0; }
    int pageCount() const { return m_pageCount; }
    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    QStringList printers() const { return m_printers; }
    QString pageFormat() const;
    QString savePath() const { return m_savePath; }
    void setSavePath(const QString& path);
    bool isFinished() const { return m_finished; }

    // Asks the producer for the document and loads it for the preview. Raises what the producer
    // raised, or PrintError when QtPdf cannot read the bytes.
    QCoro::Task<> load();
    // The page rendered at `size` pixels (cached for the last few requests); a null image before the
    // document is loaded or for a page that does not exist.
    QImage renderPage(int page, QSize size);

    // Prints on the printer at this index of `printers`.
    Q_INVOKABLE void print(int printerIndex);
    // Saves the exact bytes of the document to `savePath`; the dialog stays open on a failure, with
    // its reason in `status`.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

    // The print itself on a configured printer (tests give a PDF-file printer). True when it printed.
    QCoro::Task<bool> printOn(QPrinter* printer);
    QCoro::Task<bool> saveTo(QString path);

signals:
    void documentChanged();
    void busyChanged();
    void statusChanged();
    void savePathChanged();
    void finished();

private:
    void finish();
    void setBusy(bool busy);
    void setStatus(const QString& text, bool error);
    QCoro::Task<> _print(int printerIndex);
    QCoro::Task<> _save();

    QString m_documentName;
    PrintService::Producer m_producer;
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
    int m_pageCount = 0;
    bool m_busy = false;
    bool m_finished = false;
    QString m_status;
    bool m_statusIsError = false;
    QStringList m_printers;
    QString m_savePath;
    struct Rendered {
        int page;
        QSize size;
        QImage image;
    };
    QList<Rendered> m_cache;
};

// One page of the print dialog's preview, drawn from the model's document at the item's size.
class PrintPageView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PrintPreviewModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit PrintPageView(QQuickItem* parent = nullptr);

    PrintPreviewModel* model() const { return m_model; }
    void setModel(PrintPreviewModel* model);
    int page() const { return m_page; }
    void setPage(int page);

    void paint(QPainter* painter) override;

signals:
    void modelChanged();
    void pageChanged();

private:
    QPointer<PrintPreviewModel> m_model;
    int m_page = 0;
};
