#pragma once

#include "auth/accountscreenmodel.h"

// View model of the screen shown while the signed-in account's address is not verified.
class VerificationScreenModel : public AccountScreenModel {
    Q_OBJECT
    QML_ELEMENT
    // "We sent a link to <email>.\nPlease click it to activate your account."
    Q_PROPERTY(QString sentence READ sentence NOTIFY sentenceChanged)

public:
    explicit VerificationScreenModel(QObject* parent = nullptr);

    QString sentence() const;

    // Checks the session again; the root follows the new status.
    Q_INVOKABLE void checkAgain();
    // Resends the mail to the address of the user record; does nothing without one.
    Q_INVOKABLE void resend();
    Q_INVOKABLE void logout();

signals:
    void sentenceChanged();
};
