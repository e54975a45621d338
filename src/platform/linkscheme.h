#pragma once

#include <QString>

// The URI scheme of the password-reset links.
inline constexpr const char* linkScheme = "tarvenhours";

// Makes the operating system open links of the scheme with `executable`. On Linux the desktop file
// (assets/tarven-hours.desktop, installed by scripts/register-links.sh) does this, so nothing happens
// here; on Windows the scheme is registered for the current user.
void registerLinkScheme(const QString& executable);
