#include "auth/authcontroller.h"

AuthController::AuthController(ApiClient& api, QObject* parent) : QObject(parent), m_api(api) {}

QCoro::Task<> AuthController::init() {
    co_await m_api.loadTokens();
    co_await refreshUser();
}

QCoro::Task<> AuthController::refreshUser() {
    m_status = loggedOut;
    emit changed();
    co_return;
}

void AuthController::beginPasswordRecovery(QString token) {
    m_resetToken = std::move(token);
    m_status = passwordRecovery;
    emit changed();
}
