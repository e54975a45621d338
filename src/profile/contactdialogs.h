#pragma once

#include "api/apiclient.h"

#include <QObject>

#include <optional>

namespace TarvenDialogs {

// Opens the modal "CONTACT SUPPORT" dialog over the window that holds `context` (an item or a window
// of a QML engine) and returns at once. The dialog sends its ticket through `api` with the e-mail
// address of `user`, the signed-in account's record as it is now: a later sign-in or sign-out does not
// change an open dialog. The dialog deletes itself when it closes. Returns it, or null when `context`
// is not shown by a QML engine.
QObject* showContact(QObject* context, ApiClient& api, std::optional<Json> user);

} // namespace TarvenDialogs
