// The link parser: a link text as the link channel delivers it (UTF-8 bytes) or as the launch
// arguments carry it, read as a URI and then for its password-reset token.
#include "app/resettoken.h"
#include "platform/deeplinksource.h"
#include "platform/linkscheme.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const std::optional<QUrl> link = DeepLinkSource::parseLink(text);
    if (link && !link->isValid())
        std::abort(); // parseLink gives only valid links
    if (const std::optional<QString> token = ResetLinks::resetToken(link))
        (void)token->toUtf8();
    (void)ResetLinks::resetToken(QUrl(text)); // a link read leniently as well

    // Launch arguments: the input's lines after a program name.
    QStringList arguments{QStringLiteral("tarven-hours")};
    arguments += text.split(u'\n');
    if (const std::optional<QString> launched = launchLink(arguments))
        (void)ResetLinks::resetToken(DeepLinkSource::parseLink(*launched));
    return 0;
}
