// The backup file reader. The input is read twice: as a backup file opened with a fixed password,
// and as the document inside a file encrypted with that password, so that the document parser sees
// the input itself rather than what random bytes decrypt to.
#include "backup/tarvenbackup.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

const QString password = QStringLiteral("fuzzing password");

// Reads a decrypted document and what an import and the file name take from it.
void readDocument(const QByteArray& plain) {
    try {
        const TarvenBackup::Json document = TarvenBackup::parseDocument(plain);
        check(document.is_object());
        (void)document.dump(); // the document is sent on as JSON
        std::optional<TarvenBackup::Json> profile;
        if (const auto it = document.find("profile"); it != document.end() && !it->is_null())
            profile = *it;
        (void)TarvenBackup::fileName(profile, QDateTime(QDate(2026, 3, 5), QTime(8, 7)));
        // What was read is written back unchanged by an export.
        if (const auto logs = document.find("work_logs"); logs != document.end() && logs->is_array()) {
            const std::vector<TarvenBackup::Json> records(logs->begin(), logs->end());
            const TarvenBackup::Json written = TarvenBackup::parseDocument(
                TarvenBackup::buildDocument(records, profile, QStringLiteral("2026-03-05T08:07:00.000")));
            check(written["work_logs"] == *logs);
            check(profile ? written["profile"] == *profile : written["profile"].is_null());
        }
    } catch (const BackupFormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    try {
        readDocument(TarvenBackup::decrypt(bytes, password));
    } catch (const BackupFormatError&) {
    }
    if (const auto unpadded = TarvenBackup::unpad(bytes))
        check(TarvenBackup::pad(*unpadded) == bytes);

    static const QByteArray key = TarvenBackup::deriveKey(password);
    const QByteArray iv = bytes.left(TarvenBackup::ivSize).leftJustified(TarvenBackup::ivSize, '\0');
    const QByteArray file = TarvenBackup::encryptWith(bytes, key, iv);
    const QByteArray plain = TarvenBackup::decrypt(file, password);
    check(plain == bytes);
    readDocument(plain);
    return 0;
}
