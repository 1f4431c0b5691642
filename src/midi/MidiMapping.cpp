#include "midi/MidiMapping.h"

#include "core/BoundedXml.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "midi/MidiMapFile.h"

#include <cmath>
#include <functional>
#include <limits>

namespace KelmoraMidi
{

namespace
{
const juce::Identifier mapNameProperty { "mapName" };
const juce::Identifier scopeAtSaveProperty { "scopeAtSave" };

const juce::String mapExtension { ".kmmidimap" };
const juce::String globalPrefix { "Global-" };

constexpr std::uint64_t emptyWord = 0xC000;
constexpr int learnSlotFactor = 8192;
constexpr int learnChannelFactor = 256;
constexpr int controllerMax = 127;
constexpr int pitchBendMax = 0x3FFF;
constexpr int pitchBendNumber = 128;
constexpr float writeThreshold = 0.0000005f;
constexpr float relativeBelowWidth = 0.999f;

// The preference file is one element.
const Kelmora::BoundedXml::Limits preferenceLimits { size_t (64) << 10, 8 };

juce::StringArray splitAtDots (const juce::String& id)
{
    juce::StringArray tokens;
    int start = 0;

    for (;;)
    {
        const int dot = id.indexOfChar (start, '.');
        if (dot < 0)
        {
            tokens.add (id.substring (start));
            return tokens;
        }
        tokens.add (id.substring (start, dot));
        start = dot + 1;
    }
}

bool isOneOf (const juce::String& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s == n)
            return true;
    return false;
}
} // namespace

//==============================================================================
// Holds the global map file back while several slots are written, and writes
// it once at the end when any of them asked for it.
class Manager::GlobalWriteBatch
{
public:
    explicit GlobalWriteBatch (Manager& m) : manager (m) { ++manager.deferGlobalWrites; }

    ~GlobalWriteBatch()
    {
        if (--manager.deferGlobalWrites == 0 && manager.globalWritePending)
        {
            manager.globalWritePending = false;
            manager.saveGlobal();
        }
    }

private:
    Manager& manager;

    JUCE_DECLARE_NON_COPYABLE (GlobalWriteBatch)
};

juce::Identifier Manager::mappingsType() { return MapFile::mappingsType; }
juce::Identifier Manager::slotType() { return MapFile::slotType; }

Manager::Manager (juce::AudioProcessor& p, juce::UndoManager& um, juce::String key, juce::String name,
                  juce::CriticalSection* documentLock)
    : processor (p),
      undoManager (um),
      productKey (std::move (key)),
      mappings (MapFile::mappingsType),
      productName (std::move (name)),
      mapLock (documentLock != nullptr ? *documentLock : ownLock)
{
    for (auto& word : slotWords)
        word.store (emptyWord, std::memory_order_relaxed);
    lastRaw.fill (-1);

    const auto& all = processor.getParameters();

    for (auto* parameter : all)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID().startsWith ("layer2."))
        {
            singleLayer = false;
            break;
        }
    }

    for (auto* parameter : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        targetIndexById.emplace (id, (int) parameters.size()); // a repeated identifier keeps its first index
        parameters.push_back (ranged);

        Target target;
        target.id = id;
        target.name = ranged->getName (128);
        describeParameterId (id, target.group, target.subgroup);
        if (id.endsWith (".sample.loop") && ! target.name.containsIgnoreCase ("Loop Region"))
            target.name = target.name.replace ("Loop", "Loop Region");
        targets.push_back (std::move (target));
    }

    const auto numTargets = targets.size();
    windowLo = std::make_unique<std::atomic<float>[]> (numTargets);
    windowHi = std::make_unique<std::atomic<float>[]> (numTargets);
    for (size_t i = 0; i < numTargets; ++i)
    {
        windowLo[i].store (0.0f, std::memory_order_relaxed);
        windowHi[i].store (1.0f, std::memory_order_relaxed);
    }

    loadPreferences();
    if (scope.load() == Scope::GLOBAL)
        loadGlobalFile();

    mappings.addListener (this);
    rebuildAtomics();
}

