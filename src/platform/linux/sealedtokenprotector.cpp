/*
 * Encrypts and decrypts token values with AES-256-GCM under keys from an ordered list of key
 * sources. protect() asks each source in turn, creating a key where needed, seals with the first
 * key it gets and writes that source's name into the stored text. unprotect() parses the name back
 * out and asks only that source, never creating a key. Every failure to open becomes none, so an
 * unreadable value counts as missing. The weak-source warning appears at most once per protector.
 */
#include "platform/linux/sealedtokenprotector.h"

#include "platform/tokenlogging.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace {

// The nonce length is also set as the IV length on each context, and the nonce sits first in the
// sealed bytes.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}
unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

SealedTokenProtector::SealedTokenProtector(std::vector<std::unique_ptr<SealingKeySource>> sources)
    : m_sources(std::move(sources)) {}

QByteArray SealedTokenProtector::seal(const QByteArray& key, const QByteArray& associated,
                                      const QByteArray& plain) {
    if (key.size() != SealingKeySource::keySize)
        throw std::runtime_error("sealing key of the wrong size");
    // The layout is nonce | ciphertext | tag, and GCM ciphertext is as long as the plain text: 5
    // plain bytes make 12 + 5 + 16 = 33 bytes.
    QByteArray out(nonceSize + plain.size() + tagSize, '\0');
    // The random nonce is written straight into the first 12 output bytes, which are then passed
    // as the IV.
    if (RAND_bytes(bytes(out), nonceSize) != 1)
        throw std::runtime_error("no secure random bytes available");
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int total = 0;
    // The order matters: cipher, then IV length, then key and IV. The update with a null output
    // feeds the associated data, which is authenticated but not encrypted.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(out)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associated), int(associated.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), bytes(out) + nonceSize, &length, bytes(plain), int(plain.size())) ==
            1 &&
        (total = length, EVP_EncryptFinal_ex(context.get(), bytes(out) + nonceSize + total, &length) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize,
                            bytes(out) + nonceSize + plain.size()) == 1;
    if (!ok)
        throw std::runtime_error("sealing failed");
    return out;
}

std::optional<QByteArray> SealedTokenProtector::open(const QByteArray& key, const QByteArray& associated,
                                                     const QByteArray& sealed) {
    // Fewer than 28 bytes cannot hold both a nonce and a tag.
    if (key.size() != SealingKeySource::keySize || sealed.size() < nonceSize + tagSize)
        return std::nullopt;
    // For example, 33 sealed bytes leave 33 − 12 − 16 = 5 ciphertext bytes.
    const qsizetype cipherSize = sealed.size() - nonceSize - tagSize;
    QByteArray plain(cipherSize, '\0');
    QByteArray tag = sealed.right(tagSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The expected tag is set before the final step. That step fails when the key, the associated
    // data or the bytes do not match, so a mismatch gives none and never garbage.
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(sealed)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(associated), int(associated.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(sealed) + nonceSize, int(cipherSize)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &length) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

// Only the marker prefix is checked here; unprotect validates the rest.
bool SealedTokenProtector::isProtected(const QString& stored) const {
    return stored.startsWith(QLatin1String(marker));
}

void SealedTokenProtector::noteSource(const SealingKeySource& source) {
    // The warning is logged only for the first weak source used, once per protector.
    if (source.isWeak() && !m_weakNoted) {
        m_weakNoted = true;
        qCWarning(lcTokens).noquote()
            << "No Secret Service keyring is running: session tokens are sealed with a per-user key file"
            << "(weaker protection: anyone who can read this user's files can open them)";
    }
}

QCoro::Task<QString> SealedTokenProtector::protect(QString entry, QString value) {
    for (const auto& source : m_sources) {
        // With create true, a source without a key makes one; a source that still gives none is
        // skipped.
        const std::optional<QByteArray> key = co_await source->key(true);
        if (!key)
            continue;
        noteSource(*source);
        // The entry name is the associated data, so a value copied into another entry fails to
        // open.
        const QByteArray sealed = seal(*key, entry.toUtf8(), value.toUtf8());
        // For example: tarven-sealed:v1:keyring:<base64>.
        co_return QLatin1String(marker) + source->name() + u':' + QString::fromLatin1(sealed.toBase64());
    }
    // Reached when no source gave a key; the task raises rather than returning any text.
    throw std::runtime_error("no key is available to protect the session tokens");
}

QCoro::Task<std::optional<QString>> SealedTokenProtector::unprotect(QString entry, QString stored) {
    if (!isProtected(stored))
        co_return std::nullopt;
    const QString rest = stored.mid(qsizetype(qstrlen(marker)));
    // The source name ends at the first colon after the marker; base64 contains no colon.
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        co_return std::nullopt;
    const QString sourceName = rest.left(colon);
    // Strict decoding: any character outside base64 gives none, never partial bytes.
    const auto decoded = QByteArray::fromBase64Encoding(rest.mid(colon + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    // Only the source named in the value is asked. An unknown name falls through to the log line
    // below.
    for (const auto& source : m_sources) {
        if (source->name() != sourceName)
            continue;
        // With create false, opening never makes a new key, which could not open the value anyway.
        const std::optional<QByteArray> key = co_await source->key(false);
        if (!key)
            break;
        noteSource(*source);
        const std::optional<QByteArray> plain = open(*key, entry.toUtf8(), *decoded);
        if (!plain)
            break;
        co_return QString::fromUtf8(*plain);
    }
    // Reached for an unknown source name, a source without a key, or bytes that fail to open. A
    // missing colon or bad base64 returns earlier without this line.
    qCInfo(lcTokens).noquote() << "A stored value of" << entry << "cannot be opened; it counts as missing";
    co_return std::nullopt;
}
