/*
 * Implements the backup file format. A password becomes a key by SHA-256, and the document is
 * PKCS#7-padded and encrypted with AES-256-CTR behind a random 16-byte IV. Decryption reverses
 * this and treats bad padding as a wrong password or damaged file. It also writes the JSON
 * document by hand around already parsed records and parses a decrypted document, retrying once
 * after invalid UTF-8. Finally, it derives the offered file name from the profile's company, or
 * its first and last name, plus a timestamp.
 */
#include "backup/tarvenbackup.h"

#include "platform/evp.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// White space as a regular expression's "\s" sees it.
bool isPatternSpace(char16_t c) {
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// White space removed by trimming: the pattern's set and NEXT LINE.
bool isTrimSpace(char16_t c) {
    return isPatternSpace(c) || c == 0x0085;
}

bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    // An all-blank text leaves begin equal to end and gives an empty string.
    while (begin < end && isTrimSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isTrimSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// A profile value used as it stands: a text unchanged, null or missing as `fallback`, anything else in
// its JSON form.
QString nameValue(const TarvenBackup::Json& profile, const char* key, const QString& fallback) {
    const auto found = profile.find(key);
    // A null value counts as missing, so {"first_name": null} gives the fallback.
    if (found == profile.end() || found->is_null())
        return fallback;
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    // A number such as 42 comes back as "42", and an array or object as its compact JSON text.
    return QString::fromStdString(found->dump());
}

} // namespace

QByteArray TarvenBackup::deriveKey(const QString& password) {
    return Evp::sha256(password.toUtf8());
}

QByteArray TarvenBackup::pad(QByteArray data) {
    // Always between 1 and 16: a 20-byte input gets 12 bytes of value 12, and a 32-byte input gets
    // a full extra block of 16 bytes of value 16.
    const int padding = blockSize - int(data.size() % blockSize);
    data.append(padding, char(padding));
    return data;
}

std::optional<QByteArray> TarvenBackup::unpad(QByteArray data) {
    if (data.isEmpty() || data.size() % blockSize != 0)
        return std::nullopt;
    // The last byte names the padding length; a value outside 1 to 16, or longer than the data, is
    // refused before any bytes are compared.
    const int padding = static_cast<unsigned char>(data.back());
    if (padding < 1 || padding > blockSize || padding > data.size())
        return std::nullopt;
    const char* tail = data.constData() + data.size() - padding;
    if (!std::all_of(tail, tail + padding,
                     [padding](char c) { return static_cast<unsigned char>(c) == padding; }))
        return std::nullopt;
    data.chop(padding);
    return data;
}

namespace {

// AES-256-CTR over `size` bytes at `data`, in place.
void ctrInPlace(const QByteArray& key, const QByteArray& iv, char* data, qsizetype size) {
    // The sizes are checked here because the cipher reads a fixed 32 and 16 bytes from the
    // pointers it is given.
    if (key.size() != TarvenBackup::keySize || iv.size() != TarvenBackup::ivSize)
        throw std::invalid_argument("AES-256-CTR needs a 32-byte key and a 16-byte counter block");
    Evp::CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, Evp::bytes(key), Evp::bytes(iv)) != 1)
        throw std::runtime_error("AES-256-CTR is not available");
    // In pieces that fit the interface's int lengths; the counter carries on between pieces.
    auto* cursor = reinterpret_cast<unsigned char*>(data);
    while (size > 0) {
        // A 3 GiB buffer is processed in three pieces of 1 GiB each.
        const int piece = int(std::min<qsizetype>(size, qsizetype(1) << 30));
        int written = 0;
        // In CTR mode the output is as long as the input, so a shorter written count is treated as
        // a failure.
        if (EVP_EncryptUpdate(context.get(), cursor, &written, cursor, piece) != 1 || written != piece)
            throw std::runtime_error("AES-256-CTR failed");
        cursor += piece;
        size -= piece;
    }
}

} // namespace

QByteArray TarvenBackup::ctr(const QByteArray& key, const QByteArray& iv, QByteArray data) {
    ctrInPlace(key, iv, data.data(), data.size());
    return data;
}

QByteArray TarvenBackup::encryptWith(const QByteArray& document, const QByteArray& key,
                                     const QByteArray& iv) {
    // One buffer for the whole file, encrypted in place: a large backup is copied once, not per step.
    const int padding = blockSize - int(document.size() % blockSize);
    // The layout is IV, then document, then padding: a 100-byte document gets 12 padding bytes and
    // makes a 128-byte file.
    QByteArray out(ivSize + document.size() + padding, Qt::Uninitialized);
    std::memcpy(out.data(), iv.constData(), ivSize);
    std::memcpy(out.data() + ivSize, document.constData(), size_t(document.size()));
    std::memset(out.data() + ivSize + document.size(), padding, size_t(padding));
    // Only the part after the IV is encrypted; the IV stays in clear so that decrypt can read it
    // back.
    ctrInPlace(key, iv, out.data() + ivSize, out.size() - ivSize);
    return out;
}

