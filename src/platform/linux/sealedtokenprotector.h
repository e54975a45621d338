#pragma once

#include "platform/linux/sealingkeys.h"
#include "platform/tokenprotector.h"

#include <memory>
#include <vector>

// Seals token values with AES-256-GCM under a per-user key. The stored form is the marked text
//   tarven-sealed:v1:<key source>:<base64 of nonce (12 bytes) | ciphertext | tag (16 bytes)>
// with the preferences entry's name as associated data. Values are sealed with the first key source
// that can give a key (the keyring before the key file) and opened with the source named in them.
class SealedTokenProtector final : public TokenProtector {
public:
    static constexpr const char* marker = "tarven-sealed:v1:";

    explicit SealedTokenProtector(std::vector<std::unique_ptr<SealingKeySource>> sources);

    bool isProtected(const QString& stored) const override;
    QCoro::Task<QString> protect(QString entry, QString value) override;
    QCoro::Task<std::optional<QString>> unprotect(QString entry, QString stored) override;

    // The primitive, exposed for tests: AES-256-GCM with a random nonce; `open` gives none when the
    // key, the associated data or the bytes do not match.
    static QByteArray seal(const QByteArray& key, const QByteArray& associated, const QByteArray& plain);
    static std::optional<QByteArray> open(const QByteArray& key, const QByteArray& associated,
                                          const QByteArray& sealed);

private:
    void noteSource(const SealingKeySource& source);

    std::vector<std::unique_ptr<SealingKeySource>> m_sources;
    bool m_weakNoted = false;
};
