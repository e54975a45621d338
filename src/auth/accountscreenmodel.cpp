#include "auth/accountscreenmodel.h"

#include "api/apiexception.h"

#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcAccountScreens, "tarven.auth.screens")

AccountScreenModel::AccountScreenModel(QObject* parent) : QObject(parent) {}

void AccountScreenModel::setAuth(AuthController* auth) {
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
}

MessageBar* AccountScreenModel::messages() const {
    return m_messages ? m_messages.data() : MessageBar::of(qmlEngine(this));
}

void AccountScreenModel::setMessages(MessageBar* messages) {
    if (m_messages == messages)
        return;
    m_messages = messages;
    emit messagesChanged();
}

void AccountScreenModel::_show(const QString& text, MessageBar::Kind kind) {
    if (MessageBar* bar = messages())
        bar->show(text, kind);
}

void logScreenFailure(const QString& prefix, std::exception_ptr failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = failureText(e);
    } catch (...) {
        text = QStringLiteral("unknown failure");
    }
    qCWarning(lcAccountScreens).noquote() << prefix + text;
}

QCoro::Task<> AccountScreenModel::_report(QCoro::Task<std::optional<QString>> operation,
                                          QString failurePrefix, std::optional<Outcome> success) {
    QPointer<AccountScreenModel> self(this);
    std::optional<QString> message;
    try {
        message = co_await std::move(operation);
    } catch (...) {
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
