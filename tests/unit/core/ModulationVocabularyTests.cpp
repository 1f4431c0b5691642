// The modulation vocabulary: the shared record's reads and writes, source
// names and colours, the source and destination lists for every mode, and
// taking one item out of a list.

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmTheme.h"
#include "ui/controls/ModUi.h"

#include <map>

using namespace KelmoraTest;
using Kelmora::ModUi::SourceKind;
using Kelmora::ModUi::SourceRef;
namespace Ids = Kelmora::ParamIDs;

namespace
{
/** Gestures and changes the host hears, per parameter index. */
struct Gestures final : public juce::AudioProcessorListener
{
    // Indexing a map starts an unseen parameter at 0. Even reading a count this way adds an entry,
    // so a check that a map is empty needs a fresh Gestures first.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    std::map<int, int> changes, begins, ends;
};

/** Every item of a list as "text#id", headings as "[HEADING]", separators
    as "--", disabled items with a trailing "(off)". */
juce::StringArray describe (juce::ComboBox& box)
{
    juce::StringArray lines;

    // The menu itself is walked, because separators and headings have no item id by which the box
    // could be asked for them. Submenus are not entered.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add ("--");
        else if (item.isSectionHeader)
            lines.add ("[" + item.text + "]");
        else
            lines.add (item.text + "#" + juce::String (item.itemID) + (item.isEnabled ? "" : " (off)"));
    }

    return lines;
}

// Members are built in the order declared and destroyed in reverse: home is in place before the
// processor exists and outlasts it, and the context is made last, from the finished processor. The
// listener is destroyed before the processor too, so the destructor must take it off first.
class ModulationVocabulary : public ::testing::Test
{
protected:
    ModulationVocabulary()
    {
        processor.addListener (&gestures);
    }

    ~ModulationVocabulary() override { processor.removeListener (&gestures); }

    // Takes a value in the parameter's own units and converts it to the 0..1 the host sees. The id
    // must name an existing parameter. The write notifies the host, so it also adds to the change
    // counts in gestures.
    void setPlainValue (const char* id, float plain)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // The position in the processor's parameter list, which is the index the listener callbacks
    // receive.
    int indexOf (const char* id) { return processor.getParameterState().getParameter (id)->getParameterIndex(); }

    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    Gestures gestures;
    std::shared_ptr<const Kelmora::ModUi::Context> context = Kelmora::makeModulationContext (processor.getParameterState(), processor);
};
} // namespace