QByteArray TarvenBackup::encrypt(const QByteArray& document, const QString& password) {
    return encryptWith(document, deriveKey(password), Evp::randomBytes(ivSize));
}

QByteArray TarvenBackup::decrypt(const QByteArray& file, const QString& password) {
    if (file.size() < ivSize)
        throw BackupFormatError(invalidFileText());
    const qsizetype cipherSize = file.size() - ivSize;
    // A file of exactly 16 bytes (an IV and no ciphertext) or a ragged length fails with the same
    // text as a wrong password.
    if (cipherSize == 0 || cipherSize % blockSize != 0)
        throw BackupFormatError(undecryptableText());
    QByteArray plain(cipherSize, Qt::Uninitialized);
    std::memcpy(plain.data(), file.constData() + ivSize, size_t(cipherSize));
    ctrInPlace(deriveKey(password), file.first(ivSize), plain.data(), plain.size());
    // plain holds at least one block here, so back() is valid and a padding of up to 16 never
    // reaches past its start.
    const int padding = static_cast<unsigned char>(plain.back());
    if (padding < 1 || padding > blockSize ||
        !std::all_of(plain.cend() - padding, plain.cend(),
                     [padding](char c) { return static_cast<unsigned char>(c) == padding; }))
        throw BackupFormatError(undecryptableText());
    plain.truncate(plain.size() - padding);
    return plain;
}

QByteArray TarvenBackup::buildDocument(const std::vector<Json>& workLogs, const std::optional<Json>& profile,
                                       const QString& exportedAt) {
    // Written by hand around the records so that the 100,000 records of a large account are not copied
    // into a second tree first; each record is dumped as it came (compact, UTF-8 as is).
    std::string out;
    out.reserve(64 + workLogs.size() * 256);
    out += "{\"version\":";
    out += std::to_string(documentVersion);
    out += ",\"exported_at\":";
    // The timestamp is passed through a JSON string so that quotes and control characters are
    // escaped.
    out += Json(exportedAt.toStdString()).dump();
    out += ",\"work_logs\":[";
    bool first = true;
    for (const Json& log : workLogs) {
        if (!first)
            out += ',';
        first = false;
        out += log.dump();
    }
    out += "],\"profile\":";
    out += profile ? profile->dump() : std::string("null");
    out += '}';
    return QByteArray::fromStdString(out);
}

TarvenBackup::Json TarvenBackup::parseDocument(const QByteArray& plain) {
    // The final false makes the parser return a discarded value instead of throwing.
    Json document = Json::parse(plain.cbegin(), plain.cend(), nullptr, false);
    if (document.is_discarded()) {
        // The parser refuses invalid UTF-8; replace it by U+FFFD and try once more.
        const QByteArray repaired = QString::fromUtf8(plain).toUtf8();
        // A second parse is tried only when the repair changed the bytes; unchanged bytes would
        // fail the same way.
        if (repaired != plain)
            document = Json::parse(repaired.cbegin(), repaired.cend(), nullptr, false);
    }
    if (document.is_discarded())
        throw BackupFormatError(undecryptableText());
    if (!document.is_object())
        throw BackupFormatError(QStringLiteral("The backup document is not a JSON object"));
    return document;
}

QString TarvenBackup::cleanCompany(const QString& company) {
    QString kept;
    kept.reserve(company.size());
    // Characters other than ASCII word characters and pattern white space are dropped: "Acme,
    // Inc." becomes "Acme Inc" and then "Acme_Inc".
    for (QChar c : company)
        if (isWordChar(c.unicode()) || isPatternSpace(c.unicode()))
            kept.append(c);
    // Only the ASCII space becomes "_"; other white space kept inside the name stays as it is.
    return trimmed(kept).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString TarvenBackup::baseName(const std::optional<Json>& profile) {
    if (!profile || !profile->is_object())
        return QStringLiteral("TarvenBackup");
    const auto company = profile->find("company");
    if (company != profile->end() && company->is_string()) {
        const QString text = QString::fromStdString(company->get<std::string>());
        // A company made only of white space falls through to the name fields.
        if (!trimmed(text).isEmpty())
            return cleanCompany(text);
    }
    // The key names are used as written; a profile lacking both gives "Tarven_Hours".
    return nameValue(*profile, "first_name", QStringLiteral("Tarven")) + QLatin1Char('_') +
           nameValue(*profile, "lastname", QStringLiteral("Hours"));
}

QString TarvenBackup::fileName(const std::optional<Json>& profile, const QDateTime& now) {
    // "C" keeps the digits Latin whatever the default locale.
    return baseName(profile) + QLatin1Char('_') +
           QLocale::c().toString(now, QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".tarven");
}
