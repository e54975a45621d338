#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

// Small helpers over OpenSSL's EVP interface, shared by the code that encrypts or hashes.
namespace Evp {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

inline unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}
inline const unsigned char* bytes(QByteArrayView data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// `count` bytes from the cryptographically secure generator; raises std::runtime_error on failure.
inline QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    if (RAND_bytes(bytes(out), count) != 1)
        throw std::runtime_error("no secure random bytes available");
    return out;
}

// The SHA-256 digest (32 bytes) of `data`.
inline QByteArray sha256(QByteArrayView data) {
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

} // namespace Evp
