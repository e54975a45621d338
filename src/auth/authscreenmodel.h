#pragma once

#include "auth/accountscreenmodel.h"

// View model of the sign-in screen: sign in, register, resend the verification mail, ask for a
// password reset. The texts are passed exactly as typed. No busy state: each press sends its request.
class AuthScreenModel : public AccountScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)

public:
    explicit AuthScreenModel(QObject* parent = nullptr);

    QString versionLabel() const;

    Q_INVOKABLE void login(const QString& email, const QString& password);
    Q_INVOKABLE void registerAccount(const QString& email, const QString& password);
    Q_INVOKABLE void resend(const QString& email);
    Q_INVOKABLE void forgot(const QString& email);

    // The only check of an e-mail address on this screen.
    static bool looksLikeEmail(const QString& email) { return email.contains(u'@'); }
};
