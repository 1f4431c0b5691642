// ".kmpreset" files: the bounded XML reader, the preset reader, then what the
// processor reads of a loaded preset (the parameter nodes' values as numbers,
// the colours, both asset references).
#include "core/PresetFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Kelmora::LoadedPreset loaded;
    if (Kelmora::PresetFile::parse (data, size, "Fallback", loaded).wasOk())
    {
        (void) loaded.name.length();
        (void) loaded.state.getProperty ("uiColours").toString().length();
        for (const auto& child : loaded.state)
        {
            if (! child.hasType ("PARAM"))
                continue;
            (void) child.getProperty ("id").toString().length();
            if (child.hasProperty ("value"))
                (void) (float) child.getProperty ("value");
        }
        for (const auto* reference : { &loaded.sample, &loaded.impulseResponse })
        {
            (void) reference->isEmpty();
            (void) reference->fileName.length();
            (void) reference->fileSize;
        }
    }
    return 0;
}