//==============================================================================
TEST_F (ModulationVocabulary, SetPlainWritesOnlyChangesOfAtLeastOneTenMillionth)
{
    // A continuous 0..1 parameter, so plain and normalised values agree.
    const char* id = Ids::layer1::transwave::position;
    const int index = indexOf (id);
    // The cases measure their distance from 0, so the parameter has to start there.
    ASSERT_EQ (processor.getParameterState().getParameter (id)->getValue(), 0.0f);

    struct Case
    {
        float value;
        bool written;
    };

    // The two values lie either side of the threshold: a distance of 0.99e-7 from 0 is dropped,
    // and 1.0e-7 itself is written.
    for (const auto& c : { Case { 0.99e-7f, false }, Case { 1.0e-7f, true } })
    {
        SCOPED_TRACE (c.value);
        setPlainValue (id, 0.0f);
        // Cleared after the reset to 0, since that reset notifies the host and would be counted as
        // a change. The listener stays registered because the object is assigned to, not replaced.
        gestures = {};

        context->setPlain (id, c.value);

        // A write is one complete gesture, begin, change and end, so the host hears a single edit.
        // A dropped value must not open a gesture either.
        EXPECT_EQ (gestures.begins[index], c.written ? 1 : 0);
        EXPECT_EQ (gestures.ends[index], c.written ? 1 : 0);
        EXPECT_EQ (gestures.changes[index], c.written ? 1 : 0);
        EXPECT_EQ (processor.getParameterState().getParameter (id)->getValue(), c.written ? c.value : 0.0f);
    }

    // Unknown or absent identifiers, and a record without a state, do nothing.
    gestures = {};
    context->setPlain ("layer1.nothing", 0.5f);
    context->setPlain (nullptr, 0.5f);
    // This record knows the parameter names but has no parameter state behind them, so a valid id
    // has nowhere to be written.
    Kelmora::ModUi::Context empty;
    Kelmora::ModUi::fillIdentifiers (empty);
    empty.setPlain (id, 0.5f);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (ModulationVocabulary, RawReadsThePlainValueOrZero)
{
    setPlainValue (Ids::layer1::filter::cutoff, 1000.0f);
    // The value goes through the normalised 0..1 range and back, so it is compared with a small
    // tolerance.
    EXPECT_NEAR (context->raw (Ids::layer1::filter::cutoff), 1000.0f, 0.01f);
    // Nothing has set this parameter, so this also fixes the fourth LFO's default shape.
    EXPECT_EQ (context->raw (Ids::lfoShape[3]), plainValueOf (Kelmora::LfoShape::sampleAndHold)) << "choices read as their index";

    Kelmora::ModUi::Context stateless;
    Kelmora::ModUi::fillIdentifiers (stateless);

    EXPECT_EQ (context->raw ("layer1.nothing"), 0.0f);
    EXPECT_EQ (context->raw (nullptr), 0.0f);
    EXPECT_EQ (stateless.raw (Ids::layer1::filter::cutoff), 0.0f);
    EXPECT_EQ (stateless.rawPointer (Ids::layer1::filter::cutoff), nullptr);
}

TEST_F (ModulationVocabulary, TheRecordNamesEverySourceAndSlot)
{
    const auto& c = *context;
    // The record holds C strings, so the text is compared and not the pointers. The picks use
    // different indices in each group, which catches a table filled from the wrong row.
    EXPECT_STREQ (c.lfos[0].shape, Ids::lfoShape[0]);
    EXPECT_STREQ (c.lfos[3].randomSmoothness, Ids::lfoRandomSmoothness[3]);
    EXPECT_STREQ (c.lfos[2].playSync, Ids::lfoPlaySync[2]);
    EXPECT_STREQ (c.wanders[1].smoothness, Ids::wanderSmoothnessAll[1]);
    EXPECT_STREQ (c.wanders[3].retrigger, Ids::wanderRetriggerAll[3]);
    EXPECT_STREQ (c.sequencers[1].steps[15], Ids::seqSteps[1][15]);
    EXPECT_STREQ (c.sequencers[0].autoPattern, Ids::seqAuto[0]);
    EXPECT_STREQ (c.slots[23].amount, Ids::modSlotAmount[23]);

    // Sources by kind and index, the index clamped into the kind's range.
    struct Case
    {
        SourceRef source;
        int number;
        const char* name;
        size_t parameters;
    };

    // Wander numbers are not consecutive: index 0 is source 5, but 1 to 3 are 9 to 11, because 6
    // to 8 belong to velocity, mod wheel and amp envelope. Out-of-range wanders clamp in both
    // number and name, so 7 acts as 3 and -2 as 0. A sequencer clamps only its number: index 5
    // gives source 13 yet is named "Step Seq 6".
    const Case cases[] {
        { { SourceKind::lfo, 0 }, 1, "LFO 1", 11 },
        { { SourceKind::lfo, 3 }, 4, "LFO 4", 11 },
        { { SourceKind::wander, 0 }, 5, "Wander", 8 },
        { { SourceKind::wander, 1 }, 9, "Ramble", 8 },
        { { SourceKind::wander, 3 }, 11, "Deviate", 8 },
        { { SourceKind::wander, 7 }, 11, "Deviate", 8 },
        { { SourceKind::wander, -2 }, 5, "Wander", 8 },
        { { SourceKind::stepSequencer, 1 }, 13, "Step Seq 2", 23 },
        { { SourceKind::stepSequencer, 5 }, 13, "Step Seq 6", 23 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_EQ (c.matrixSourceFor (k.source), k.number);
        EXPECT_EQ (Kelmora::ModUi::nameFor (k.source), k.name);
        EXPECT_EQ (Kelmora::ModUi::parameterIdsFor (c, k.source).size(), k.parameters);
    }

    EXPECT_EQ (Kelmora::ModUi::nameFor ({ SourceKind::lfo, 4 }), "LFO 5") << "an LFO's index is not clamped for its name";

    // The order of this list matters as well as its size: the steps start at index 7, after the
    // auto pattern, and with 23 entries in all that leaves 16 for them.
    const auto sequencer = Kelmora::ModUi::parameterIdsFor (c, { SourceKind::stepSequencer, 0 });
    EXPECT_STREQ (sequencer[6], Ids::seqAuto[0]);
    EXPECT_STREQ (sequencer[7], Ids::seqSteps[0][0]);
    // Unlike the name, the identifiers do clamp an LFO's index, so 9 gives those of index 3.
    EXPECT_STREQ (Kelmora::ModUi::parameterIdsFor (c, { SourceKind::lfo, 9 })[0], Ids::lfoShape[3]);
}

TEST_F (ModulationVocabulary, ColoursFollowTheKindAndTheTheme)
{
    using Kelmora::ModUi::colourFor;
    EXPECT_EQ (colourFor (SourceKind::lfo), KelmTheme::themed (0xff57d8ff));
    EXPECT_EQ (colourFor (SourceKind::wander), KelmTheme::themed (0xffff55db));
    EXPECT_EQ (colourFor (SourceRef { SourceKind::stepSequencer, 0 }), colourFor (SourceKind::stepSequencer));
    // The second sequencer has a colour of its own, while the wanders share the one of their kind.
    EXPECT_NE (colourFor (SourceRef { SourceKind::stepSequencer, 1 }), colourFor (SourceKind::stepSequencer));
    EXPECT_EQ (colourFor (SourceRef { SourceKind::stepSequencer, 1 }), KelmTheme::themed (0xff9d78ff));
    EXPECT_EQ (colourFor (SourceRef { SourceKind::wander, 2 }), colourFor (SourceKind::wander));

    // A hue shift of the theme moves the LFO colour.
    const auto before = colourFor (SourceKind::lfo);
    // colourFor is given no theme, yet changing the processor's theme changes its answer. The hues
    // are kept so that they can be put back and the first colour checked again.
    const auto hues = processor.getTheme().settings.hues;
    auto shifted = hues;
    shifted[0] += 60.0f;
    processor.getTheme().setColours (shifted, processor.getTheme().settings.brightness);
    EXPECT_NE (colourFor (SourceKind::lfo), before);
    processor.getTheme().setColours (hues, processor.getTheme().settings.brightness);
    EXPECT_EQ (colourFor (SourceKind::lfo), before);
}

TEST_F (ModulationVocabulary, LfoRateDestinations)
{
    // Sources 1 to 4, the LFOs, map to destinations 28 to 31, which is the source plus 27. Off,
    // the other sources and negative numbers give -1.
    for (const auto& [source, destination] : std::map<int, int> { { 0, -1 }, { 1, 28 }, { 3, 30 }, { 4, 31 }, { 5, -1 }, { 12, -1 }, { -1, -1 } })
    {
        EXPECT_EQ (Kelmora::ModUi::lfoRateDestination (source), destination) << source;
        EXPECT_EQ (context->lfoRateDestination (source), destination) << source;
    }
}

TEST_F (ModulationVocabulary, SourceListInGroups)
{
    juce::ComboBox box;
    // Filling has to replace what the box held, so this item must not appear below.
    box.addItem ("stale", 99);
    context->fillSourceCombo (box);

    // An item id is the source number plus 1, since a combo box uses id 0 for no selection: Off,
    // source 0, has id 1, and Velocity, source 6, has id 7. The groups follow their headings, not
    // the numbers, so Ramble's 10 comes before Velocity's 7.
    EXPECT_EQ (describe (box).joinIntoString ("|"),
               "Off#1|--|[LFO]|LFO 1#2|LFO 2#3|LFO 3#4|LFO 4#5|--|[WANDERING]|Wander#6|Ramble#10|Meander#11|Deviate#12"
               "|--|[STEP SEQUENCERS]|Step Seq 1#13|Step Seq 2#14|--|[PERFORMANCE]|Velocity#7|Mod Wheel#8|Amp Envelope#9");
}

TEST_F (ModulationVocabulary, DestinationListsFollowTheModes)
{
    // current is a destination number, one less than its item id, so 33 means Grain Spacing#34.
    // The key has three parts: r or s for spacing off or on, 0 or 1 for a free or synced delay,
    // and 0, 1 or 2 for a plain, notch or comb filter. Spacing on, synced and a comb therefore
    // give s12.
    struct Case
    {
        const char* what;
        bool spacing, synced;
        int filterType, current;
        const char* key;
        juce::StringArray has, lacks;
    };

    const Case cases[] {
        { "defaults", false, false, 0, 0, "r00",
          { "Reverse %#8", "Delay Free Time#33", "Filter Cutoff#14", "Filter Resonance#15" },
          { "Grain Spacing#34", "Grain Spacing#34 (off)", "Delay Synced Divisions#35" } },
        { "spacing off, a route still on Grain Spacing: shown greyed", false, false, 0, 33, "r00",
          { "Reverse %#8", "Grain Spacing#34 (off)" }, { "Grain Spacing#34" } },
        { "spacing on, a route still on Reverse %: shown greyed", true, false, 0, 7, "s00",
          { "Reverse %#8 (off)", "Grain Spacing#34" }, { "Reverse %#8" } },
        { "spacing on, another destination: no Reverse %", true, false, 0, 13, "s00",
          { "Grain Spacing#34" }, { "Reverse %#8", "Reverse %#8 (off)" } },
        { "delay synced: the synced divisions only", false, true, 1, 0, "r10",
          { "Delay Synced Divisions#35" }, { "Delay Free Time#33" } },
        { "Notch 24", false, false, 7, 0, "r01",
          { "Notch Frequency#14", "Notch Q#15" }, { "Filter Cutoff#14" } },
        { "Comb -", true, true, 9, 0, "s12",
          { "Comb Tune#14", "Comb Feedback#15" }, { "Filter Cutoff#14", "Notch Q#15" } },
        { "BP 24 is a plain type", false, false, 5, 0, "r00",
          { "Filter Cutoff#14" }, { "Notch Frequency#14" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All three modes are set on every pass, as the processor is shared and would otherwise
        // keep those of the case before. They must come before the fill, which chooses its items
        // by them.
        setPlainValue (Ids::layer1::grain::spacingMode, c.spacing ? 1.0f : 0.0f);
        setPlainValue (Ids::layer1::delay::mode, c.synced ? 1.0f : 0.0f);
        setPlainValue (Ids::layer1::filter::type, (float) c.filterType);

        juce::ComboBox box;
        context->fillDestinationCombo (box, c.current);
        const auto items = describe (box);

        for (const auto& item : c.has)
            EXPECT_TRUE (items.contains (item)) << item;

        for (const auto& item : c.lacks)
            EXPECT_FALSE (items.contains (item)) << item;

        EXPECT_EQ (context->destinationLayoutKey(), c.key);
        // 32 and 34 are the free and the synced form of the delay time. Either is turned into the
        // one the current mode lists, so a route stored in the other mode still finds its item; 13
        // has no such twin and comes back unchanged.
        EXPECT_EQ (context->canonicalDestination (32), c.synced ? 34 : 32);
        EXPECT_EQ (context->canonicalDestination (34), c.synced ? 34 : 32);
        EXPECT_EQ (context->canonicalDestination (13), 13);
    }

    // The whole list in its order, at the defaults.
    setPlainValue (Ids::layer1::grain::spacingMode, 0.0f);
    // The last case left the filter on type 5, so the modes are set again before the full list is
    // compared.
    setPlainValue (Ids::layer1::delay::mode, plainValueOf (Kelmora::TimingMode::free));
    setPlainValue (Ids::layer1::filter::type, plainValueOf (Kelmora::FilterType::lp12));
    juce::ComboBox box;
    context->fillDestinationCombo (box, 0);
    // Items stand by section and not by id: Transwave's 39 to 41 come between 13 and 14, and Loop
    // Shift, 36, comes after 38. Ids 34 and 35 are absent because spacing is off and the delay is
    // free.
    EXPECT_EQ (describe (box).joinIntoString ("|"),
               "None#1|--|[GRANULAR]|Grain Size#2|Density#3|Scan#4|Position#5|Position Jitter#6|Pitch Jitter#7|Reverse %#8|Spread#9"
               "|--|[SPECTRAL]|Spectral Stretch#10|Spectral Smear#11|Spectral Phase Chaos#12|Spectral Scan#13"
               "|--|[TRANSWAVE]|Transwave Position#39|Transwave Cycle#40|Transwave Scan#41"
               "|--|[FILTER]|Filter Cutoff#14|Filter Resonance#15|Filter Drive#16"
               "|--|[DELAY]|Delay Free Time#33|Delay Feedback#17|Delay Wet / Dry#18"
               "|--|[REVERB]|Reverb Size#19|Reverb Damping#20|Reverb Width#21|Reverb Wet / Dry#22|IR Level#23"
               "|--|[SAMPLE LAYER]|Coarse Tune#24|Fine Tune#25|Layer Gain#26|Layer Pan#27|Layer Width#28"
               "|--|[MODULATORS]|LFO 1 Rate#29|LFO 2 Rate#30|LFO 3 Rate#31|LFO 4 Rate#32"
               "|--|[LOOP]|Loop Start#37|Loop End#38|Loop Shift#36");

    // An empty range adds the heading only.
    juce::ComboBox single;
    // The last number is below the first, so there is nothing to add.
    Kelmora::ModulationCatalog::addDestinationItems (single, "NOTHING", 5, 4);
    EXPECT_EQ (describe (single).joinIntoString ("|"), "[NOTHING]");
}

TEST (ComboTools, RemoveItemKeepsEverythingElse)
{
    // The list has a separator, a heading and a disabled item, the things that are easily lost if
    // a box is refilled from its ids and texts alone.
    auto fill = [] (juce::ComboBox& box)
    {
        box.clear (juce::dontSendNotification);
        box.addItem ("A", 1);
        box.addSeparator();
        box.addSectionHeading ("GROUP");
        box.addItem ("B", 2);
        box.addItem ("C", 3);
        box.setItemEnabled (3, false);
        box.addItem ("D", 4);
    };

    struct Case
    {
        const char* what;
        int selected, removed;
        const char* items;
        int selectedAfter;
    };

    // In the selected columns 0 means nothing is selected. Removing id 0 is a case of its own
    // because separators and headings carry that id in the menu, and they must stay.
    const Case cases[] {
        { "an absent id leaves the list alone", 2, 9, "A#1|--|[GROUP]|B#2|C#3 (off)|D#4", 2 },
        { "another item: the selection stays", 4, 2, "A#1|--|[GROUP]|C#3 (off)|D#4", 4 },
        { "the selected item: nothing selected after", 2, 2, "A#1|--|[GROUP]|C#3 (off)|D#4", 0 },
        { "a disabled item can go too", 0, 3, "A#1|--|[GROUP]|B#2|D#4", 0 },
        { "id 0 is no item", 1, 0, "A#1|--|[GROUP]|B#2|C#3 (off)|D#4", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ComboBox box;
        fill (box);
        box.setSelectedId (c.selected, juce::dontSendNotification);
        int notifications = 0;
        // Attached after the selection is made, so only the removal can be counted. Losing the
        // selected item must be silent too, which the third case covers.
        box.onChange = [&] { ++notifications; };

        Kelmora::ComboTools::removeItem (box, c.removed);

        EXPECT_EQ (describe (box).joinIntoString ("|"), c.items);
        EXPECT_EQ (box.getSelectedId(), c.selectedAfter);
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan()); // a notification sent asynchronously has come
        EXPECT_EQ (notifications, 0);
    }
}
