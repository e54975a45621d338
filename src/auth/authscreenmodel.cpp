/*
 * Sign-in screen actions: each needs a controller and, except sign-in, an address with an '@'; it
 * then passes the controller's task to _report with an error prefix and, where one exists, a
 * success note.
 */
#include "auth/authscreenmodel.h"

#include "platform/appversion.h"

AuthScreenModel::AuthScreenModel(QObject* parent) : AccountScreenModel(parent) {}

QString AuthScreenModel::versionLabel() const {
    return ::versionLabel(appVersion());
}

void AuthScreenModel::login(const QString& email, const QString& password) {
    // With no controller set, a press does nothing and shows nothing.
    if (!auth())
        return;
    // No success outcome: on success only the controller's status changes, so only an error can
    // appear here.
    _report(auth()->login(email, password), QStringLiteral("Login error: "), std::nullopt);
}

void AuthScreenModel::registerAccount(const QString& email, const QString& password) {
    if (!auth())
        return;
    // Only an '@' is required: "name.example" is refused here before any request, while "a@" is
    // sent.
    if (!looksLikeEmail(email)) {
        _show(QStringLiteral("Please enter a valid email"), MessageBar::Kind::Error);
        return;
    }
    // Registration's success note uses its own message kind, unlike the information notes below.
    _report(auth()->registerAccount(email, password), QStringLiteral("Registration error: "),
            Outcome{QStringLiteral("Check your email (and Spam folder) for a link!"),
                    MessageBar::Kind::Registration});
}

void AuthScreenModel::resend(const QString& email) {
    if (!auth())
        return;
    if (!looksLikeEmail(email)) {
        _show(QStringLiteral("Enter email first"), MessageBar::Kind::Error);
        return;
    }
    _report(auth()->resendVerification(email), QStringLiteral("Resend error: "),
            Outcome{QStringLiteral("Verification email resent!"), MessageBar::Kind::Information});
}

void AuthScreenModel::forgot(const QString& email) {
    if (!auth())
        return;
    if (!looksLikeEmail(email)) {
        _show(QStringLiteral("Enter email first"), MessageBar::Kind::Error);
        return;
    }
    // The bare prefix gives errors such as "Error: " followed by the service's message.
    _report(auth()->requestPasswordReset(email), QStringLiteral("Error: "),
            Outcome{QStringLiteral("Password reset email sent!"), MessageBar::Kind::Information});
}
