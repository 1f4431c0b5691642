// ".kmpreset" files: the bounded XML reader, the preset reader, then what the
// processor reads of a loaded preset (the parameter nodes' values as numbers,
// the colours, both asset references, resolved as the instrument resolves them).
#include "FuzzResolve.h"
#include "core/BoundedXml.h"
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
            // Read as the processor reads it: text through the bounded
            // reader's finite parser, never the framework's conversion.
            if (child.hasProperty ("value"))
            {
                const auto& value = child.getProperty ("value");
                (void) (value.isString() ? Kelmora::BoundedXml::doubleValue (value.toString()) : (double) value);
            }
        }
        for (const auto* reference : { &loaded.sample, &loaded.impulseResponse })
        {
            (void) reference->isEmpty();
            (void) reference->fileName.length();
            (void) reference->fileSize;
            resolveAsTheInstrumentDoes (*reference);
        }
    }
    return 0;
}
