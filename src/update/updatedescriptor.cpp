/*
 * Reads the latest-release JSON into an UpdateDescriptor and compares dotted versions. Member
 * checks throw FormatError with the member's name, so a wrong shape stops the update check instead
 * of giving half-filled fields. Version parts are read as unsigned decimals, and anything else
 * counts as 0.
 */
#include "update/updatedescriptor.h"

#include "api/apiexception.h"

#include <QStringList>

#include <array>

namespace {

using Json = nlohmann::ordered_json;

QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    // A missing member and a non-text value are both rejected; for example, a number 2 is refused.
    if (it == json.end() || !it->is_string())
        throw FormatError(std::string("update descriptor: \"") + key + "\" must be a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    // Missing and null are treated alike: both give nullopt.
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(std::string("update descriptor: \"") + key + "\" must be a text or null");
    return QString::fromStdString(it->get<std::string>());
}

// The first three parts of a dotted version; unreadable or missing parts are 0.
std::array<qulonglong, 3> versionParts(const QString& version) {
    std::array<qulonglong, 3> parts{0, 0, 0};
    const QStringList pieces = version.split(u'.');
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const QString& piece = pieces.at(i);
        // Only plain decimal digits count: "+1", " 1" or "1e3" are not version numbers.
        bool digits = !piece.isEmpty();
        for (QChar c : piece)
            digits = digits && c >= u'0' && c <= u'9';
        // Digits too long for qulonglong make toULongLong report failure, so that part also
        // becomes 0.
        const qulonglong value = digits ? piece.toULongLong(&ok) : 0;
        parts[i] = ok ? value : 0;
    }
    return parts;
}

} // namespace

UpdateDescriptor UpdateDescriptor::fromJson(const Json& json) {
    if (!json.is_object())
        throw FormatError("update descriptor: the answer is not a JSON object");
    UpdateDescriptor d;
    d.latestVersion = requiredText(json, "latest_version");
    d.updateUrl = requiredText(json, "update_url");
    d.releaseNotes = optionalText(json, "release_notes");
    // The default false stays when the member is missing or null.
    if (const auto it = json.find("is_mandatory"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw FormatError("update descriptor: \"is_mandatory\" must be true, false or null");
        d.isMandatory = it->get<bool>();
    }
    d.downloadUrl = optionalText(json, "download_url");
    d.downloadSignature = optionalText(json, "download_signature");
    return d;
}

bool _isUpdateAvailable(const QString& installed, const QString& latest) {
    const auto have = versionParts(installed);
    const auto offered = versionParts(latest);
    // Compared part by part. For example, "1.2.9" against "1.10.0" gives 10 > 2 at the second
    // part, so the update is available. Equal parts fall through to false.
    for (int i = 0; i < 3; ++i) {
        if (offered[i] > have[i])
            return true;
        if (offered[i] < have[i])
            return false;
    }
    return false;
}

QString installedVersionText(const QString& version) {
    const qsizetype plus = version.indexOf(u'+');
    // For example, "1.4.0+abc" gives "1.4.0"; text without "+" is returned whole.
    return plus < 0 ? version : version.left(plus);
}
