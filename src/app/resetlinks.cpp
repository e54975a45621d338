/*
 * Turns deep links into password recovery: the launch link and each later one are checked for a
 * reset token, which goes to the controller.
 */
#include "app/resetlinks.h"

#include "app/resettoken.h"

namespace ResetLinks {

void handleUri(AuthController& auth, const std::optional<QUrl>& uri) {
    if (const std::optional<QString> token = resetToken(uri))
        auth.beginPasswordRecovery(*token);
}

void _wirePasswordResetLinks(AuthController& auth, DeepLinkSource& source) {
    QCoro::connect(source.initialLink(), &auth,
                   [&auth](const std::optional<QUrl>& link) { handleUri(auth, link); });
    // The controller as context ends this connection when it is destroyed, so the captured
    // reference is not used afterwards.
    QObject::connect(&source, &DeepLinkSource::linkReceived, &auth,
                     [&auth](const QUrl& link) { handleUri(auth, link); });
}

} // namespace ResetLinks
