#include "app/resetlinks.h"

#include <QUrlQuery>

namespace ResetLinks {

void handleUri(AuthController& auth, const std::optional<QUrl>& uri) {
    if (!uri || !uri->isValid())
        return;
    const QUrlQuery query(*uri);
    const QString key = QStringLiteral("token");
    if (!query.hasQueryItem(key))
        return;
    auth.beginPasswordRecovery(query.queryItemValue(key, QUrl::FullyDecoded));
}

void _wirePasswordResetLinks(AuthController& auth, DeepLinkSource& source) {
    QCoro::connect(source.initialLink(), &auth,
                   [&auth](const std::optional<QUrl>& link) { handleUri(auth, link); });
    QObject::connect(&source, &DeepLinkSource::linkReceived, &auth,
                     [&auth](const QUrl& link) { handleUri(auth, link); });
}

} // namespace ResetLinks