Manager::~Manager()
{
    mappings.removeListener (this);
    savePreferences();
}

//==============================================================================
int Manager::targetIndexForId (const juce::String& id) const
{
    const auto found = targetIndexById.find (id);
    return found != targetIndexById.end() ? found->second : -1;
}

void Manager::describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const
{
    auto tokens = splitAtDots (id);
    juce::String layerLabel;

    if (tokens.size() >= 2 && tokens[0].startsWith ("layer"))
    {
        const int n = juce::jlimit (1, 4, tokens[0].getTrailingIntValue());
        layerLabel = "LAYER " + juce::String::charToString ((juce::juce_wchar) ('A' + n - 1));
        tokens.remove (0);
    }

    const auto head = tokens.isEmpty() ? juce::String() : tokens[0];
    const bool hasSecond = tokens.size() >= 2;
    const auto second = hasSecond ? tokens[1] : juce::String();
    const bool hasLayer = layerLabel.isNotEmpty();
    juce::String section, subsection;

    if (head == "mod" && hasSecond)
    {
        section = "MODULATION";
        if (second.startsWith ("lfo"))
            subsection = "LFO " + juce::String (second.getTrailingIntValue());
        else if (second.startsWith ("slot"))
            subsection = "MATRIX";
        else if (second.startsWith ("seq") || second.startsWith ("step"))
            subsection = "STEP SEQ " + juce::String (juce::jmax (1, second.getTrailingIntValue()));
        else
            subsection = second.toUpperCase();
    }
    else if (head == "sample" && hasSecond && (second == "start" || second == "end" || second.containsIgnoreCase ("loop")))
        section = "LOOP";
    else if (isOneOf (head, { "engine", "grain", "granular", "spectral", "transwave" }))
        section = "ENGINE";
    else if (isOneOf (head, { "sample", "pitch", "amp" }))
        section = "SAMPLE / PITCH / ENVELOPE";
    else if (head == "output" || (head == "mix" && hasLayer))
        section = "LAYER LEVEL / PAN";
    else if (head == "filter")
        section = "FILTER";
    else if (head == "delay")
        section = "DELAY";
    else if (head == "reverb")
        section = "REVERB";
    else if (head == "performance")
        section = "PERFORMANCE";
    else if (isOneOf (head, { "mix", "master", "global" }))
        section = "MIX / MASTER";
    else
        section = "OTHER";

    if (hasLayer && ! singleLayer)
    {
        group = layerLabel;
        subgroup = subsection.isNotEmpty() ? section + ": " + subsection : section;
    }
    else
    {
        group = section;
        subgroup = subsection;
    }
}

//==============================================================================
Slot Manager::getSlot (int slot) const
{
    if (slot < 0 || slot >= numSlots)
        return {};
    return unpack (slotWords[(size_t) slot].load (std::memory_order_acquire));
}

juce::String Manager::slotTargetId (int slot) const
{
    const auto target = getSlot (slot).target;
    return target >= 0 && target < (int) targets.size() ? targets[(size_t) target].id : juce::String();
}

juce::String Manager::slotTargetName (int slot) const
{
    const auto target = getSlot (slot).target;
    return target >= 0 && target < (int) targets.size() ? targets[(size_t) target].name : juce::String();
}

int Manager::mappingCount() const
{
    return mappedSlotCount.load (std::memory_order_acquire);
}

void Manager::countMappedSlots()
{
    int mapped = 0;
    for (const auto& word : slotWords)
    {
        const auto s = unpack (word.load (std::memory_order_relaxed));
        if (s.cc >= 0 && s.target >= 0)
            ++mapped;
    }
    mappedSlotCount.store (mapped, std::memory_order_release);
}

