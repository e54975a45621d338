/*
 * Protects and recovers token values with Windows DPAPI for the current user. The entry name's
 * UTF-8 bytes are passed as additional entropy, so a stored text opens only under the same entry.
 * The protected bytes are stored as base64 behind the marker, and unprotect reverses those steps.
 * Any mismatch there gives no value rather than an error.
 */
#include "platform/windows/dpapitokenprotector.h"

#ifdef Q_OS_WIN

#include <windows.h>

#include <dpapi.h>

#include <stdexcept>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace {

// Points into the array's own storage without copying, so the array must outlive the blob and stay
// unchanged while the API reads it.
DATA_BLOB blob(QByteArray& data) {
    return DATA_BLOB{DWORD(data.size()), reinterpret_cast<BYTE*>(data.data())};
}

} // namespace

bool DpapiTokenProtector::isProtected(const QString& stored) const {
    return stored.startsWith(QLatin1String(marker));
}

QCoro::Task<QString> DpapiTokenProtector::protect(QString entry, QString value) {
    QByteArray plain = value.toUtf8();
    QByteArray entropy = entry.toUtf8();
    DATA_BLOB in = blob(plain);
    DATA_BLOB extra = blob(entropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Tarven Hours session token", &extra, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptProtectData failed");
    const QByteArray sealed(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    // DPAPI allocates the output buffer itself, so it is released with LocalFree once its bytes
    // are copied.
    LocalFree(out.pbData);
    co_return QLatin1String(marker) + QString::fromLatin1(sealed.toBase64());
}

QCoro::Task<std::optional<QString>> DpapiTokenProtector::unprotect(QString entry, QString stored) {
    if (!isProtected(stored))
        co_return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(qsizetype(qstrlen(marker))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    QByteArray sealed = *decoded;
    QByteArray entropy = entry.toUtf8();
    DATA_BLOB in = blob(sealed);
    DATA_BLOB extra = blob(entropy);
    DATA_BLOB out{};
    // This fails for another entry's entropy, another user's data or altered bytes, and each case
    // gives none.
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        co_return std::nullopt;
    const QByteArray plain(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    co_return QString::fromUtf8(plain);
}

#endif
