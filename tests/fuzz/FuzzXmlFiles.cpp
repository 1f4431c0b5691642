// "ui-settings.xml" and ".kmcolours" files: the one bounded XML reader, then
// the attribute reads the settings manager makes.
#include "core/BoundedXml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto outcome = Kelmora::BoundedXml::parse (data, size);
    if (const auto* xml = outcome.element.get())
    {
        (void) xml->hasTagName ("KelmoraUiSettings");
        (void) Kelmora::BoundedXml::intAttribute (*xml, "scalingMode", 1);
        (void) xml->getBoolAttribute ("colourPresetRecall", false);
        (void) Kelmora::BoundedXml::doubleAttribute (*xml, "hueCyan", 0.0);
        (void) Kelmora::BoundedXml::doubleAttribute (*xml, "brightCyan", 1.0);
        (void) xml->getStringAttribute ("colours").length();
        for (auto* child : xml->getChildIterator())
            (void) child->getAllSubText().length();
    }
    return 0;
}
