#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ResetLinks {

// The password-reset token a link carries: the fully decoded value of its "token" query parameter (an
// empty value counts). None for no link, an invalid link or a link without that parameter; the scheme,
// host and path are not examined.
std::optional<QString> resetToken(const std::optional<QUrl>& uri);

} // namespace ResetLinks
