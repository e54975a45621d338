#pragma once

#include "auth/authcontroller.h"
#include "platform/deeplinksource.h"

#include <QUrl>

#include <optional>

namespace ResetLinks {

// Starts password recovery when the link carries a "token" query parameter (an empty value counts);
// the scheme, host and path are not examined. No link, or an invalid one, changes nothing.
void handleUri(AuthController& auth, const std::optional<QUrl>& uri);

// Feeds the link the application was launched with, and every link delivered later, to handleUri.
void _wirePasswordResetLinks(AuthController& auth, DeepLinkSource& source);

} // namespace ResetLinks
