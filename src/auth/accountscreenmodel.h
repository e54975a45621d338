#pragma once

#include "app/ui/messagebar.h"
#include "auth/authcontroller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Common part of the view models of the sign-in screens: the session controller they call and the
// message bar they report to. A model lives exactly as long as its screen, so an outcome that arrives
// after the screen is gone is not shown.
class AccountScreenModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AuthController* auth READ auth WRITE setAuth NOTIFY authChanged)
    // The message bar to report to; the engine's own when not set.
    Q_PROPERTY(MessageBar* messages READ messages WRITE setMessages NOTIFY messagesChanged)

public:
    explicit AccountScreenModel(QObject* parent = nullptr);

    AuthController* auth() const { return m_auth; }
    void setAuth(AuthController* auth);
    MessageBar* messages() const;
    void setMessages(MessageBar* messages);

signals:
    void authChanged();
    void messagesChanged();

protected:
    struct Outcome {
        QString text;
        MessageBar::Kind kind;
    };
    // Awaits an account operation and, if this screen still exists, shows its message with
    // `failurePrefix` as an error, or `success` when it gave none. A failure that is not a refused
    // request shows nothing and writes one diagnostic line.
    QCoro::Task<> _report(QCoro::Task<std::optional<QString>> operation, QString failurePrefix,
                          std::optional<Outcome> success);
    void _show(const QString& text, MessageBar::Kind kind);

private:
    QPointer<AuthController> m_auth;
    QPointer<MessageBar> m_messages;
};

// Writes the diagnostic line of a failure that is not a refused request: prefix, then its text.
void logScreenFailure(const QString& prefix, std::exception_ptr failure);
