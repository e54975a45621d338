#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Authenticity of release archives: each archive is signed with Ed25519 over its SHA-256 digest, the
// signature travels in the update descriptor as base64, and the public keys that releases may be
// signed with are built into the application.
namespace UpdateSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;
constexpr int digestSize = 32;

// The public keys of this build (the build setting TARVEN_UPDATE_PUBLIC_KEYS). Empty when the build
// has none: then no update can be verified, and none is installed.
QList<QByteArray> buildPublicKeys();

// Raw 32-byte keys from base64 texts separated by commas, semicolons or white space. Raises
// std::invalid_argument naming the entry when one is not a base64 Ed25519 public key.
QList<QByteArray> parsePublicKeys(const QString& text);

// True when `signatureBase64` (strict base64 of 64 bytes) is a valid Ed25519 signature of `digest`
// by one of `publicKeys`. False for an empty or malformed signature, a digest of the wrong size, or
// no key at all.
bool verify(const QByteArray& digest, const QString& signatureBase64, const QList<QByteArray>& publicKeys);

// A new Ed25519 key pair: the private key as PKCS#8 PEM and the raw public key.
struct KeyPair {
    QByteArray privateKeyPem;
    QByteArray publicKey;
};
KeyPair generateKeyPair();
// The raw public key of a PEM private key; raises std::runtime_error when it is not an Ed25519 key.
QByteArray publicKeyOf(const QByteArray& privateKeyPem);
// The base64 signature of `digest` by the PEM private key; raises std::runtime_error on failure.
QString sign(const QByteArray& privateKeyPem, const QByteArray& digest);

} // namespace UpdateSignature
