#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

class QPrinter;

namespace PrintJob {

// The page format the print dialog offers: A4 portrait with 2 cm margins. The pages themselves are
// printed whole onto the paper (the document carries its own margins).
void applyPageFormat(QPrinter& printer);

// Prints every page of the PDF document onto `printer`: each page rendered at the printer's
// resolution (at most 300 dots per inch) on white and drawn over the whole sheet. Yields to the event loop
// after every page so that the window stays responsive; `progress(done, total)` is told after each page.
// Raises PrintError when the document cannot be read or the printer cannot be opened.
QCoro::Task<> printPdf(QByteArray pdf, QPrinter* printer, std::function<void(int, int)> progress = {});

// Writes the bytes to `path` exactly as given (atomically: all or nothing). Raises PrintError with the
// system's reason when it cannot.
void saveExactBytes(const QString& path, const QByteArray& bytes);

// Where "save as PDF" proposes to write the document: the user's documents folder (or home) and the
// document name made safe for a path.
QString defaultSavePath(const QString& documentName);

} // namespace PrintJob
