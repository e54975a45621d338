#pragma once

#include "api/apiclient.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The observable session controller: session state, the signed-in user's record and a pending
// password-reset token. Emits changed() after every change of its state.
//
// Account operations that return a message catch only refusals of the service (ApiException with
// isRefusal()) and give its message; transport and format failures leave the operation as failures
// and the state as it was. A sign-in or registration whose tokens cannot be stored protected gives the
// message `sessionNotProtected`; the client keeps no token and the status stays as it was.
//
// A reset link wins over a session check that was already under way when the link arrived: the
// outcome of such a check is dropped, and while a reset is in progress a failed token renewal clears
// the user record but keeps the reset screen. Someone who opens the application through a reset link
// therefore always reaches the reset screen, however late the service answers.
class AuthController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the controller scope")
    Q_PROPERTY(AuthStatus status READ status NOTIFY changed)
    Q_PROPERTY(int statusIndex READ statusIndex NOTIFY changed)
    // The "email" member of the user record, or an empty text when there is none.
    Q_PROPERTY(QString userEmail READ userEmailText NOTIFY changed)
    Q_PROPERTY(bool hasUserEmail READ hasUserEmail NOTIFY changed)

public:
    // Session states, in this order (the root chooses its screen by index).
    enum AuthStatus { unknown, loggedOut, pendingVerification, passwordRecovery, loggedIn };
    Q_ENUM(AuthStatus)

    explicit AuthController(ApiClient& api, QObject* parent = nullptr);

    AuthStatus status() const { return m_status; }
    int statusIndex() const { return static_cast<int>(m_status); }
    const std::optional<Json>& user() const { return m_user; }
    const std::optional<QString>& resetToken() const { return m_resetToken; }
    // The "email" member of the user record when it is a text.
    std::optional<QString> userEmail() const;
    QString userEmailText() const { return userEmail().value_or(QString()); }
    bool hasUserEmail() const { return userEmail().has_value(); }

    // Loads the tokens, installs the client's unauthorized hook and checks the session. Never fails.
    QCoro::Task<> init();
    // Asks the service who is signed in; every failure ends in loggedOut. Never fails.
    QCoro::Task<> refreshUser();
    QCoro::Task<std::optional<QString>> login(QString email, QString password);
    // Registration ("register" is a C++ keyword); always ends in pendingVerification on success.
    QCoro::Task<std::optional<QString>> registerAccount(QString email, QString password);
    // Tells the service and clears the session locally. Never fails.
    QCoro::Task<> logout();
    QCoro::Task<std::optional<QString>> resendVerification(QString email);
    QCoro::Task<std::optional<QString>> requestPasswordReset(QString email);
    QCoro::Task<std::optional<QString>> confirmPasswordReset(QString newPassword);
    // Accepted in every status, including loggedIn.
    void beginPasswordRecovery(QString token);

    static constexpr const char* noResetInProgress = "No password reset in progress";
    // The message of a sign-in whose tokens cannot be stored protected on this computer.
    static constexpr const char* sessionNotProtected =
        "This computer offers no safe place for your session (no keyring, and the data folder cannot be "
        "written), so you were not signed in";

signals:
    void changed();

private:
    // A session check that drops its outcome when a reset link arrived after `recoveryEpoch`.
    QCoro::Task<> _refreshUser(quint64 recoveryEpoch);
    void _onUnauthorized();
    void _setUser(Json user, AuthStatus status);
    static bool _isVerified(const Json& user);

    ApiClient& m_api;
    AuthStatus m_status = unknown;
    std::optional<Json> m_user;
    std::optional<QString> m_resetToken;
    // Counts the reset links taken so far.
    quint64 m_recoveryEpoch = 0;
};
