#include "midi/MidiMapFile.h"

#include "core/BoundedValueTree.h"
#include "core/BoundedXml.h"
#include "core/FileChecks.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace KelmoraMidi::MapFile
{

namespace
{
// A map file is a few kilobytes: a megabyte and three levels of elements
// (with room to spare) are far beyond any real one.
const Kelmora::BoundedXml::Limits limits { maxFileBytes, 8 };

// A stored number as an int within [lo, hi], converted the way the framework
// converts text and values, without its overflows on long digit runs (text
// goes through the bounded reader's saturating one) or the undefined casts
// of huge or NaN doubles.
int readInt (const juce::var& value, int fallback, int lo, int hi)
{
    juce::int64 n = fallback;

    if (value.isVoid() || value.isUndefined())
        n = fallback;
    else if (value.isInt() || value.isInt64() || value.isBool())
        n = (juce::int64) value;
    else if (value.isDouble())
    {
        const auto d = (double) value;
        n = std::isnan (d) ? 0 : (juce::int64) juce::jlimit (-1.0e15, 1.0e15, d);
    }
    else if (value.isString())
        n = Kelmora::BoundedXml::intValue (value.toString());
    else
        n = 0;

    return (int) juce::jlimit ((juce::int64) lo, (juce::int64) hi, n);
}

// A stored flag as the framework reads one, with text read as above.
bool readBool (const juce::var& value, bool fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return Kelmora::BoundedXml::intValue (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    return (bool) value;
}

// A slot's stored properties in the order a new child gets them.
std::array<std::pair<const juce::Identifier*, juce::var>, 6> storedProperties (const Slot& slot, const juce::String& targetId)
{
    return { { { &ccProperty, slot.cc },
               { &channelProperty, slot.channel },
               { &invertProperty, slot.invert },
               { &pickupProperty, slot.pickup },
               { &enabledProperty, slot.enabled },
               { &targetIdProperty, targetId } } };
}

// A tree as a map file's text: the framework's default text format, with
// the declaration, UTF-8 without a byte-order mark, CR LF line ends. Empty
// when the tree has no XML form.
juce::MemoryBlock fileText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream text;
    if (const auto xml = tree.createXml())
        xml->writeTo (text);
    return text.getMemoryBlock();
}

// Whether the reader takes the text back: the last guard of every map file
// written, so none is ever one that its next read refuses.
bool readsBack (const juce::MemoryBlock& text)
{
    return Kelmora::BoundedXml::whyUnreadable (text.getData(), text.getSize(), limits).isEmpty();
}

// What the map reads of a mappings tree and nothing more: the first child of
// each slot index 0..31, when it is a slot whose target isTarget knows, with
// its index and the properties the map reads, written as it reads them; and
// the name (named's) when it is a safe one. The slot words come out as they
// were.
juce::ValueTree knownPart (const juce::ValueTree& mappings, const juce::ValueTree& named,
                           const std::function<bool (const juce::String&)>& isTarget)
{
    juce::ValueTree out (mappingsType);

    if (const auto name = named.getProperty (mapNameProperty).toString(); name.isNotEmpty() && name == safeName (name))
        out.setProperty (mapNameProperty, name, nullptr);

    std::array<bool, (size_t) slotCapacity> seen {};
    for (const auto& child : mappings)
    {
        const int index = slotIndexOf (child);
        // Only the first child naming an index drives its slot, even when
        // its target is unknown and the slot stays empty.
        if (index < 0 || index >= slotCapacity || std::exchange (seen[(size_t) index], true))
            continue;

        const auto targetId = child.getProperty (targetIdProperty).toString();
        if (! isTarget (targetId))
            continue;

        juce::ValueTree slot (slotType);
        slot.setProperty (indexProperty, index, nullptr);
        writeSlot (slot, readSlot (child, 0), targetId, nullptr);
        out.appendChild (slot, nullptr);
    }
    return out;
}

// What a load takes of a mappings tree and nothing more: the slots it keeps,
// renumbered in their order, each as the map reads it.
juce::ValueTree essentials (const juce::ValueTree& mappings, const std::function<bool (const juce::String&)>& isTarget)
{
    juce::String ignored;
    const auto kept = keptSlots (mappings, isTarget, ignored);
    return knownPart (kept.isValid() ? kept : juce::ValueTree (mappingsType), mappings, isTarget);
}

juce::ValueTree fromElement (std::unique_ptr<juce::XmlElement> element, juce::String& error, bool anyRoot)
{
    if (element == nullptr)
    {
        error = "The MIDI map could not be read.";
        return {};
    }

    auto tree = juce::ValueTree::fromXml (*element);
    if (! anyRoot && ! tree.hasType (fileType))
    {
        error = "This is not a Kelmora MIDI map.";
        return {};
    }
    return tree;
}
} // namespace

juce::ValueTree parse (const void* data, size_t numBytes, juce::String& error, bool anyRoot)
{
    return fromElement (Kelmora::BoundedXml::parse (data, numBytes, limits).element, error, anyRoot);
}

juce::ValueTree read (const juce::File& file, juce::String& error, bool anyRoot)
{
    return fromElement (Kelmora::BoundedXml::readFile (file, limits).element, error, anyRoot);
}

bool write (const juce::ValueTree& tree, const juce::File& file)
{
    const auto text = fileText (tree);
    if (! readsBack (text))
        return false;

    // Replaced in one step through a hidden scratch file that no map list
    // shows; one a cut-short write leaves behind goes at the next start.
    return Kelmora::FileChecks::replaceFileAtomically (file, text.getData(), text.getSize());
}

juce::ValueTree keptInMap (const juce::ValueTree& mappings,
                           const std::function<bool (const juce::String&)>& isTarget, bool& dropped)
{
    // The map's share of what a host state may hold: the rest of a state (the
    // parameters, the assets) stays far inside the reader's limits beside it.
    static const Kelmora::BoundedValueTree::Limits binaryShare { maxKeptBytes, 7, 4096, 256, 256 };

    dropped = false;
    const auto text = fileText (fileTree (mappings.createCopy()));
    if (text.getSize() <= maxKeptBytes && readsBack (text))
    {
        juce::MemoryOutputStream binary;
        mappings.writeToStream (binary);
        if (Kelmora::BoundedValueTree::check (binary.getData(), binary.getDataSize(), binaryShare).wasOk())
            return mappings;
    }

    dropped = true;
    return knownPart (mappings, mappings, isTarget);
}

bool writeMappings (const juce::ValueTree& mappings, const juce::File& file,
                    const std::function<bool (const juce::String&)>& isTarget, bool& dropped,
                    juce::String& whyNot)
{
    dropped = false;
    auto text = fileText (fileTree (mappings.createCopy()));

    if (text.getSize() > maxKeptBytes || ! readsBack (text))
    {
        dropped = true;
        text = fileText (fileTree (essentials (mappings, isTarget)));
        if (const auto why = Kelmora::BoundedXml::whyUnreadable (text.getData(), text.getSize(), limits); why.isNotEmpty())
        {
            whyNot = "it could not be read again (" + why + ")";
            return false;
        }
    }

    return Kelmora::FileChecks::replaceFileAtomically (file, text.getData(), text.getSize(), whyNot);
}

juce::ValueTree mappingsIn (const juce::ValueTree& tree)
{
    return tree.hasType (mappingsType) ? tree : tree.getChildWithName (mappingsType);
}

juce::ValueTree fileTree (const juce::ValueTree& mappings)
{
    juce::ValueTree root (fileType);
    root.setProperty ("formatVersion", 1, nullptr);
    root.setProperty ("slotCapacity", slotCapacity, nullptr);
    root.appendChild (mappings, nullptr);
    return root;
}

juce::ValueTree keptSlots (const juce::ValueTree& tree,
                           const std::function<bool (const juce::String&)>& isTarget,
                           juce::String& error,
                           std::vector<int>* positions)
{
    const auto source = mappingsIn (tree);
    if (! source.isValid())
    {
        error = "This file contains no Kelmora MIDI map.";
        return {};
    }

    if (positions != nullptr)
        positions->clear();

    juce::ValueTree fresh (mappingsType);
    int kept = 0;
    for (int position = 0; position < source.getNumChildren() && kept < slotCapacity; ++position)
    {
        const auto child = source.getChild (position);
        if (! child.hasType (slotType) || ! isTarget (child.getProperty (targetIdProperty).toString()))
            continue;

        auto copy = child.createCopy();
        copy.setProperty (indexProperty, kept, nullptr);
        fresh.appendChild (copy, nullptr);
        if (positions != nullptr)
            positions->push_back (position);
        ++kept;
    }
    return fresh;
}

void dropRepeatedSlots (juce::ValueTree& mappings)
{
    std::array<bool, (size_t) slotCapacity> seen {};
    for (int i = 0; i < mappings.getNumChildren();)
    {
        const int index = slotIndexOf (mappings.getChild (i));
        if (index >= 0 && index < slotCapacity && std::exchange (seen[(size_t) index], true))
            mappings.removeChild (i, nullptr);
        else
            ++i;
    }
}

//==============================================================================
void Origin::remember (const juce::ValueTree& from, const juce::ValueTree& loaded, const std::vector<int>& positions)
{
    forget();
    if (! from.isValid() || (size_t) loaded.getNumChildren() != positions.size())
        return;

    source = from.createCopy();
    for (int i = 0; i < loaded.getNumChildren(); ++i)
        kept.push_back ({ loaded.getChild (i), loaded.getChild (i).createCopy(), positions[(size_t) i] });
    end = kept.size() >= (size_t) slotCapacity ? kept.back().position + 1 : source.getNumChildren();
}

void Origin::forget()
{
    source = {};
    kept.clear();
    end = 0;
    nameChanged = false;
}

juce::ValueTree Origin::merge (const juce::ValueTree& live) const
{
    if (! source.isValid())
        return live.createCopy();

    juce::ValueTree out (mappingsType);
    out.copyPropertiesFrom (source, nullptr);
    if (nameChanged)
    {
        if (live.hasProperty (mapNameProperty))
            out.setProperty (mapNameProperty, live.getProperty (mapNameProperty), nullptr);
        else
            out.removeProperty (mapNameProperty, nullptr);
    }

    std::vector<bool> written ((size_t) live.getNumChildren(), false);
    size_t next = 0;

    for (int position = 0; position < end; ++position)
    {
        if (next < kept.size() && kept[next].position == position)
        {
            const auto& slot = kept[next++];
            const int at = live.indexOf (slot.slot);
            if (at < 0)
                continue; // the map no longer holds it

            written[(size_t) at] = true;
            out.appendChild (slot.slot.isEquivalentTo (slot.asLoaded) ? source.getChild (position).createCopy()
                                                                      : slot.slot.createCopy(),
                             nullptr);
        }
        else
        {
            out.appendChild (source.getChild (position).createCopy(), nullptr);
        }
    }

    // Slots the map gained since, before anything a load would not reach.
    for (int i = 0; i < live.getNumChildren(); ++i)
        if (! written[(size_t) i])
            out.appendChild (live.getChild (i).createCopy(), nullptr);

    for (int position = end; position < source.getNumChildren(); ++position)
        out.appendChild (source.getChild (position).createCopy(), nullptr);

    return out;
}

int slotIndexOf (const juce::ValueTree& child)
{
    if (! child.hasType (slotType))
        return -1;
    return readInt (child.getProperty (indexProperty), -1, -1, slotCapacity);
}

Slot readSlot (const juce::ValueTree& child, int target)
{
    Slot s;
    s.target = target;
    s.cc = readInt (child.getProperty (ccProperty), -1, -1, 128);
    const int channel = readInt (child.getProperty (channelProperty), 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    s.channel = channel < 1 ? 0 : juce::jmin (channel, 16);
    s.invert = readBool (child.getProperty (invertProperty), false);
    s.pickup = readBool (child.getProperty (pickupProperty), true);
    s.enabled = readBool (child.getProperty (enabledProperty), true);
    return s;
}

void writeSlot (juce::ValueTree& child, const Slot& slot, const juce::String& targetId, juce::UndoManager* undo)
{
    for (const auto& [name, value] : storedProperties (slot, targetId))
        child.setProperty (*name, value, undo);
}

bool writeChanges (const juce::ValueTree& child, const Slot& slot, const juce::String& targetId)
{
    // The test the tree itself makes before it records a change.
    for (const auto& [name, value] : storedProperties (slot, targetId))
        if (const auto* stored = child.getPropertyPointer (*name); stored == nullptr || *stored != value)
            return true;
    return false;
}

juce::String safeName (juce::String text)
{
    return text.trim()
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_().")
        .substring (0, 80)
        .trim();
}

} // namespace KelmoraMidi::MapFile
