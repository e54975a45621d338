// The print dialog layer: printing the pages through QPrinter, saving the exact bytes, the preview's
// rendering, and the dialog opened from ReportExporter in a real window (save, cancel, accessible
// names).
#include "../tracking/uitest.h"
#include "fakebackend.h"
#include "platform/printdialog.h"
#include "platform/printjob.h"
#include "platform/printpreview.h"
#include "qmlharness.h"
#include "reportfixtures.h"
#include "reports/reportexporter.h"
#include "reports/reportwriter.h"
#include "taskrunner.h"

#include <QPrinter>
#include <QQmlComponent>
#include <QtTest>

using namespace reportfixture;

namespace {

// 90 days alternating paid and unpaid breaks, enough for the at least three pages that
// printsEveryPage asserts; the creation time is fixed.
QByteArray threePageReport() {
    ReportInput input;
    for (int i = 0; i < 90; ++i)
        input.logs.push_back(
            dayLog(i % 2 == 0, QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate).toStdString()));
    input.created = QDateTime(QDate(2026, 12, 14), QTime(10, 15));
    return writeReportPdf(input);
}

// Wraps ready bytes in a finished coroutine, because PrintPreviewModel's producer has to return a
// task.
QCoro::Task<QByteArray> give(QByteArray bytes) {
    co_return bytes;
}

// The totals match the two rows: 8.00 + 7.50 = 15.5 hours, gross 160 + 150 = 310, tax 33.60 +
// 31.50 = 65.10 and net 310 - 65.10 = 244.9.
ReportSelection smallSelection() {
    ReportSelection s;
    s.logs = {dayLog(true), dayLog(false, "2026-12-15")};
    s.title = QStringLiteral("Work Report");
    s.currencySymbol = QStringLiteral("€");
    s.totalHours = 15.5;
    s.gross = 310;
    s.totalTax = 65.1;
    s.net = 244.9;
    return s;
}

} // namespace

// init() makes a fresh fake backend for each test and openExporter() replaces the harness; the
// temporary directory is shared by all tests and removed with the object.
class TestReportPrint : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QmlHarness> m_harness;
    QTemporaryDir m_dir;

    // A window holding a ReportExporter, as the Reports tab will.
    ReportExporter* openExporter() {
        // The harness's client points at this test's backend, so the backend must already exist
        // (init runs first).
        m_harness = std::make_unique<QmlHarness>(m_backend->baseUrl());
        QQmlComponent component(&m_harness->engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                          "import TarvenHours\n"
                          "ApplicationWindow { width: 1000; height: 760; visible: true;"
                          " Material.theme: Material.Dark; Material.accent: Theme.accent;"
                          " ReportExporter { objectName: \"exporter\" } }",
                          QUrl(QStringLiteral("qrc:/qt/qml/TarvenHours/_report_test.qml")));
        // Returns null and prints the QML errors if the component fails, so the calling test fails
        // at QVERIFY(exporter).
        QObject* window = component.create();
        if (!window) {
            qWarning() << component.errors();
            return nullptr;
        }
        // Parenting the window to the engine means it is destroyed together with the harness in
        // cleanup().
        window->setParent(&m_harness->engine());
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        if (!QTest::qWaitForWindowExposed(quickWindow))
            return nullptr;
        auto* exporter = window->findChild<ReportExporter*>(QStringLiteral("exporter"));
        if (exporter)
            exporter->setStore(m_harness->scope().workLogs()); // its client talks to the fake backend
        return exporter;
    }
    QQuickItem* item(ReportExporter* exporter, const char* name) {
        return ui::findItem(exporter->window(), QString::fromLatin1(name));
    }
    PrintPreviewModel* openDialog(ReportExporter* exporter) {
        QQuickItem* dialogPage = nullptr;
        // The dialog counts as ready only when the preview page exists and its page-count label
        // reads "Pages:", meaning the document has been produced and loaded. The wait gives up
        // after 20 s and returns null.
        if (!QTest::qWaitFor(
                [&] {
                    dialogPage = item(exporter, "printPreviewPage");
                    auto* label = item(exporter, "printPageCount");
                    return dialogPage && label &&
                           label->property("text").toString().startsWith(QStringLiteral("Pages:"));
                },
                20000))
            return nullptr;
        // The preview's model is read from the page item's "model" property.
        return qobject_cast<PrintPreviewModel*>(dialogPage->property("model").value<QObject*>());
    }

