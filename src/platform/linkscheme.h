#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The URI scheme of the password-reset links.
inline constexpr const char* linkScheme = "tarvenhours";
// The argument that the link registrations put before the link ("tarven-hours --link <URI>"), so that
// a link is never taken for an option and an option never for a link.
inline constexpr const char* linkArgumentMarker = "--link";

// Makes the operating system open links of the scheme with `executable` as `executable --link <URI>`.
// On Linux the desktop file (assets/tarven-hours.desktop, installed by scripts/register-links.sh) does
// this, so nothing happens here; on Windows the scheme is registered for the current user.
void registerLinkScheme(const QString& executable);

// The link the application was launched with, from its arguments (program name first): the argument
// after "--link", or a first argument that is a link of the scheme. Anything else is not a link.
std::optional<QString> launchLink(const QStringList& arguments);
