// The update descriptor reader: the answer of the latest-release endpoint as JSON, read into a
// descriptor, and its version compared with installed versions.
#include "api/apiexception.h"
#include "update/updatedescriptor.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    try {
        const UpdateDescriptor release = UpdateDescriptor::fromJson(json);
        for (const char* installed : {"1.0.0", "0.0.0", "18446744073709551615.0.0"}) {
            const QString version = QString::fromLatin1(installed);
            // Newer in both directions at once cannot be.
            check(!(_isUpdateAvailable(version, release.latestVersion) &&
                    _isUpdateAvailable(release.latestVersion, version)));
        }
        check(!_isUpdateAvailable(release.latestVersion, release.latestVersion));
        (void)installedVersionText(release.latestVersion);
    } catch (const FormatError&) {
    }
    return 0;
}