private slots:
    void initTestCase() {
        initQmlTesting();
        QVERIFY(m_dir.isValid());
    }
    void init() { m_backend = std::make_unique<FakeBackend>(); }
    void cleanup() {
        // The harness is released before the backend because its client and store were built on
        // the backend's URL.
        m_harness.reset();
        m_backend.reset();
    }

    // Every page goes to the printer, drawn over the whole A4 sheet.
    void printsEveryPage() {
        const QByteArray pdf = threePageReport();
        const int pages = pdfPages(pdf);
        QVERIFY(pages >= 3);
        const QString out = m_dir.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        // applyPageFormat must leave A4 with 20 mm margins on every side, which the next two
        // checks require.
        printer.setResolution(150);
        PrintJob::applyPageFormat(printer);
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
        int progressCalls = 0;
        const auto outcome = tarventest::runTask(PrintJob::printPdf(pdf, &printer,
                                                                    [&](int done, int total) {
                                                                        ++progressCalls;
                                                                        QCOMPARE(total, pages);
                                                                        QCOMPARE(done, progressCalls);
                                                                    }),
                                                 60000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(progressCalls, pages);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray printed = file.readAll();
        // The printed file must have the same number of pages as the source, each on an A4 sheet.
        QCOMPARE(pdfPages(printed), pages);
        QVERIFY(pdfInfo(printed).contains(QStringLiteral("(A4)")));
    }

    void unreadableDocumentFailsToPrint() {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("never.pdf")));
        // Bytes that are not a PDF end the task with a PrintError instead of printing empty pages.
        const auto outcome = tarventest::runTask(PrintJob::printPdf(QByteArray("not a pdf"), &printer));
        QVERIFY(outcome.failedWith<PrintError>());
    }

    void savesExactBytes() {
        const QByteArray pdf = threePageReport();
        const QString path = m_dir.filePath(QStringLiteral("saved.pdf"));
        PrintJob::saveExactBytes(path, pdf);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf);
        // A save into a directory that does not exist throws PrintError.
        QVERIFY_THROWS_EXCEPTION(
            PrintError, PrintJob::saveExactBytes(m_dir.filePath(QStringLiteral("no/such/dir/x.pdf")), pdf));
    }

    void defaultSavePathStaysInItsFolder() {
        // The "/" in the suggested name becomes "_", so the file stays in the default folder; ".."
        // is kept only as text within the file name.
        const QString path =
            PrintJob::defaultSavePath(QStringLiteral("../A/B_Work_Report_20261214_1015.pdf"));
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral(".._A_B_Work_Report_20261214_1015.pdf"));
    }

    // The preview renders the real pages: white paper with dark text on it.
    void previewRendersPages() {
        const QByteArray pdf = threePageReport();
        int produced = 0;
        // produced counts how often the model asks for the document.
        PrintPreviewModel model(QStringLiteral("x.pdf"), [&] {
            ++produced;
            return give(pdf);
        });
        QVERIFY(tarventest::runTask(model.load()).ok());
        // load() asks the producer exactly once.
        QCOMPARE(produced, 1);
        QCOMPARE(model.pageCount(), pdfPages(pdf));
        // 300 x 424 is close to A4's 1 : 1.414 ratio; the corner pixel at (2, 2) must be white
        // paper.
        const QImage page = model.renderPage(0, QSize(300, 424));
        QCOMPARE(page.size(), QSize(300, 424));
        QCOMPARE(QColor(page.pixel(2, 2)), QColor(Qt::white));
        int dark = 0;
        // Counts pixels with a grey value below 100; more than 500 of them shows that text was
        // actually drawn.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 100;
        QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
        // An out-of-range page index gives a null image.
        QVERIFY(model.renderPage(99, QSize(300, 424)).isNull());

        // Saving asks the producer again and writes its bytes.
        const QString path = m_dir.filePath(QStringLiteral("model.pdf"));
        QSignalSpy finished(&model, &PrintPreviewModel::finished);
        QVERIFY(tarventest::runTask(model.saveTo(path)).ok());
        // saveTo() asks the producer a second time instead of reusing the bytes it loaded.
        QCOMPARE(produced, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf);
    }

    // DOWNLOAD's path through the real dialog: the preview shows the pages, SAVE AS PDF writes the
    // exact bytes and closes the dialog.
    void dialogSavesTheDocument() {
        ReportExporter* exporter = openExporter();
        QVERIFY(exporter);
        QVERIFY(!exporter->busy());
        // busy() stays true from start() until the dialog is finished.
        exporter->start(smallSelection());
        QVERIFY(exporter->busy());
        PrintPreviewModel* model = openDialog(exporter);
        QVERIFY(model);
        // The document name is the owner's name with underscores, then the date as 8 digits and
        // the time as 4 digits.
        QVERIFY(QRegularExpression(QStringLiteral("^Tarven_Ziridi_Work_Report_\\d{8}_\\d{4}\\.pdf$"))
                    .match(model->documentName())
                    .hasMatch());
        QCOMPARE(QFileInfo(model->savePath()).fileName(), model->documentName());
        QCOMPARE(item(exporter, "printPageCount")->property("text").toString(), QStringLiteral("Pages: 1"));

        for (const char* name : {"printButton", "printSaveButton", "printCancelButton", "printSavePath"}) {
            QQuickItem* control = item(exporter, name);
            QVERIFY2(control, name);
            // The expected accessible name is the "label" property when the item has one,
            // otherwise its "text".
            const QString label = control->property("label").isValid() ? control->property("label").toString()
                                                                       : control->property("text").toString();
            QCOMPARE(ui::accessibleName(control), label);
        }
        QCOMPARE(ui::accessibleName(item(exporter, "printPrinter")), QStringLiteral("Printer"));

        const QString path = m_dir.filePath(QStringLiteral("from-dialog.pdf"));
        model->setSavePath(path);
        // The press goes through the accessibility interface, so the button is reached the way
        // assistive tools reach it.
        QVERIFY(ui::accessiblePress(item(exporter, "printSaveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!exporter->busy(), 20000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(squeezedLines(pdfText(saved)).contains(QStringLiteral("TOTAL WORKED: 15.50 hrs")));
        // Passes once the save button is gone or hidden, that is, once the dialog has closed.
        QTRY_VERIFY(!item(exporter, "printSaveButton") || !item(exporter, "printSaveButton")->isVisible());
    }

    void dialogCancelWritesNothing() {
        ReportExporter* exporter = openExporter();
        QVERIFY(exporter);
        exporter->start(smallSelection());
        PrintPreviewModel* model = openDialog(exporter);
        QVERIFY(model);
        const QString path = m_dir.filePath(QStringLiteral("cancelled.pdf"));
        model->setSavePath(path);
        // Cancelling releases the exporter without writing the chosen path.
        ui::click(item(exporter, "printCancelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!exporter->busy(), 10000);
        QVERIFY(!QFile::exists(path));
    }

    // A failed save keeps the dialog open and says why.
    void dialogShowsSaveFailure() {
        ReportExporter* exporter = openExporter();
        QVERIFY(exporter);
        exporter->start(smallSelection());
        PrintPreviewModel* model = openDialog(exporter);
        QVERIFY(model);
        // The folder does not exist, so the save fails.
        model->setSavePath(m_dir.filePath(QStringLiteral("missing/folder/x.pdf")));
        ui::click(item(exporter, "printSaveButton"));
        QTRY_VERIFY(model->statusIsError());
        QVERIFY(model->status().startsWith(QStringLiteral("Saving failed: ")));
        // After the failure the dialog stays open and the exporter stays busy until cancel()
        // releases it.
        QVERIFY(exporter->busy());
        model->cancel();
        QTRY_VERIFY(!exporter->busy());
    }
};

QTEST_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