//==============================================================================
juce::ValueTree Manager::firstChildForSlot (int slot) const
{
    for (const auto& child : mappings)
        if (MapFile::slotIndexOf (child) == slot)
            return child;
    return {};
}

void Manager::rebuildAtomics()
{
    const juce::ScopedLock sl (mapLock);

    // One pass: the first child naming each slot index drives that slot.
    std::array<juce::ValueTree, numSlots> first;
    for (const auto& child : mappings)
    {
        const int index = MapFile::slotIndexOf (child);
        if (index >= 0 && index < numSlots && ! first[(size_t) index].isValid())
            first[(size_t) index] = child;
    }

    for (int i = 0; i < numSlots; ++i)
    {
        std::uint64_t word = emptyWord;
        if (const auto& child = first[(size_t) i]; child.isValid())
        {
            // An unknown target leaves the whole slot empty.
            if (const int target = targetIndexForId (child.getProperty (MapFile::targetIdProperty).toString()); target >= 0)
                word = pack (MapFile::readSlot (child, target));
        }
        slotWords[(size_t) i].store (word, std::memory_order_release);
    }

    countMappedSlots();
    bumpGeneration();
    publish();
}

void Manager::bumpGeneration()
{
    generation.fetch_add (1, std::memory_order_acq_rel);
}

void Manager::publish()
{
    auto fresh = mappings.createCopy();
    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        std::swap (published, fresh);
    }
    // The previous copy goes here, outside the lock.
}

void Manager::globalMapChanged()
{
    if (scope.load() != Scope::GLOBAL)
        return;
    if (deferGlobalWrites > 0)
        globalWritePending = true;
    else
        saveGlobal();
}

void Manager::setSlot (int slot, Slot s)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);

    s.cc = juce::jlimit (-1, 128, s.cc);
    s.channel = juce::jlimit (0, 16, s.channel);
    if (s.target < 0 || s.target >= (int) targets.size())
        s.target = -1;

    if (s.cc >= 0 && slot == learnSlot.load())
        cancelLearn();

    ++suppressListener;
    auto child = firstChildForSlot (slot);
    std::uint64_t word = emptyWord;

    if (s.target < 0)
    {
        if (child.isValid())
            mappings.removeChild (child, &undoManager);
    }
    else
    {
        if (! child.isValid())
        {
            child = juce::ValueTree (MapFile::slotType);
            child.setProperty (MapFile::indexProperty, slot, nullptr);
            mappings.appendChild (child, &undoManager);
        }
        MapFile::writeSlot (child, s, targets[(size_t) s.target].id, &undoManager);
        word = pack (s);
    }

    slotWords[(size_t) slot].store (word, std::memory_order_release);
    countMappedSlots();
    bumpGeneration();
    globalMapChanged();
    --suppressListener;
    publish();
}

void Manager::clearSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    if (slot == learnSlot.load())
        cancelLearn();
    undoManager.beginNewTransaction ("Delete MIDI assignment");
    setSlot (slot, {});
}

void Manager::clearAll()
{
    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    undoManager.beginNewTransaction ("Clear MIDI assignments");
    ++suppressListener;
    mappings.removeAllChildren (&undoManager);
    --suppressListener;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::setSlotEnabled (int slot, bool enabled)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    auto s = getSlot (slot);
    if (s.cc < 0 || s.target < 0 || s.enabled == enabled)
        return;

    undoManager.beginNewTransaction (enabled ? "Enable MIDI assignment" : "Disable MIDI assignment");
    s.enabled = enabled;
    setSlot (slot, s);
}

void Manager::clearTargetElsewhere (int target, int keepSlot)
{
    for (int i = 0; i < numSlots; ++i)
        if (i != keepSlot && getSlot (i).target == target)
            setSlot (i, {});
}

