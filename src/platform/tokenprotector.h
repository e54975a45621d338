#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Protects the session token values at rest for the current user: the preferences store keeps only
// the protected form. Each value is bound to its preferences entry, so a value copied under another
// entry does not open.
class TokenProtector {
public:
    virtual ~TokenProtector() = default;
    // Whether a stored text is in the protected form (otherwise it was written in the clear).
    virtual bool isProtected(const QString& stored) const = 0;
    // The protected form of a value; raises std::runtime_error when no protection is available, so
    // that nothing is ever written in the clear.
    virtual QCoro::Task<QString> protect(QString entry, QString value) = 0;
    // The value of a protected form; none when it cannot be recovered (key lost, altered, other entry).
    virtual QCoro::Task<std::optional<QString>> unprotect(QString entry, QString stored) = 0;
};

// The operating system's per-user protection: DPAPI on Windows; elsewhere AES-256-GCM sealing with a
// per-user key kept in the Secret Service keyring, or in a 0600 key file when no keyring runs.
std::unique_ptr<TokenProtector> createPlatformTokenProtector();
