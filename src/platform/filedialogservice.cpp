#include "platform/filedialogservice.h"

#include <QSaveFile>

void writePrivateFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile would carry over the permissions of a file it replaces; a backup is for its owner only.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileDialogError(QStringLiteral("cannot write %1: %2").arg(path, reason).toStdString());
    }
}
