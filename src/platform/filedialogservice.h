#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The dialog could not be shown, or the chosen file could not be written.
class FileDialogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// File save and file open dialogs.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;

    // Asks where to save (`suggestedName` preset, a question before an existing file is replaced) and
    // writes `bytes` there with writePrivateFile. The chosen path, or none when the user cancelled.
    // Raises FileDialogError when the dialog cannot be shown or the file cannot be written.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                         QStringList nameFilters, QByteArray bytes) = 0;
    // Asks for one existing file and gives its whole content; none when the user cancelled or the file
    // cannot be read.
    virtual QCoro::Task<std::optional<QByteArray>> openFile(QString title, QStringList nameFilters) = 0;
};

// Writes `bytes` to `path` atomically (a temporary file in the same folder, renamed over the target
// only when complete) with the permissions 0600, also when it replaces an existing file. Raises
// FileDialogError on failure; the target is then left as it was.
void writePrivateFile(const QString& path, const QByteArray& bytes);
