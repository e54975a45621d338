#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Where the 256-bit key that seals the token values is kept.
class SealingKeySource {
public:
    static constexpr int keySize = 32;

    virtual ~SealingKeySource() = default;
    // Short name written into each sealed value, so that it is opened with the key it was sealed with.
    virtual QString name() const = 0;
    // A source that protects less than the operating system's keyring (said once in the diagnostics).
    virtual bool isWeak() const = 0;
    // The key. When none exists yet and `create` is true, a new random key is made and kept. None when
    // the source is unavailable, or holds no key and `create` is false. Never raises.
    virtual QCoro::Task<std::optional<QByteArray>> key(bool create) = 0;
};

// The key in the Secret Service keyring (through QtKeychain), as a binary secret of this user.
class KeyringKeySource final : public SealingKeySource {
public:
    // `reachable` tells quickly whether a keyring can answer at all (default: a D-Bus session bus is
    // known); `limit` bounds each keyring call, after which the keyring counts as unavailable for the
    // rest of the run.
    explicit KeyringKeySource(QString service = QStringLiteral("tarven-hours"),
                              QString entry = QStringLiteral("token-sealing-key"),
                              std::function<bool()> reachable = sessionBusKnown,
                              std::chrono::milliseconds limit = std::chrono::seconds(5));
    QString name() const override { return QStringLiteral("keyring"); }
    bool isWeak() const override { return false; }
    QCoro::Task<std::optional<QByteArray>> key(bool create) override;

    // True when DBUS_SESSION_BUS_ADDRESS is set or $XDG_RUNTIME_DIR/bus exists. Without a session bus
    // no Secret Service can answer, and asking would only wait for D-Bus time-outs.
    static bool sessionBusKnown();

private:
    QString m_service;
    QString m_entry;
    std::function<bool()> m_reachable;
    std::chrono::milliseconds m_limit;
    std::optional<QByteArray> m_key;
    bool m_unavailable = false;
};

// The key in a file that only its owner may read (0600) inside a 0700 folder: the fallback when no
// keyring runs. It keeps the token values out of the preferences file, but anyone who can read the
// user's files can open them.
class KeyFileKeySource final : public SealingKeySource {
public:
    explicit KeyFileKeySource(QString path);
    QString name() const override { return QStringLiteral("file"); }
    bool isWeak() const override { return true; }
    QCoro::Task<std::optional<QByteArray>> key(bool create) override;
    QString path() const { return m_path; }

    // <XDG data dir>/tarven-hours/token-sealing.key, e.g. ~/.local/share/tarven-hours/token-sealing.key
    static QString defaultPath();

private:
    QString m_path;
};

// 32 bytes from the cryptographically secure generator; raises std::runtime_error on failure.
QByteArray randomKey();
