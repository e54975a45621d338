#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

// The backup file and its document. A file is a 16-byte random initialisation vector followed by the
// AES-256-CTR ciphertext of the PKCS#7-padded document; the key is the SHA-256 of the password's UTF-8
// bytes. There is no header and no authentication tag: integrity rests on the padding check and on the
// document parsing as JSON, so every failure of those is reported with one text that does not tell a
// wrong password from a damaged file.
class TarvenBackup {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int ivSize = 16;
    static constexpr int blockSize = 16;
    static constexpr int keySize = 32;
    static constexpr int documentVersion = 1;

    // Shown for a file shorter than the initialisation vector.
    static QString invalidFileText() { return QStringLiteral("Invalid backup file"); }
    // Shown for a wrong password and for any damage found while decrypting or parsing.
    static QString undecryptableText() { return QStringLiteral("Wrong password or damaged backup file"); }

    // The 32-byte key of a password: the SHA-256 digest of its UTF-8 bytes.
    static QByteArray deriveKey(const QString& password);

    // PKCS#7: pads to a whole number of blocks; a full block of 16 when already aligned.
    static QByteArray pad(QByteArray data);
    // Checks and removes PKCS#7 padding; none when it does not check out.
    static std::optional<QByteArray> unpad(QByteArray data);

    // AES-256-CTR of `data` with `key`, the counter block starting at `iv` and counting as one 128-bit
    // big-endian integer. Encryption and decryption are the same operation.
    static QByteArray ctr(const QByteArray& key, const QByteArray& iv, QByteArray data);

    // A whole backup file for `document`, with a new random initialisation vector.
    static QByteArray encrypt(const QByteArray& document, const QString& password);
    // The same with a given key and initialisation vector.
    static QByteArray encryptWith(const QByteArray& document, const QByteArray& key, const QByteArray& iv);
    // The document of a backup file. Raises BackupFormatError with invalidFileText() for a file shorter
    // than 16 bytes, and with undecryptableText() when the ciphertext is not a non-empty whole number of
    // blocks or the padding does not check out.
    static QByteArray decrypt(const QByteArray& file, const QString& password);

    // The document as compact JSON in UTF-8 with its keys in order: version, exported_at, work_logs
    // (the records exactly as given), profile (or null).
    static QByteArray buildDocument(const std::vector<Json>& workLogs, const std::optional<Json>& profile,
                                    const QString& exportedAt);
    // Parses a decrypted document. Invalid UTF-8 is replaced by U+FFFD before parsing. Raises
    // BackupFormatError with undecryptableText() when it is not JSON, and with its own text when the
    // JSON is not an object.
    static Json parseDocument(const QByteArray& plain);

    // The file name offered for a new backup: base name, "_", the time as yyyyMMdd_HHmm, ".tarven".
    static QString fileName(const std::optional<Json>& profile, const QDateTime& now);
    // The base name chosen from the profile record (see fileName).
    static QString baseName(const std::optional<Json>& profile);
    // A company name cleaned for a file name: runs of characters other than ASCII letters, digits, "_"
    // and white space removed, trimmed, each space replaced by "_".
    static QString cleanCompany(const QString& company);
};

// A backup file that cannot be read: too short, wrong password or damaged, or not a backup document.
class BackupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit BackupFormatError(const QString& text) : std::runtime_error(text.toStdString()) {}
};
