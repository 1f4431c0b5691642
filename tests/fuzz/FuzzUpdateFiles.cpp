// The update manifest and the update preferences file: the first byte picks
// which, the rest is the document.
#include "ui/settings/KelmUpdate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    if (data[0] % 2 == 0)
    {
        const auto outcome = KelmUpdate::readManifest (data + 1, size - 1, "Kelmora", "Kelmora");
        (void) outcome.version.length();
    }
    else if (const auto stored = KelmUpdate::readPreferences (data + 1, size - 1))
    {
        (void) KelmUpdate::Service::isHttps (stored->availableUrl);
        (void) KelmUpdate::Service::newerInSameMajor (stored->availableVersion, "0.1.0");
    }
    return 0;
}
