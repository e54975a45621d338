#pragma once

#include "api/apiclient.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The observable session controller: session state, the signed-in user's record and a pending
// password-reset token. Emits changed() after every change of its state.
class AuthController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(AuthStatus status READ status NOTIFY changed)
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY changed)

public:
    // Session states, in this order (the root chooses its screen by index).
    enum AuthStatus { unknown, loggedOut, pendingVerification, passwordRecovery, loggedIn };
    Q_ENUM(AuthStatus)

    explicit AuthController(ApiClient& api, QObject* parent = nullptr);

    AuthStatus status() const { return m_status; }
    int statusIndex() const { return static_cast<int>(m_status); }
    const std::optional<Json>& user() const { return m_user; }
    const std::optional<QString>& resetToken() const { return m_resetToken; }

    QCoro::Task<> init();
    QCoro::Task<> refreshUser();
    void beginPasswordRecovery(QString token);

signals:
    void changed();

private:
    ApiClient& m_api;
    AuthStatus m_status = unknown;
    std::optional<Json> m_user;
    std::optional<QString> m_resetToken;
};
