#pragma once

#include "api/apiclient.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The two display settings (currency symbol, 12/24-hour clock), loaded from the profile record.
class ProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
public:
    explicit ProfileController(ApiClient& api, QObject* parent = nullptr);

signals:
    void changed();

private:
    ApiClient& m_api;
};
