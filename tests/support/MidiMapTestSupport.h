#pragma once

// Shared pieces for the MIDI map tests: a Manager over the instrument's
// parameters in a fresh home (so the scope preference, the global map and
// the named maps start absent), and short ways to write map files and send
// controller messages.

#include "midi/MidiMapping.h"
#include "support/ParameterTestProcessor.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KelmoraTest
{

inline juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

inline juce::MidiMessage bend (int channel, int value)
{
    return juce::MidiMessage::pitchWheel (channel, value);
}

/** A slot built field by field, for tables. */
inline KelmoraMidi::Slot makeSlot (int controller, int channel, int target,
                                   bool invert = false, bool pickup = true, bool enabled = true)
{
    KelmoraMidi::Slot s;
    s.cc = controller;
    s.channel = channel;
    s.target = target;
    s.invert = invert;
    s.pickup = pickup;
    s.enabled = enabled;
    return s;
}

/** A "MIDI_SLOT" element as map files and states hold it. */
inline juce::ValueTree slotElement (int index, int controller, const juce::String& targetId,
                                    int channel = 0, bool invert = false, bool pickup = true, bool enabled = true)
{
    juce::ValueTree slot ("MIDI_SLOT");
    slot.setProperty ("index", index, nullptr);
    slot.setProperty ("cc", controller, nullptr);
    slot.setProperty ("channel", channel, nullptr);
    slot.setProperty ("invert", invert, nullptr);
    slot.setProperty ("pickup", pickup, nullptr);
    slot.setProperty ("enabled", enabled, nullptr);
    slot.setProperty ("targetId", targetId, nullptr);
    return slot;
}

/** Writes a map file with the given slots, the way the instrument writes one. */
inline juce::File writeMapFile (const juce::File& file, const std::vector<juce::ValueTree>& slots,
                                const juce::String& rootType = "KELMORA_MIDI_MAP")
{
    juce::ValueTree root (rootType);
    root.setProperty ("formatVersion", 1, nullptr);
    root.setProperty ("slotCapacity", 32, nullptr);
    juce::ValueTree mappings ("KELMORA_MIDI_MAPPINGS");
    for (const auto& s : slots)
        mappings.appendChild (s.createCopy(), nullptr);
    root.appendChild (mappings, nullptr);
    file.getParentDirectory().createDirectory();
    root.createXml()->writeTo (file);
    return file;
}

/** A Manager over the instrument's 281 parameters, built in a fresh home. */
class MidiMapFixture : public ::testing::Test
{
protected:
    void SetUp() override { build(); }

    /** (Re)creates the Manager, as a new plug-in instance in the same home would. */
    void build()
    {
        manager.reset();
        manager = std::make_unique<KelmoraMidi::Manager> (processor, undo, "Kelmora", "Kelmora");
    }

    juce::File preferencePath() const
    {
        return home.getHome().getChildFile (".config/Pallowen Audio/Kelmora/midi-settings-Kelmora.xml");
    }

    juce::File mapsFolder() const
    {
        return home.getDocuments().getChildFile ("Pallowen Audio/Kelmora/MIDI Maps/Frenn");
    }

    juce::File globalPath() const { return mapsFolder().getChildFile ("Global-Kelmora.kmmidimap"); }

    void writePreference (const juce::String& scope, const juce::String& root = "KelmoraMidiSettings") const
    {
        juce::XmlElement xml (root);
        xml.setAttribute ("scope", scope);
        preferencePath().getParentDirectory().createDirectory();
        ASSERT_TRUE (xml.writeTo (preferencePath()));
    }

    int target (const juce::String& id) const { return manager->model().targetIndexForId (id); }

    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        return *processor.parameters.getParameter (id);
    }

    float value (const juce::String& id) const { return parameter (id).getValue(); }
    void setValue (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    void send (const juce::MidiMessage& m) { manager->processMessage (m); }

    ScopedFreshHome home;
    ParameterTestProcessor processor;
    juce::UndoManager undo { 50000, 64 };
    std::unique_ptr<KelmoraMidi::Manager> manager;
};

} // namespace KelmoraTest
