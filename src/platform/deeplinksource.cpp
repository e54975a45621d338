#include "platform/deeplinksource.h"

std::optional<QUrl> DeepLinkSource::parseLink(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
