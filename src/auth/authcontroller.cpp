#include "auth/authcontroller.h"

#include "api/apiexception.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAuth, "tarven.auth")

AuthController::AuthController(ApiClient& api, QObject* parent) : QObject(parent), m_api(api) {}

std::optional<QString> AuthController::userEmail() const {
    if (!m_user || !m_user->is_object())
        return std::nullopt;
    const auto it = m_user->find("email");
    if (it == m_user->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool AuthController::_isVerified(const Json& user) {
    const auto it = user.find("emailVerifiedAt");
    return it != user.end() && !it->is_null();
}

void AuthController::_setUser(Json user, AuthStatus status) {
    m_user = std::move(user);
    m_status = status;
    emit changed();
}

QCoro::Task<> AuthController::init() {
    const quint64 epoch = m_recoveryEpoch;
    QPointer<AuthController> self(this);
    try {
        co_await m_api.loadTokens();
    } catch (const std::exception& e) {
        qCWarning(lcAuth).noquote() << QStringLiteral("Load tokens error: ") + failureText(e);
    }
    if (!self)
        co_return;
    m_api.setOnUnauthorized([self] {
        if (self)
            self->_onUnauthorized();
    });
    co_await _refreshUser(epoch);
}

void AuthController::_onUnauthorized() {
    m_user.reset();
    // The session is gone (the client has cleared the tokens), but a reset in progress does not need
    // it: keep the reset screen rather than send its user back to sign-in.
    if (m_status != passwordRecovery)
        m_status = loggedOut;
    emit changed();
}

QCoro::Task<> AuthController::refreshUser() {
    return _refreshUser(m_recoveryEpoch);
}

QCoro::Task<> AuthController::_refreshUser(quint64 recoveryEpoch) {
    std::optional<Json> record;
    const quint64 session = m_api.sessionEpoch();
    if (m_api.hasAccessToken()) {
        QPointer<AuthController> self(this);
        try {
            record = co_await m_api.me();
        } catch (const std::exception& e) {
            // The client's session check gives none on every failure; anything else is one too.
            qCWarning(lcAuth).noquote() << QStringLiteral("Session check error: ") + failureText(e);
            record.reset();
        }
        if (!self)
            co_return;
    }
    if (session != m_api.sessionEpoch()) {
        // Signed out or in as someone else meanwhile: this check speaks of a session that has gone.
        qCInfo(lcAuth) << "Session check finished after the session changed; its outcome is dropped";
    } else if (recoveryEpoch == m_recoveryEpoch) {
        if (record && record->is_object()) {
            const bool verified = _isVerified(*record);
            m_user = std::move(*record);
            m_status = verified ? loggedIn : pendingVerification;
        } else {
            m_status = loggedOut;
        }
    } else {
        qCInfo(lcAuth) << "Session check finished after a password-reset link; the reset screen stays";
    }
    emit changed();
}

QCoro::Task<std::optional<QString>> AuthController::login(QString email, QString password) {
    QPointer<AuthController> self(this);
    Json user;
    try {
        user = co_await m_api.login(std::move(email), std::move(password));
    } catch (const ApiException& e) {
        if (!e.isRefusal())
            throw; // no answer: a failure of its own kind, not a message
        co_return e.message();
    } catch (const TokenProtectionError& e) {
        // The client kept no token: the user stays signed out and is told why.
        qCWarning(lcAuth).noquote() << QStringLiteral("Session storage error: ") +
                                           QString::fromUtf8(e.what());
        co_return QString::fromLatin1(sessionNotProtected);
    }
    if (!self)
        co_return std::nullopt;
    const bool verified = _isVerified(user);
    _setUser(std::move(user), verified ? loggedIn : pendingVerification);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthController::registerAccount(QString email, QString password) {
    QPointer<AuthController> self(this);
    Json user;
    try {
        user = co_await m_api.registerAccount(std::move(email), std::move(password));
    } catch (const ApiException& e) {
        if (!e.isRefusal())
            throw; // no answer: a failure of its own kind, not a message
        co_return e.message();
    } catch (const TokenProtectionError& e) {
        // The client kept no token: the user stays signed out and is told why.
        qCWarning(lcAuth).noquote() << QStringLiteral("Session storage error: ") +
                                           QString::fromUtf8(e.what());
        co_return QString::fromLatin1(sessionNotProtected);
    }
    if (!self)
        co_return std::nullopt;
    _setUser(std::move(user), pendingVerification);
    co_return std::nullopt;
}

QCoro::Task<> AuthController::logout() {
    QPointer<AuthController> self(this);
    try {
        co_await m_api.logout();
    } catch (const std::exception& e) {
        // Sign-out completes locally whatever happened to the request or the store.
        qCWarning(lcAuth).noquote() << QStringLiteral("Logout error: ") + failureText(e);
    }
    if (!self)
        co_return;
    m_user.reset();
    m_status = loggedOut;
    emit changed();
}

QCoro::Task<std::optional<QString>> AuthController::resendVerification(QString email) {
    try {
        co_await m_api.resendVerification(std::move(email));
    } catch (const ApiException& e) {
        if (!e.isRefusal())
            throw; // no answer: a failure of its own kind, not a message
        co_return e.message();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthController::requestPasswordReset(QString email) {
    try {
        co_await m_api.requestPasswordReset(std::move(email));
    } catch (const ApiException& e) {
        if (!e.isRefusal())
            throw; // no answer: a failure of its own kind, not a message
        co_return e.message();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthController::confirmPasswordReset(QString newPassword) {
    if (!m_resetToken)
        co_return QString::fromLatin1(noResetInProgress);
    QPointer<AuthController> self(this);
    try {
        co_await m_api.confirmPasswordReset(*m_resetToken, std::move(newPassword));
    } catch (const ApiException& e) {
        if (!e.isRefusal())
            throw; // no answer: a failure of its own kind, not a message
        co_return e.message();
    }
    if (!self)
        co_return std::nullopt;
    m_resetToken.reset();
    m_status = loggedOut;
    emit changed();
    co_return std::nullopt;
}

void AuthController::beginPasswordRecovery(QString token) {
    ++m_recoveryEpoch;
    m_resetToken = std::move(token);
    m_status = passwordRecovery;
    emit changed();
}
