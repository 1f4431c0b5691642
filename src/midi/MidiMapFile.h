#pragma once

#include "midi/MidiSlot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The map's stored forms: ".kmmidimap" files (and the global map, in the
    same form) and the "MIDI_SLOT" elements that files, host states and
    presets hold. Everything read here comes from outside and is trusted only
    through the bounded reader and clamps. */
namespace KelmoraMidi::MapFile
{

inline constexpr int slotCapacity = 32;

/** The names of the stored form: a map file's root, the mappings tree that
    files, host states and presets hold, its slot children and their properties. */
inline const juce::Identifier fileType { "KELMORA_MIDI_MAP" };
inline const juce::Identifier mappingsType { "KELMORA_MIDI_MAPPINGS" };
inline const juce::Identifier slotType { "MIDI_SLOT" };
inline const juce::Identifier indexProperty { "index" };
inline const juce::Identifier ccProperty { "cc" };
inline const juce::Identifier channelProperty { "channel" };
inline const juce::Identifier invertProperty { "invert" };
inline const juce::Identifier pickupProperty { "pickup" };
inline const juce::Identifier enabledProperty { "enabled" };
inline const juce::Identifier targetIdProperty { "targetId" };

/** A map file's bytes: through the bounded XML reader, then (unless
    anyRoot) the root element must be "KELMORA_MIDI_MAP". Returns that tree,
    or an invalid tree with error set to "The MIDI map could not be read." or
    "This is not a Kelmora MIDI map.". */
juce::ValueTree parse (const void* data, size_t numBytes, juce::String& error, bool anyRoot = false);

/** The same for a file (a regular file only, read up to the size cap). */
juce::ValueTree read (const juce::File& file, juce::String& error, bool anyRoot = false);

/** A file's tree of any root: the default XML declaration, UTF-8 without a
    byte-order mark, CR LF line ends, written through a temporary file. */
bool write (const juce::ValueTree& tree, const juce::File& file);

/** What a map load keeps of a tree: the tree itself when it is the mappings
    tree, else its first mappings child; of it, up to 32 "MIDI_SLOT" children
    whose "targetId" isTarget accepts, renumbered 0, 1, 2... in their order,
    in a fresh tree without the source's own properties. Without a mappings
    tree: an invalid tree and "This file contains no Kelmora MIDI map.". */
juce::ValueTree keptSlots (const juce::ValueTree& tree,
                           const std::function<bool (const juce::String&)>& isTarget,
                           juce::String& error);

/** The slot index a "MIDI_SLOT" child names (-1 when missing; numbers far out
    of range come back clamped, never as a slot). -1 for any other child. */
int slotIndexOf (const juce::ValueTree& child);

/** A stored slot's controller, channel and flags, clamped as the audio
    thread needs them; target as given. */
Slot readSlot (const juce::ValueTree& child, int target);

/** Writes the slot's controller, channel, flags and target identifier into a
    "MIDI_SLOT" child (its index is the caller's), through undo when given. */
void writeSlot (juce::ValueTree& child, const Slot& slot, const juce::String& targetId, juce::UndoManager* undo);

/** Whether writeSlot would change any property of the child. */
bool writeChanges (const juce::ValueTree& child, const Slot& slot, const juce::String& targetId);

/** A map name as a file name: trimmed, only a-z, A-Z, 0-9, space and "-_().",
    at most 80 characters, trimmed again. */
juce::String safeName (juce::String text);

} // namespace KelmoraMidi::MapFile
