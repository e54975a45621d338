#pragma once

#include "api/tokenstorage.h"
#include "platform/tokenprotector.h"

#include <memory>

// The token entries in the user's preferences file (QSettings, INI format), each value kept in the
// protected form of a TokenProtector. A value found in the clear (written before protection) is still
// read; the next write replaces it with the protected form. A protected value that cannot be opened
// counts as missing.
class SettingsTokenStorage final : public TokenStorage {
public:
    SettingsTokenStorage(QString iniPath, std::unique_ptr<TokenProtector> protector);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QString path() const { return m_path; }
    // <XDG config dir>/tarven-hours/tarven-hours.ini, e.g. ~/.config/tarven-hours/tarven-hours.ini
    static QString defaultPath();

private:
    QString m_path;
    std::unique_ptr<TokenProtector> m_protector;
};
