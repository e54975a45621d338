#pragma once

#include "api/apiclient.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The in-memory copy of the signed-in user's work logs, reloaded on every refresh signal.
class WorkLogsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
public:
    explicit WorkLogsController(ApiClient& api, QObject* parent = nullptr);

    void attach();
    void dispose();

signals:
    void changed();

private:
    ApiClient& m_api;
};