bool Manager::assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController)
{
    const int target = targetIndexForId (id);
    if (target < 0 || slot < 0 || slot >= numSlots)
        return false;

    const juce::ScopedLock sl (mapLock);
    const GlobalWriteBatch batch (*this);
    undoManager.beginNewTransaction ("Set MIDI target: " + id);

    const auto before = getSlot (slot);
    clearTargetElsewhere (target, slot);
    auto s = before;
    s.target = target;
    s.enabled = true;
    setSlot (slot, s);

    if (armLearnIfNoController && before.cc < 0)
        armLearn (slot, target);
    return true;
}

void Manager::mappingsEdited()
{
    const juce::ScopedLock sl (mapLock);
    globalMapChanged();
}

void Manager::setTargetWindow (const juce::String& id, float lo, float hi)
{
    const int target = targetIndexForId (id);
    if (target < 0)
        return;

    if (! std::isfinite (lo) || ! std::isfinite (hi))
    {
        lo = 0.0f;
        hi = 1.0f;
    }

    lo = juce::jlimit (0.0f, 1.0f, lo);
    hi = juce::jlimit (lo, 1.0f, hi);
    if (hi - lo < 0.00001f)
    {
        lo = 0.0f;
        hi = 1.0f;
    }

    windowLo[(size_t) target].store (lo, std::memory_order_relaxed);
    windowHi[(size_t) target].store (hi, std::memory_order_relaxed);
}

void Manager::resetTargetWindows()
{
    for (size_t i = 0; i < targets.size(); ++i)
    {
        windowLo[i].store (0.0f, std::memory_order_relaxed);
        windowHi[i].store (1.0f, std::memory_order_relaxed);
    }
}

//==============================================================================
void Manager::armLearn (int slot, int target)
{
    armedTarget.store (target);
    learnSlot.store (slot);
    learnResult.exchange (-1);
    armedSlotForAudio.exchange (slot);
}

int Manager::armLearnForParameter (const juce::String& id)
{
    const int target = targetIndexForId (id);
    if (target < 0)
        return -1;

    const juce::ScopedLock sl (mapLock);
    int slot = -1;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (getSlot (i).target == target)
            slot = i;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (getSlot (i).target < 0)
            slot = i;
    if (slot < 0)
        return -1;

    if (armedSlotForAudio.load() == slot && armedTarget.load() == target)
    {
        cancelLearn();
        return -2;
    }

    armLearn (slot, target);
    return slot;
}

bool Manager::armLearnForSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return false;

    const juce::ScopedLock sl (mapLock);
    const int target = getSlot (slot).target;
    if (target < 0)
        return false;

    armLearn (slot, target);
    return true;
}

void Manager::cancelLearn()
{
    armedTarget.store (-1);
    learnSlot.store (-1);
    armedSlotForAudio.exchange (-1);
    learnResult.exchange (-1);
}

int Manager::armedLearnSlot() const
{
    return armedTarget.load() >= 0 ? learnSlot.load() : -1;
}

juce::String Manager::armedLearnParameter() const
{
    const int target = armedTarget.load();
    return target >= 0 && target < (int) targets.size() ? targets[(size_t) target].id : juce::String();
}

bool Manager::pollLearnResult (juce::String& parameterId, int& cc, int& channel)
{
    const int result = learnResult.exchange (-1);
    if (result < 0)
        return false;

    const juce::ScopedLock sl (mapLock);
    const int target = armedTarget.load();
    const int armedSlot = learnSlot.load();
    if (target < 0 || armedSlot < 0 || target >= (int) targets.size())
        return false;

    const int v = result - 1;
    const int slot = v / learnSlotFactor;

    // Captured for an earlier arm, in the instant between the audio thread's
    // two steps: the current arm stays armed on both sides and takes the next
    // controller instead.
    if (slot != armedSlot)
        return false;

    channel = (v % learnSlotFactor) / learnChannelFactor;
    cc = v % learnChannelFactor;
    parameterId = targets[(size_t) target].id;
    armedTarget.store (-1);
    learnSlot.store (-1);
    // A re-arm of the same slot may have armed the audio side again: with the
    // learn stored, nothing may stay armed there to swallow a controller.
    armedSlotForAudio.exchange (-1);

    const GlobalWriteBatch batch (*this);
    undoManager.beginNewTransaction ("MIDI Learn: " + parameterId);
    const auto previous = getSlot (slot);
    clearTargetElsewhere (target, slot);

    Slot learned;
    learned.cc = cc;
    learned.channel = channel;
    learned.target = target;
    learned.invert = previous.invert;
    learned.pickup = previous.pickup;
    learned.enabled = true;
    setSlot (slot, learned);
    return true;
}

