/*
 * Backs the screen shown until the account's address is verified. It builds the prompt sentence
 * from the auth controller's user email and forwards the check, resend and logout buttons to that
 * controller. Each action does nothing while no controller is set. The sentence is announced again
 * whenever the controller is replaced or reports a change.
 */
#include "auth/verificationscreenmodel.h"

VerificationScreenModel::VerificationScreenModel(QObject* parent) : AccountScreenModel(parent) {
    connect(this, &AccountScreenModel::authChanged, this, [this] {
        // Qt::UniqueConnection keeps a controller that is set again from being connected twice.
        if (auth())
            connect(auth(), &AuthController::changed, this, &VerificationScreenModel::sentenceChanged,
                    Qt::UniqueConnection);
        emit sentenceChanged();
    });
}

QString VerificationScreenModel::sentence() const {
    const std::optional<QString> email = auth() ? auth()->userEmail() : std::nullopt;
    // A record without an address still gets a readable sentence.
    const QString to = email ? *email : QStringLiteral("your email address");
    return QStringLiteral("We sent a link to ") + to +
           QStringLiteral(".\nPlease click it to activate your account.");
}

void VerificationScreenModel::checkAgain() {
    if (auth())
        auth()->refreshUser();
}

void VerificationScreenModel::resend() {
    if (!auth())
        return;
    const std::optional<QString> email = auth()->userEmail();
    if (!email)
        return;
    _report(auth()->resendVerification(*email), QStringLiteral("Resend error: "),
            Outcome{QStringLiteral("Verification email resent!"), MessageBar::Kind::Neutral});
}

void VerificationScreenModel::logout() {
    if (auth())
        auth()->logout();
}
