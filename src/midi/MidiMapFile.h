#pragma once

#include "midi/MidiSlot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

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
inline const juce::Identifier mapNameProperty { "mapName" };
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

/** The largest map file the reader accepts, in bytes. */
inline constexpr size_t maxFileBytes = size_t (1) << 20;

/** Up to this size as written, a map file keeps everything its mappings tree
    holds, what this build does not know included. */
inline constexpr size_t maxKeptBytes = size_t (512) << 10;

/** What the live map keeps of a stored mappings tree (a map file's as a load
    keeps it, a host state's or a preset's): the tree whole, what this build
    does not know included, while every stored form can carry it again:
    written as a map file it stays within maxKeptBytes and reads back, and in
    its binary form it stays within a share of the host state's limits (its
    bytes within maxKeptBytes, at most 4096 trees and properties, 256
    properties in one tree, 256 different names, 7 levels). Beyond that only
    what the map reads: the first child naming each slot index 0..31 when its
    target isTarget knows, with its index and six properties as the map reads
    them, and the map's name when it is a safe name; dropped is then set. The
    slot words are the same either way. */
juce::ValueTree keptInMap (const juce::ValueTree& mappings,
                           const std::function<bool (const juce::String&)>& isTarget, bool& dropped);

/** A file's tree of any root: the default XML declaration, UTF-8 without a
    byte-order mark, CR LF line ends, replacing the file in one step. Refused
    (false, the file as it was) when the reader would not take the text back:
    past maxFileBytes, nested too deep, too many names. */
bool write (const juce::ValueTree& tree, const juce::File& file);

/** Writes a mappings tree as a map file (fileTree). What this build does not
    know (other properties, other elements, unknown targets, whatever lies
    past the 32 slots) is kept while the file stays within maxKeptBytes and
    reads back; beyond that the file holds only what a load would take, each
    slot with its seven properties as the map reads them, and the map's name
    when it is a safe name; dropped is then set. False when the file could
    not be written, with why in whyNot (a sentence without a full stop). */
bool writeMappings (const juce::ValueTree& mappings, const juce::File& file,
                    const std::function<bool (const juce::String&)>& isTarget, bool& dropped,
                    juce::String& whyNot);

/** The mappings tree a stored tree holds: the tree itself when it is one,
    else its first mappings child, else an invalid tree. */
juce::ValueTree mappingsIn (const juce::ValueTree& tree);

/** A file's root ("KELMORA_MIDI_MAP", format version 1, 32 slots) around a
    mappings tree. */
juce::ValueTree fileTree (const juce::ValueTree& mappings);

/** What a map load keeps of a tree's mappings tree (mappingsIn): up to 32
    "MIDI_SLOT" children whose "targetId" isTarget accepts, renumbered 0, 1,
    2... in their order, in a fresh tree without the source's own properties.
    Without a mappings tree: an invalid tree and "This file contains no Kelmora
    MIDI map.". positions, when given, receives where each kept child stood
    among the source's children. */
juce::ValueTree keptSlots (const juce::ValueTree& tree,
                           const std::function<bool (const juce::String&)>& isTarget,
                           juce::String& error,
                           std::vector<int>* positions = nullptr);

/** Removes, without undo, every "MIDI_SLOT" child whose slot index (0..31)
    an earlier child already names: a stored map holds each slot once, the
    first of them as the slot words read it. */
void dropRepeatedSlots (juce::ValueTree& mappings);

/** What a map load took from a stored mappings tree, so that writing the map
    back over the same file changes only what the map changed since: the
    stored tree's own properties (its name among them) stay unless the map was
    renamed, the children the load skipped (other elements, unknown targets)
    stay where they were, those past the 32 kept stay at the end, and a kept
    slot the map still holds unchanged is written as it was read. */
class Origin
{
public:
    /** source: the stored mappings tree; kept: what keptSlots made of it, now
        the live map (its children are the live map's slots); positions: as
        keptSlots gave them. */
    void remember (const juce::ValueTree& source, const juce::ValueTree& kept, const std::vector<int>& positions);
    void forget();
    /** The map was renamed after the load: its own name is written. */
    void renamed() noexcept { nameChanged = true; }

    /** The mappings tree to store for the live map: the live map's copy when
        nothing is remembered. */
    juce::ValueTree merge (const juce::ValueTree& live) const;

private:
    struct Kept
    {
        juce::ValueTree slot, asLoaded;
        int position = 0;
    };

    juce::ValueTree source;
    std::vector<Kept> kept;
    // Children from here on lay past the 32 kept.
    int end = 0;
    bool nameChanged = false;
};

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
