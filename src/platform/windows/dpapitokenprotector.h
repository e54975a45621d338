#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/tokenprotector.h"

// Windows: the values are protected with DPAPI (CryptProtectData) for the current user, with the
// preferences entry's name as additional entropy. Stored form: "tarven-dpapi:v1:" + base64.
class DpapiTokenProtector final : public TokenProtector {
public:
    static constexpr const char* marker = "tarven-dpapi:v1:";

    bool isProtected(const QString& stored) const override;
    QCoro::Task<QString> protect(QString entry, QString value) override;
    QCoro::Task<std::optional<QString>> unprotect(QString entry, QString stored) override;
};

#endif
