/*
 * Looks up a compiled-in resource by scanning JUCE's generated name table; a build without
 * KELMORA_HAS_BINARY_DATA finds nothing.
 */
#include "core/EmbeddedFiles.h"

#include <cstring>

#if KELMORA_HAS_BINARY_DATA
 #include "KelmoraBinaryData.h"
#endif

namespace Kelmora
{
EmbeddedFile findEmbeddedFile (const char* fileName)
{
   #if KELMORA_HAS_BINARY_DATA
    if (fileName == nullptr)
        return {};

    for (int i = 0; i < KelmoraBinaryData::namedResourceListSize; ++i)
    {
        const char* original = KelmoraBinaryData::originalFilenames[i];

        if (original != nullptr && std::strcmp (original, fileName) == 0)
        {
            int size = 0;
            // The two lists run in parallel: the index of the matching original name picks the
            // resource name that getNamedResource expects.
            const char* data = KelmoraBinaryData::getNamedResource (KelmoraBinaryData::namedResourceList[i], size);
            return data != nullptr ? EmbeddedFile { data, size } : EmbeddedFile {};
        }
    }
   #else
    (void) fileName;
   #endif

    return {};
}
} // namespace Kelmora
