// ".kmmidimap" files (named maps and the global map): the bounded reader and
// the root check, what a load keeps of the slots, and the clamps every slot
// goes through before it becomes a slot word; the same reads for the
// unfiltered children a stored state hands over, and that state read once
// (each slot at most once); then the kept map written as text and read again.
#include "midi/MidiMapFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace
{
bool inRange (const KelmoraMidi::Slot& s)
{
    return s.cc >= -1 && s.cc <= 128 && s.channel >= 0 && s.channel <= 16;
}

bool sameSlot (const KelmoraMidi::Slot& a, const KelmoraMidi::Slot& b)
{
    return a.cc == b.cc && a.channel == b.channel && a.target == b.target
        && a.invert == b.invert && a.pickup == b.pickup && a.enabled == b.enabled;
}

// A stand-in for the instrument's target list: some identifiers known, the rest not.
bool isTarget (const juce::String& id)
{
    return id.startsWith ("layer1.") || id.startsWith ("mod.");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    namespace MapFile = KelmoraMidi::MapFile;

    for (const bool anyRoot : { false, true })
    {
        juce::String error;
        const auto tree = MapFile::parse (data, size, error, anyRoot);
        if (! tree.isValid())
        {
            if (error.isEmpty())
                __builtin_trap();
            continue;
        }

        // What a host state or preset would hand over, unfiltered.
        const auto stored = tree.getChildWithName ("KELMORA_MIDI_MAPPINGS");
        for (const auto& child : stored)
        {
            const int index = MapFile::slotIndexOf (child);
            const auto slot = MapFile::readSlot (child, index);
            if (index < -1 || index > MapFile::slotCapacity || ! inRange (slot))
                __builtin_trap();
        }

        // Read once, a stored map names each slot at most once.
        auto once = stored.createCopy();
        MapFile::dropRepeatedSlots (once);
        std::array<bool, MapFile::slotCapacity> seen {};
        for (const auto& child : once)
        {
            const int index = MapFile::slotIndexOf (child);
            if (index >= 0 && index < MapFile::slotCapacity && std::exchange (seen[(size_t) index], true))
                __builtin_trap();
        }

        const auto kept = MapFile::keptSlots (tree, isTarget, error);
        if (! kept.isValid())
            continue;
        if (kept.getNumChildren() > MapFile::slotCapacity)
            __builtin_trap();

        int expectedIndex = 0;
        for (const auto& child : kept)
        {
            if (MapFile::slotIndexOf (child) != expectedIndex++)
                __builtin_trap();
            const auto slot = MapFile::readSlot (child, expectedIndex);
            if (! inRange (slot) || ! sameSlot (KelmoraMidi::unpack (KelmoraMidi::pack (slot)), slot))
                __builtin_trap();
        }

        juce::ValueTree file ("KELMORA_MIDI_MAP");
        file.appendChild (kept.createCopy(), nullptr);
        const auto text = file.createXml()->toString();
        (void) MapFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
        (void) MapFile::safeName (kept.getProperty ("mapName").toString());
    }
    return 0;
}
