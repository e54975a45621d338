#pragma once

#include "api/apiclient.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The two display settings (currency symbol, 12/24-hour clock), loaded from the profile record.
class ProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY changed)
    Q_PROPERTY(bool is24h READ is24h NOTIFY changed)
public:
    explicit ProfileController(ApiClient& api, QObject* parent = nullptr);

    QString currencySymbol() const { return m_currencySymbol; }
    bool is24h() const { return m_is24h; }

    // Starts loading the display settings from the profile record; not awaited by the caller.
    Q_INVOKABLE void loadProfile();

signals:
    void changed();

private:
    ApiClient& m_api;
    QString m_currencySymbol = QStringLiteral("€");
    bool m_is24h = true;
};
