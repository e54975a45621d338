/*
 * Signs and verifies archive digests with Ed25519 through OpenSSL's EVP interface, and parses the
 * build's base64 public keys. Keys are held as raw 32-byte values; verify decodes the base64
 * signature and passes it to verifyWith with each key in turn, accepting on the first match. Key
 * generation and signing work on PEM private keys, from which rawPublicKey extracts the raw form
 * that parsePublicKeys and verify expect. OpenSSL objects are held in unique_ptr wrappers, so
 * every return and every throw frees them.
 */
#include "update/updatesignature.h"

#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

#ifndef TARVEN_UPDATE_PUBLIC_KEYS
#define TARVEN_UPDATE_PUBLIC_KEYS ""
#endif

namespace {

// Deleters that release each OpenSSL object with its matching free function when the unique_ptr
// goes out of scope.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

Pkey readPrivateKey(const QByteArray& pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        throw std::runtime_error("out of memory");
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // Refuses any key type other than Ed25519, so sign and publicKeyOf never work with, for
    // example, an RSA key.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("the key file does not hold an Ed25519 private key");
    return key;
}

// Fills a 32-byte buffer; a key whose raw form has any other length throws.
QByteArray rawPublicKey(EVP_PKEY* key) {
    QByteArray raw(UpdateSignature::publicKeySize, '\0');
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != size_t(UpdateSignature::publicKeySize))
        throw std::runtime_error("cannot read the public key");
    return raw;
}

// A key of the wrong size counts as a non-match rather than an error, so one bad entry does not
// stop the other keys from being tried. Ed25519 takes no separate hash, hence the null digest in
// the init call and the one-shot EVP_DigestVerify over the SHA-256 digest itself.
bool verifyWith(const QByteArray& publicKey, const QByteArray& digest, const QByteArray& signature) {
    if (publicKey.size() != UpdateSignature::publicKeySize)
        return false;
    Pkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx)
        return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(digest),
                            size_t(digest.size())) == 1;
}

} // namespace

namespace UpdateSignature {

QList<QByteArray> buildPublicKeys() {
    // Checked when the build is configured; a key that does not parse here cannot verify anything.
    try {
        return parsePublicKeys(QStringLiteral(TARVEN_UPDATE_PUBLIC_KEYS));
    } catch (const std::invalid_argument&) {
        return {};
    }
}

QList<QByteArray> parsePublicKeys(const QString& text) {
    // Static, so the pattern is compiled once; runs of separators count as one, so "A, B;C" gives
    // the entries A, B and C.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QList<QByteArray> keys;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const auto decoded =
            QByteArray::fromBase64Encoding(entry.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != publicKeySize)
            throw std::invalid_argument("not a base64 Ed25519 public key: " + entry.toStdString());
        keys.append(decoded.decoded);
    }
    return keys;
}

bool verify(const QByteArray& digest, const QString& signatureBase64, const QList<QByteArray>& publicKeys) {
    // Returns false on these cheap checks before OpenSSL is involved: a digest that is not 32
    // bytes, or an empty signature.
    if (digest.size() != digestSize || signatureBase64.isEmpty())
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signatureSize)
        return false;
    // Tries the keys in order and returns on the first match, so an empty key list always gives
    // false.
    for (const QByteArray& key : publicKeys)
        if (verifyWith(key, digest, decoded.decoded))
            return true;
    return false;
}

KeyPair generateKeyPair() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw std::runtime_error("cannot generate an Ed25519 key");
    Bio bio(BIO_new(BIO_s_mem()));
    // Writes the private key without a cipher (the null cipher argument) as PEM.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key");
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own memory, so the bytes are copied into the
    // QByteArray before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    KeyPair pair;
    pair.privateKeyPem = QByteArray(data, qsizetype(length));
    pair.publicKey = rawPublicKey(key.get());
    return pair;
}

QByteArray publicKeyOf(const QByteArray& privateKeyPem) {
    return rawPublicKey(readPrivateKey(privateKeyPem).get());
}

QString sign(const QByteArray& privateKeyPem, const QByteArray& digest) {
    Pkey key = readPrivateKey(privateKeyPem);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw std::runtime_error("cannot start signing");
    QByteArray signature(signatureSize, '\0');
    size_t length = size_t(signature.size());
    // An Ed25519 signature is 64 bytes; any other reported length throws. The result is standard
    // base64, the form verify decodes.
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(digest),
                       size_t(digest.size())) != 1 ||
        length != size_t(signatureSize))
        throw std::runtime_error("cannot sign");
    return QString::fromLatin1(signature.toBase64());
}

} // namespace UpdateSignature
