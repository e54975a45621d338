#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <stdexcept>

// A print operation failed (the dialog could not be shown, the document could not be read, the
// printer could not be opened or the file not written).
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's print dialog for one finished PDF document: it shows the real pages, offers A4 with
// 2 cm margins, prints them through the system's printing, or saves the document's exact bytes to a
// file the user picks.
class PrintService {
public:
    // Returns the bytes of the finished document. The dialog may call it more than once (for example
    // again before printing); it must give the same document every time.
    using Producer = std::function<QCoro::Task<QByteArray>()>;

    virtual ~PrintService() = default;

    // Shows the dialog for the document named `documentName` (also the suggested file name) and
    // completes when the dialog has been closed: printed, saved or cancelled alike. Raises PrintError
    // (or what the producer raised) when the dialog cannot do its work.
    virtual QCoro::Task<> showPrintDialog(QString documentName, Producer producer) = 0;
};
