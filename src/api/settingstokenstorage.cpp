#include "api/settingstokenstorage.h"

#include "api/apilogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Writes happen with a process mask that lets nothing but the owner in, so the file (and the temporary
// file QSettings writes it through) is 0600 from the moment it exists, never readable by others for a
// moment. The folder is created 0700.
class PrivateFileMode {
public:
    PrivateFileMode() {
#ifdef Q_OS_UNIX
        m_previous = ::umask(077);
#endif
    }
    ~PrivateFileMode() {
#ifdef Q_OS_UNIX
        ::umask(m_previous);
#endif
    }
    PrivateFileMode(const PrivateFileMode&) = delete;
    PrivateFileMode& operator=(const PrivateFileMode&) = delete;

private:
#ifdef Q_OS_UNIX
    mode_t m_previous = 0;
#endif
};

// Creates the folder (0700) and an empty file (0600) when they are missing. An existing file keeps its
// mode; QSettings writes through a temporary file that takes over the existing file's mode.
void preparePrivateFile(const QString& path) {
    const PrivateFileMode mode;
    QDir().mkpath(QFileInfo(path).absolutePath());
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#endif
}

} // namespace

SettingsTokenStorage::SettingsTokenStorage(QString iniPath, std::unique_ptr<TokenProtector> protector)
    : m_path(std::move(iniPath)), m_protector(std::move(protector)) {}

QString SettingsTokenStorage::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarven-hours/tarven-hours.ini");
}

QCoro::Task<std::optional<QString>> SettingsTokenStorage::read(QString key) {
    QString stored;
    {
        QSettings settings(m_path, QSettings::IniFormat);
        const QVariant value = settings.value(key);
        if (!value.isValid())
            co_return std::nullopt;
        stored = value.toString();
    }
    if (!m_protector->isProtected(stored))
        co_return stored; // written in the clear before protection; protected at the next write
    co_return co_await m_protector->unprotect(key, stored);
}

QCoro::Task<> SettingsTokenStorage::write(QString key, QString value) {
    // Raises when no protection is available: never written in the clear.
    const QString sealed = co_await m_protector->protect(key, value);
    preparePrivateFile(m_path);
    // A file left readable by others by an older version is narrowed; it is never widened.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const PrivateFileMode mode;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key, sealed);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the preferences file");
}

QCoro::Task<> SettingsTokenStorage::remove(QString key) {
    if (!QFileInfo::exists(m_path))
        co_return; // nothing stored, nothing to create
    const PrivateFileMode mode;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the preferences file");
    co_return;
}
