/*
 * Pulls the reset token out of a link's query string, or gives none.
 */
#include "app/resettoken.h"

#include <QUrlQuery>

namespace ResetLinks {

std::optional<QString> resetToken(const std::optional<QUrl>& uri) {
    if (!uri || !uri->isValid())
        return std::nullopt;
    const QUrlQuery query(*uri);
    const QString key = QStringLiteral("token");
    if (!query.hasQueryItem(key))
        return std::nullopt;
    // FullyDecoded undoes percent-escapes, so "a%2Bb" gives "a+b".
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace ResetLinks
