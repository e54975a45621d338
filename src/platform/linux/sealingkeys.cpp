/*
 * Supplies the 32-byte sealing key, either from the Secret Service keyring through QtKeychain or
 * from a file only its owner can read. The keyring source caches its key for the run. After one
 * failed or timed-out call it stays unavailable and does not ask again, and each keychain job goes
 * through runJob, which bounds the wait. The file source reads the file on every call; when asked
 * to create, it replaces a missing or wrongly sized key file with a new random key.
 */
#include "platform/linux/sealingkeys.h"

#include "platform/tokenlogging.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <openssl/rand.h>

#include <stdexcept>

// Both sources call this for a new key, and each turns the exception into none so that key() never
// raises.
QByteArray randomKey() {
    QByteArray key(SealingKeySource::keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        throw std::runtime_error("no secure random bytes available");
    return key;
}

// ---- Keyring -------------------------------------------------------------------------------------

KeyringKeySource::KeyringKeySource(QString service, QString entry, std::function<bool()> reachable,
                                   std::chrono::milliseconds limit)
    : m_service(std::move(service)), m_entry(std::move(entry)), m_reachable(std::move(reachable)),
      m_limit(limit) {}

bool KeyringKeySource::sessionBusKnown() {
    // A set address is accepted without checking it; otherwise the bus socket must exist in the
    // runtime folder.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

namespace {

// Runs a keychain job to its end or until the limit; gives the finished job, or null on time-out (the
// job then deletes itself when it ends).
QCoro::Task<QKeychain::Job*> runJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
    // Not auto-deleted, so the caller can still read the error and data after finished; the caller
    // deletes it then.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text store
    QPointer<QKeychain::Job> watched(job);
    job->start();
    // Waits for finished or for `limit`; an empty result means the time ran out.
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!finished) {
        // If the job is still alive, it deletes itself when it finally ends, since no caller will
        // read it.
        if (watched)
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return nullptr;
    }
    co_return job;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> KeyringKeySource::key(bool create) {
    // A key found or made earlier in the run is returned without asking the keyring again.
    if (m_key)
        co_return m_key;
    // Sticky: after one failure or time-out, every later call returns none at once instead of
    // waiting again.
    if (m_unavailable)
        co_return std::nullopt;
    if (!m_reachable()) {
        m_unavailable = true;
        qCInfo(lcTokens) << "No D-Bus session bus: the Secret Service keyring is not available";
        co_return std::nullopt;
    }

    auto* read = new QKeychain::ReadPasswordJob(m_service);
    read->setKey(m_entry);
    QKeychain::Job* done = co_await runJob(read, m_limit);
    // On time-out runJob has arranged the job's own deletion, so `read` is not touched here.
    if (!done) {
        m_unavailable = true;
        qCWarning(lcTokens) << "The keyring did not answer in time; treating it as unavailable";
        co_return std::nullopt;
    }
    const QKeychain::Error error = read->error();
    const QByteArray stored = read->binaryData();
    read->deleteLater();
    // A stored secret of another size falls through to the create path, and is overwritten when
    // create is true.
    if (error == QKeychain::NoError && stored.size() == keySize) {
        m_key = stored;
        co_return m_key;
    }
    // A missing entry is the one expected error; any other error marks the keyring unavailable.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        m_unavailable = true;
        qCInfo(lcTokens) << "The Secret Service keyring is not available:" << int(error);
        co_return std::nullopt;
    }
    if (!create)
        co_return std::nullopt;

    QByteArray fresh;
    try {
        // A failing generator gives none here instead of raising.
        fresh = randomKey();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    auto* write = new QKeychain::WritePasswordJob(m_service);
    write->setKey(m_entry);
    write->setBinaryData(fresh);
    done = co_await runJob(write, m_limit);
    // On time-out the job deletes itself, so only a job that finished with an error is deleted
    // here.
    if (!done || write->error() != QKeychain::NoError) {
        m_unavailable = true;
        qCWarning(lcTokens) << "Could not store the sealing key in the keyring; treating it as unavailable";
        if (done)
            write->deleteLater();
        co_return std::nullopt;
    }
    write->deleteLater();
    m_key = fresh;
    co_return m_key;
}

// ---- Key file ------------------------------------------------------------------------------------

KeyFileKeySource::KeyFileKeySource(QString path) : m_path(std::move(path)) {}

QString KeyFileKeySource::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tarven-hours/token-sealing.key");
}

// 0600 for the key file; together with ExeOwner it gives 0700 for its folder.
static constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QCoro::Task<std::optional<QByteArray>> KeyFileKeySource::key(bool create) {
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        // Reading one byte more than a key tells an oversized file apart: 33 bytes read counts as
        // damaged, 32 as a key.
        const QByteArray stored = file.read(keySize + 1);
        file.close();
        if (stored.size() == keySize) {
            // Tighten a key file that someone made readable to others.
            constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                        QFileDevice::WriteOther | QFileDevice::ExeOther;
            // Only the permission bits change; the key is still returned.
            if (QFile::permissions(m_path) & others)
                QFile::setPermissions(m_path, ownerOnly);
            co_return stored;
        }
    }
    // A missing, unreadable or wrongly sized file gives none when create is false.
    if (!create)
        co_return std::nullopt;

    // A missing or damaged key: make a new one. Values sealed with a damaged key were lost anyway.
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    // The folder is made owner-only (0700), whatever its permissions were before.
    QFile::setPermissions(info.absolutePath(), ownerOnly | QFileDevice::ExeOwner);
    // Removed first, because the NewOnly open below fails when the file already exists.
    QFile::remove(m_path);
    QByteArray fresh;
    try {
        fresh = randomKey();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // Created with owner-only permissions from the start, never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) ||
        file.write(fresh) != fresh.size() || !file.flush()) {
        // A failed open, short write or failed flush leaves no partial key file behind.
        qCWarning(lcTokens).noquote() << "Cannot write the token key file" << m_path;
        file.close();
        QFile::remove(m_path);
        co_return std::nullopt;
    }
    file.close();
    co_return fresh;
}
