/*
 * Shared base of the account screens: keeps the controller and turns an operation's optional
 * message into a message-bar entry, logging failures that are not refusals.
 */
#include "auth/accountscreenmodel.h"

#include "api/apiexception.h"

#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcAccountScreens, "tarven.auth.screens")

AccountScreenModel::AccountScreenModel(QObject* parent) : ScreenModel(parent) {}

void AccountScreenModel::setAuth(AuthController* auth) {
    // An unchanged pointer emits nothing, so bindings are not re-run.
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
}

void logScreenFailure(const QString& prefix, std::exception_ptr failure) {
    logFailure(lcAccountScreens(), prefix, failure);
}

QCoro::Task<> AccountScreenModel::_report(QCoro::Task<std::optional<QString>> operation,
                                          QString failurePrefix, std::optional<Outcome> success) {
    // The coroutine can resume after the screen is deleted; this guard keeps _show off a dead
    // object.
    QPointer<AccountScreenModel> self(this);
    std::optional<QString> message;
    try {
        message = co_await std::move(operation);
    } catch (...) {
        // Logged even when the screen is gone, since logging does not touch this object.
        logScreenFailure(failurePrefix, std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    if (message)
        _show(failurePrefix + *message, MessageBar::Kind::Error);
    else if (success)
        _show(success->text, success->kind);
}
