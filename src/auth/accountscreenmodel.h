#pragma once

#include "auth/authcontroller.h"
#include "ui/screenmodel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Common part of the view models of the sign-in screens: the session controller they call. A model
// lives exactly as long as its screen, so an outcome that arrives after the screen is gone is not shown.
class AccountScreenModel : public ScreenModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AuthController* auth READ auth WRITE setAuth NOTIFY authChanged)

public:
    explicit AccountScreenModel(QObject* parent = nullptr);

    AuthController* auth() const { return m_auth; }
    void setAuth(AuthController* auth);

signals:
    void authChanged();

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

private:
    QPointer<AuthController> m_auth;
};

// Writes the diagnostic line of a failure that is not a refused request: prefix, then its text.
void logScreenFailure(const QString& prefix, std::exception_ptr failure);