//==============================================================================
int Manager::takeArmedSlotForAudio() noexcept
{
    if (armedSlotForAudio.load (std::memory_order_relaxed) < 0)
        return -1;
    return armedSlotForAudio.exchange (-1, std::memory_order_acq_rel);
}

void Manager::publishLearnResult (int slot, int channel, int number) noexcept
{
    learnResult.store (slot * learnSlotFactor + channel * learnChannelFactor + number + 1, std::memory_order_release);
}

void Manager::processMidi (const juce::MidiBuffer& buffer) noexcept
{
    if (buffer.isEmpty())
        return;
    if (mappedSlotCount.load (std::memory_order_acquire) <= 0 && armedSlotForAudio.load (std::memory_order_acquire) < 0)
        return;

    for (const auto metadata : buffer)
    {
        if (metadata.numBytes < 3)
            continue;
        const auto status = metadata.data[0] & 0xF0;
        // Three bytes live inside the message itself: no allocation.
        if (status == 0xB0 || status == 0xE0)
            processMessage (juce::MidiMessage (metadata.data, 3, 0.0));
    }
}

void Manager::processMessage (const juce::MidiMessage& message) noexcept
{
    int number = 0, value = 0, max = 0;
    if (message.isController())
    {
        number = message.getControllerNumber();
        value = message.getControllerValue();
        max = controllerMax;
    }
    else if (message.isPitchWheel())
    {
        number = pitchBendNumber;
        value = message.getPitchWheelValue();
        max = pitchBendMax;
    }
    else
    {
        return;
    }
    const int channel = message.getChannel();

    if (const int armed = takeArmedSlotForAudio(); armed >= 0)
    {
        publishLearnResult (armed, channel, number);
        return;
    }

    if (const int g = generation.load (std::memory_order_acquire); g != appliedGeneration)
    {
        pickupStates.fill (PickupState {});
        lastRaw.fill (-1);
        appliedGeneration = g;
    }

    const int numTargets = (int) parameters.size();

    for (int i = 0; i < numSlots; ++i)
    {
        const auto word = slotWords[(size_t) i].load (std::memory_order_acquire);
        const auto slot = unpack (word);
        if (slot.target < 0 || slot.target >= numTargets)
            continue;

        auto& pickup = pickupStates[(size_t) i];
        const bool matches = slot.enabled && slot.cc == number && (slot.channel == 0 || slot.channel == channel);

        if (! matches)
        {
            // The key still follows the word, so a changed slot starts its pickup afresh.
            if (pickup.key != word)
                pickup = { word, 0, false };
            continue;
        }

        auto* parameter = parameters[(size_t) slot.target];
        const float width = juce::jmax (windowHi[(size_t) slot.target].load (std::memory_order_relaxed)
                                            - windowLo[(size_t) slot.target].load (std::memory_order_relaxed),
                                        0.000001f);
        const int previous = lastRaw[(size_t) i];
        lastRaw[(size_t) i] = value;

        if (width < relativeBelowWidth)
        {
            if (previous >= 0 && value != previous)
            {
                float delta = (float) (value - previous) / (float) max;
                if (slot.invert)
                    delta = -delta;
                const float current = parameter->getValue();
                const float next = juce::jlimit (0.0f, 1.0f, current + delta * width);
                if (next != current)
                    parameter->setValueNotifyingHost (next);
            }
            pickup = PickupState {};
            continue;
        }

        const float current = parameter->getValue();
        float target = 0.0f;
        if (apply (slot, pickup, word, channel, number, value, current, target, max)
            && std::abs (current - target) >= writeThreshold)
            parameter->setValueNotifyingHost (target);
    }
}

