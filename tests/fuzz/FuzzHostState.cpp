// A host's saved state: walked with limits, then read by the framework, and
// its sample and response references read and resolved as the instrument
// restores them.
#include "FuzzResolve.h"
#include "core/BoundedValueTree.h"
#include "core/PresetFile.h"

#include <cstddef>
#include <cstdint>

namespace
{
void touch (const juce::ValueTree& tree, int depth)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto& value = tree.getProperty (tree.getPropertyName (i));
        (void) value.toString().length();
        (void) (double) value;
    }
    if (depth < 64)
        for (const auto& child : tree)
            touch (child, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto tree = Kelmora::BoundedValueTree::read (data, size);
    if (tree.isValid())
    {
        touch (tree, 0);
        (void) tree.getChildWithName ("ASSETS").getChildWithName ("SAMPLE")["absolutePath"].toString();

        Kelmora::AssetReference sample, impulseResponse;
        Kelmora::PresetFile::readStateAssets (tree, sample, impulseResponse);
        resolveAsTheInstrumentDoes (sample);
        resolveAsTheInstrumentDoes (impulseResponse);
    }
    return 0;
}
