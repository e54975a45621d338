#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The answer of the latest-release endpoint, read with the types the release check relies on.
struct UpdateDescriptor {
    QString latestVersion;
    QString updateUrl;
    std::optional<QString> releaseNotes;
    bool isMandatory = false;
    std::optional<QString> downloadUrl;
    // Base64 Ed25519 signature over the SHA-256 digest of the archive at downloadUrl.
    std::optional<QString> downloadSignature;

    // Reads the descriptor. "latest_version" and "update_url" must be texts; "release_notes",
    // "download_url" and "download_signature" texts or null (or missing); "is_mandatory" a boolean or
    // null (or missing, read as false). Any other shape raises FormatError naming the member.
    static UpdateDescriptor fromJson(const nlohmann::ordered_json& json);
};

// True when `latest` is newer than `installed`: the first three dot-separated parts are compared as
// decimal integers, a missing or unreadable part ("", "3-beta", "rc1") counting as 0; later parts are
// never looked at.
bool _isUpdateAvailable(const QString& installed, const QString& latest);

// The installed version without anything from a "+" on (build metadata).
QString installedVersionText(const QString& version);