//==============================================================================
juce::String Manager::scopeName (Scope s)
{
    switch (s)
    {
        case Scope::GLOBAL: return "GLOBAL";
        case Scope::PRESET: return "PRESET";
        case Scope::INSTANCE: break;
    }
    return "INSTANCE";
}

void Manager::setScope (Scope newScope, bool loadExisting)
{
    const juce::ScopedLock sl (mapLock);
    if (scope.load() == newScope)
        return;

    cancelLearn();
    scope.store (newScope);
    savePreferences();

    if (newScope == Scope::GLOBAL)
    {
        if (loadExisting && hasSavedGlobalMap())
            loadGlobalFile();
        else
            saveGlobal();
    }
}

juce::File Manager::preferenceFile() const
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Pallowen Audio")
                            .getChildFile ("Kelmora");
    Kelmora::FileChecks::createFolder (folder);
    return folder.getChildFile ("midi-settings-" + productKey + ".xml");
}

void Manager::loadPreferences()
{
    auto chosen = Scope::INSTANCE;
    const auto outcome = Kelmora::BoundedXml::readFile (preferenceFile(), preferenceLimits);
    if (outcome.ok())
    {
        const auto text = outcome.element->getStringAttribute ("scope");
        if (text == "GLOBAL")
            chosen = Scope::GLOBAL;
        else if (text == "PRESET")
            chosen = Scope::PRESET;
    }
    scope.store (chosen);
}

void Manager::savePreferences() const
{
    juce::XmlElement xml ("KelmoraMidiSettings");
    xml.setAttribute ("scope", scopeName (scope.load()));
    xml.writeTo (preferenceFile());
}

//==============================================================================
juce::File Manager::mapFolder() const
{
    Kelmora::ContentPaths::ensureFolders();
    const auto folder = Kelmora::ContentPaths::midiMaps();
    if (! folder.isDirectory())
        Kelmora::FileChecks::createFolder (folder);
    return folder;
}

juce::File Manager::globalMapFile() const
{
    return mapFolder().getChildFile (globalPrefix + productKey + mapExtension);
}

bool Manager::hasSavedGlobalMap() const
{
    return Kelmora::FileChecks::isRegularFile (globalMapFile());
}

bool Manager::loadGlobalFile()
{
    juce::String ignored;
    const auto tree = MapFile::read (globalMapFile(), ignored, true);
    // Never written back: the file keeps its name, a newer build's targets
    // and whatever lies beyond the 32 slots.
    return tree.isValid() && applyMapTreeInternal (tree, ignored, false);
}

void Manager::loadGlobalIfAvailable()
{
    const juce::ScopedLock sl (mapLock);
    loadGlobalFile();
}

juce::ValueTree Manager::serialisedMapTree() const
{
    juce::ValueTree root (MapFile::fileType);
    root.setProperty ("formatVersion", 1, nullptr);
    root.setProperty ("slotCapacity", numSlots, nullptr);
    {
        const juce::ScopedLock sl (mapLock);
        root.appendChild (mappings.createCopy(), nullptr);
    }
    return root;
}

bool Manager::saveGlobal() const
{
    return MapFile::write (serialisedMapTree(), globalMapFile());
}

bool Manager::copyCurrentToGlobal (juce::String& error) const
{
    if (! saveGlobal())
    {
        error = "Could not write the global MIDI map.";
        return false;
    }
    error.clear();
    return true;
}

//==============================================================================
juce::String Manager::mapName() const
{
    const juce::ScopedLock sl (mapLock);
    return mappings.getProperty (mapNameProperty).toString();
}

