#include "api/settingstokenstorage.h"

#include "api/apilogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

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
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key, sealed);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the preferences file");
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<> SettingsTokenStorage::remove(QString key) {
    QSettings settings(m_path, QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the preferences file");
    co_return;
}