void Manager::setMapName (const juce::String& name)
{
    const juce::ScopedLock sl (mapLock);
    const auto safe = safeName (name);
    if (safe.isEmpty())
        mappings.removeProperty (mapNameProperty, nullptr);
    else
        mappings.setProperty (mapNameProperty, safe, nullptr);
    publish();
}

juce::String Manager::safeName (juce::String text)
{
    return MapFile::safeName (std::move (text));
}

bool Manager::mapExists (const juce::String& name) const
{
    const auto safe = safeName (name);
    if (safe.isEmpty())
        return false;
    return mapFolder().getChildFile (safe + mapExtension).exists();
}

juce::StringArray Manager::savedMapNames() const
{
    juce::StringArray names;
    Kelmora::FileChecks::forEachRegularFile (mapFolder(), "*" + mapExtension, false, [&names] (const juce::File& file)
    {
        const auto name = file.getFileNameWithoutExtension();
        if (! name.startsWithIgnoreCase (globalPrefix))
            names.add (name);
        return true;
    });
    names.sortNatural();
    return names;
}

bool Manager::saveMap (const juce::String& name, bool overwrite, juce::String& error)
{
    const auto safe = safeName (name);
    if (safe.isEmpty())
    {
        error = "Enter a MIDI map name.";
        return false;
    }
    // The list never shows these names, and "Global-" + the product key is
    // the shared global map itself.
    if (safe.startsWithIgnoreCase (globalPrefix))
    {
        error = "MIDI map names starting with \"Global-\" are reserved for the global map.";
        return false;
    }

    const auto file = mapFolder().getChildFile (safe + mapExtension);
    if (file.exists() && ! overwrite)
    {
        error = "A MIDI map with that name already exists.";
        return false;
    }
    if (! MapFile::write (serialisedMapTree(), file))
    {
        error = "Could not write the MIDI map.";
        return false;
    }

    setMapName (safe);
    error.clear();
    return true;
}

bool Manager::loadMap (const juce::String& name, juce::String& error)
{
    // The name is the listed file's own name: loaded as it is, never through
    // the cleaning that saving applies, so "A+B" is never taken for "AB".
    const auto folder = mapFolder();
    const auto file = folder.getChildFile (name + mapExtension);
    const bool plainName = name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != "..";

    if (! plainName || file.getParentDirectory() != folder || ! Kelmora::FileChecks::isRegularFile (file))
    {
        error = "The MIDI map does not exist.";
        return false;
    }

    const auto tree = MapFile::read (file, error);
    const juce::ScopedLock sl (mapLock);
    if (! tree.isValid() || ! applyMapTreeInternal (tree, error, true))
        return false;

    setMapName (name);
    return true;
}

bool Manager::applyMapFileBytes (const void* data, size_t numBytes, juce::String& error)
{
    const auto tree = MapFile::parse (data, numBytes, error);
    const juce::ScopedLock sl (mapLock);
    return tree.isValid() && applyMapTreeInternal (tree, error, true);
}

bool Manager::applyMapTree (const juce::ValueTree& tree, juce::String& error)
{
    const juce::ScopedLock sl (mapLock);
    return applyMapTreeInternal (tree, error, true);
}

bool Manager::applyMapTreeInternal (const juce::ValueTree& tree, juce::String& error, bool writeGlobal)
{
    // The file's own indices and properties go; repeated targets stay.
    const auto fresh = MapFile::keptSlots (tree, [this] (const juce::String& id) { return targetIndexForId (id) >= 0; }, error);
    if (! fresh.isValid())
        return false;

    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    replaceMappings (fresh);
    if (writeGlobal && scope.load() == Scope::GLOBAL)
        saveGlobal();
    error.clear();
    return true;
}

void Manager::replaceMappings (juce::ValueTree fresh)
{
    const juce::ScopedLock sl (mapLock);
    mappings.removeListener (this);
    mappings = std::move (fresh);
    mappings.addListener (this);
    rebuildAtomics();
}

void Manager::openMapFolder() const
{
    mapFolder().startAsProcess();
}

//==============================================================================
juce::ValueTree Manager::createStateTree (bool) const
{
    juce::ValueTree copy;
    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        copy = published;
    }
    // The published copy is never changed, so copying it needs no other lock.
    auto state = copy.isValid() ? copy.createCopy() : juce::ValueTree (MapFile::mappingsType);
    state.setProperty (scopeAtSaveProperty, scopeName (scope.load()), nullptr);
    return state;
}

void Manager::restoreStateTree (const juce::ValueTree& state, bool fromPreset)
{
    const auto source = state.hasType (MapFile::mappingsType) ? state : state.getChildWithName (MapFile::mappingsType);

    const juce::ScopedLock sl (mapLock);
    cancelLearn();

    const auto replaceWith = [this] (const juce::ValueTree& from)
    {
        auto copy = from.isValid() ? from.createCopy() : juce::ValueTree (MapFile::mappingsType);
        copy.removeProperty (scopeAtSaveProperty, nullptr);
        replaceMappings (copy);
    };

    if (fromPreset)
    {
        if (scope.load() == Scope::GLOBAL)
            loadGlobalFile();
        else if (scope.load() == Scope::PRESET && source.isValid())
            replaceWith (source);
        return;
    }

    if (source.isValid())
    {
        const auto saved = source.getProperty (scopeAtSaveProperty).toString();
        if (saved == "GLOBAL")
            scope.store (Scope::GLOBAL);
        else if (saved == "PRESET")
            scope.store (Scope::PRESET);
        else if (saved == "INSTANCE")
            scope.store (Scope::INSTANCE);
    }

    if (scope.load() == Scope::GLOBAL)
    {
        // The shared map wins when there is one; without a usable global file
        // the project's own map is kept rather than lost at its next save.
        if (loadGlobalFile() || ! source.isValid())
            return;
    }

    replaceWith (source);
}

//==============================================================================
int Manager::slotForParameter (const juce::String& id) const
{
    const int target = targetIndexForId (id);
    if (target < 0)
        return -1;
    for (int i = 0; i < numSlots; ++i)
        if (getSlot (i).target == target)
            return i;
    return -1;
}

int Manager::ccForParameter (const juce::String& id, int* channel) const
{
    const int slot = slotForParameter (id);
    if (slot < 0)
        return -1;
    const auto s = getSlot (slot);
    if (channel != nullptr)
        *channel = s.channel;
    return s.cc;
}

bool Manager::unlearnParameter (const juce::String& id)
{
    const juce::ScopedLock sl (mapLock);
    const int slot = slotForParameter (id);
    if (slot < 0 || getSlot (slot).cc < 0)
        return false;

    clearSlot (slot);
    return true;
}

int Manager::autoAssign (const std::vector<AutoAssignment>& entries)
{
    const juce::ScopedLock sl (mapLock);
    const GlobalWriteBatch batch (*this);
    cancelLearn();
    undoManager.beginNewTransaction ("Auto CC");

    int k = 0;
    for (const auto& entry : entries)
    {
        const int target = targetIndexForId (entry.parameterId);
        if (target < 0 || k >= numSlots)
            continue;

        clearTargetElsewhere (target, k);
        Slot s;
        s.cc = juce::jlimit (0, 128, entry.cc);
        s.channel = 0;
        s.target = target;
        s.invert = false;
        s.pickup = true;
        s.enabled = true;
        setSlot (k, s);
        ++k;
    }
    return k;
}

//==============================================================================
void Manager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0 || (property == mapNameProperty && tree == mappings))
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    const juce::ScopedLock sl (mapLock);
    rebuildAtomics();
    globalMapChanged();
}

} // namespace KelmoraMidi
