// The ENGINE, FILTER, DELAY and REVERB pages: their layouts across the
// size thresholds, following the parameters whoever changes them, the filter
// knobs' texts and parsers, and the impulse-response list, buttons and drops.

#include <gtest/gtest.h>

#include "support/ContentTestFolders.h"
#include "support/EditorTestSupport.h"
#include "support/FileDialogs.h"
#include "support/RawFileNames.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/TickWitness.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/controls/ControlTabs.h"

#include "core/PluginProcessor.h"

#include <cmath>

using namespace KelmoraTest;
using Kelmora::ModulationDestination;
using Bounds = juce::Rectangle<int>;
namespace P = Kelmora::ParamIDs::layer1;

namespace
{
// The tabs' order: only the page on show follows its parameters.
constexpr int filterTab = 1, delayTab = 2, reverbTab = 3;

// Starts with a space because the tests append it straight to a knob's own tooltip text to get
// what the slider shows.
const juce::String learnHint (" Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).");

// Gives each test a processor with its control tabs, and no editor around them. A test changes
// parameters with setPlain, lets the message loop run so that the page on show can tick, and then
// reads the page's components directly.
class ControlPages : public ::testing::Test
{
protected:
    ControlPages()
    {
        // Built in the body rather than in an initialiser, because hostFor captures this and its
        // callbacks write to enginesAtLoads.
        tabs = std::make_unique<Kelmora::ControlTabs> (processor.getParameterState(), hostFor (processor));
        tabs->setLookAndFeel (&lookAndFeel);
        tabs->setBounds (0, 0, 1256, 300);
        tabs->setVisible (true);   // as in a window on show: the page on show follows its parameters
    }

    ~ControlPages() override
    {
        // The look and feel is detached before the components go, since a JUCE LookAndFeel must
        // not be destroyed while a component still uses it. The pointer is used without a null
        // check, so a test that destroys the tabs itself has to put new ones back.
        tabs->setLookAndFeel (nullptr);
        tabs.reset();
    }

    /** The processor's record, with the impulse-response loads watched. */
    Kelmora::ControlTabs::Host hostFor (KelmoraAudioProcessor& p)
    {
        // The original callbacks are copied out before they are replaced, and each wrapper holds
        // its copy by value. The wrappers therefore forward to the originals, not to themselves,
        // and stay valid after this local record is gone.
        auto host = Kelmora::controlTabsHost (p);
        auto loadFactory = host.impulseResponses.loadFactory;
        auto loadFile = host.impulseResponses.loadFile;

        host.impulseResponses.loadFactory = [this, loadFactory] (const juce::String& id)
        {
            // Notes the engine before forwarding, so the entry tells whether the page had already
            // switched to Convolution when it asked for the load. A request that then fails leaves
            // an entry too.
            enginesAtLoads.push_back (plain (P::reverb::engine));
            return loadFactory (id);
        };
        host.impulseResponses.loadFile = [this, loadFile] (const Kelmora::NameBytes::Named& named)
        {
            enginesAtLoads.push_back (plain (P::reverb::engine));
            return loadFile (named);
        };
        return host;
    }

    // Takes the value in the parameter's own units, such as 1200 for a cutoff in Hz, and converts
    // it to the 0 to 1 range that JUCE expects. The page is not called from here, so tests either
    // wait for its tick or call updateVisibility themselves.
    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the parameter in its own units, so it compares directly with plainValueOf and with
    // what setPlain was given.
    float plain (const juce::String& id) { return processor.getParameterState().getRawParameterValue (id)->load(); }

    /** Runs the message loop until the condition holds; a page's timer ticks 8 to 12 times a second. */
    static bool withinATick (const std::function<bool()>& condition)
    {
        // The limit is far longer than one tick, so a slow machine does not fail the test; it
        // counts only when the condition never comes true.
        return runMessageLoopUntil (condition, 60000);
    }

    // Declared before the processor, so it is set up before the processor is constructed and
    // destroyed after it.
    ScopedContentFolders content;
    KelmoraAudioProcessor processor;
    Kelmora::KelmLookAndFeel lookAndFeel;
    // One entry for each load the page asks for, in order, holding the engine parameter at that
    // moment; 1 is Convolution. Its size counts the requests, whether or not they succeed.
    std::vector<float> enginesAtLoads;
    // Held by pointer so that a test can destroy the tabs early, as the test with the open chooser
    // does.
    std::unique_ptr<Kelmora::ControlTabs> tabs;
    SyntheticMouse mouse;
};

bool fits (const juce::Label& label)
{
    return label.getFont().getStringWidthFloat (label.getText()) <= (float) label.getWidth() + 0.5f;
}
} // namespace

//==============================================================================
TEST_F (ControlPages, EngineLayoutAcrossItsThresholds)
{
    // The page is sized directly, which lays it out at once, so this test needs no message loop.
    auto& page = tabs->enginePage;

    struct Case
    {
        int width, height;
        Bounds engineList, grainSize, grainSizeMod;
    };

    // Wide needs both a width of at least 1250 and a height of at least 260; the rows sit on
    // either side of each limit. In every row the button lies 2 px below its knob, starts 8 px
    // further right and is 16 px narrower: the first knob ends at 62 + 196 = 258, so its button is
    // at y 260, x 16 + 8 = 24, with a width of 145 - 16 = 129.
    const Case cases[] {
        { 1249, 300, { 14, 14, 142, 40 }, { 16, 62, 145, 196 }, { 24, 260, 129, 24 } },   // narrower than 1250: compact
        { 1249, 260, { 14, 14, 142, 40 }, { 16, 62, 145, 156 }, { 24, 220, 129, 24 } },
        { 1250, 259, { 14, 14, 142, 40 }, { 17, 62, 145, 155 }, { 25, 219, 129, 24 } },   // 259 high: compact
        { 1250, 260, { 18, 18, 192, 46 }, { 21, 75, 144, 139 }, { 29, 216, 128, 24 } },   // wide
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        page.setBounds (0, 0, c.width, c.height);
        // The table has no column for compact: a list at x 14 marks a compact row, and 18 the wide
        // one.
        EXPECT_EQ (Kelmora::EngineTab::isCompact (c.width, c.height), c.engineList.getX() == 14);
        EXPECT_EQ (page.engineList.getBounds(), c.engineList);
        EXPECT_EQ (page.grainSizeKnob.getBounds(), c.grainSize);
        EXPECT_EQ (page.granularMods[0]->getBounds(), c.grainSizeMod);
        // Hidden components must get empty bounds, not keep old ones; the layout checks in this
        // file rely on that to tell hidden from shown.
        EXPECT_EQ (page.fftList.getBounds(), Bounds()) << "hidden: no width taken";
        EXPECT_EQ (page.spectralMods[0]->getBounds(), Bounds());
        EXPECT_EQ (page.transwaveMods[0]->getBounds(), Bounds());
        EXPECT_EQ (page.granularMods[8]->getBounds(), Bounds()) << "Grain Spacing's button while Reverse % shows";
    }

    // A knob narrower than 57 px gets a 40 px button; 57 px and wider, its width less 16.
    for (const auto& [width, knob, button] : std::vector<std::tuple<int, int, int>> { { 536, 56, 40 }, { 544, 57, 41 } })
    {
        // Eight more pixels of page make the knob one pixel wider here. At 56 px the two rules
        // meet, as 56 - 16 = 40; at 57 the button starts to grow, to 41.
        page.setBounds (0, 0, width, 300);
        EXPECT_EQ (page.grainSizeKnob.getWidth(), knob) << width;
        EXPECT_EQ (page.granularMods[0]->getWidth(), button) << width;
    }
}

TEST_F (ControlPages, EngineFollowsTheParametersWithinATick)
{
    // No tab is chosen first, because a new set of tabs shows the engine page and that page is
    // therefore the one that ticks.
    auto& page = tabs->enginePage;
    page.setBounds (0, 0, 1256, 300);

    // Spectral: the FFT list joins the header and pushes the switches right.
    const int loopX = page.loopSwitch.getX();
    setPlain (P::engine::mode, plainValueOf (Kelmora::PlaybackMode::spectral));
    // Waits for one knob of the new mode; the checks that follow rely on the same pass having
    // updated the rest of the page.
    ASSERT_TRUE (withinATick ([&] { return page.stretchKnob.isVisible(); }));
    EXPECT_FALSE (page.grainSizeKnob.isVisible());
    EXPECT_TRUE (page.fftList.isVisible());
    EXPECT_TRUE (page.freezeSwitch.isVisible());
    EXPECT_EQ (page.loopSwitch.getX(), loopX + 150);
    EXPECT_EQ (page.fftList.combo.getText(), "4096");
    EXPECT_FALSE (page.spectralMods[0]->getBounds().isEmpty());
    EXPECT_EQ (page.granularMods[0]->getBounds(), Bounds());

    // Transwave: five knobs, three buttons; the morph knob shows its choice by name.
    setPlain (P::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave));
    ASSERT_TRUE (withinATick ([&] { return page.morphKnob.isVisible(); }));
    EXPECT_EQ (page.morphKnob.slider.getTextFromValue (page.morphKnob.slider.getValue()), "Linear");
    EXPECT_FALSE (page.transwaveMods[2]->getBounds().isEmpty());
    // The row of knobs is longer than the row of buttons, so each button is tied to its knob by
    // centre and not by a shared column count.
    EXPECT_EQ (page.transwaveMods[0]->getBounds().getCentreX(), page.transwavePositionKnob.getBounds().getCentreX());

    // Bypassed: the header and the banner only.
    setPlain (P::sample::bypassEngine, 1.0f);
    ASSERT_TRUE (withinATick ([&] { return page.directBanner.isVisible(); }));
    EXPECT_FALSE (page.morphKnob.isVisible());
    EXPECT_EQ (page.directBanner.getText(), "DIRECT SAMPLE PLAYBACK  -  region, tuning, envelope, effects and layer controls remain active");
    // A margin of 34 px at the left, right and bottom of the 1256 x 300 page: 1256 - 2 x 34 =
    // 1188, and 93 + 173 = 266 = 300 - 34.
    EXPECT_EQ (page.directBanner.getBounds(), Bounds (34, 93, 1188, 173));
    for (auto& b : page.transwaveMods)
        EXPECT_EQ (b->getBounds(), Bounds());
    EXPECT_TRUE (page.engineList.isVisible());
    EXPECT_TRUE (page.bypassSwitch.isVisible());

    // Both parameters change before a single wait. The grain knob can show only when the bypass is
    // off and the mode is granular, so the wait covers both.
    setPlain (P::sample::bypassEngine, 0.0f);
    setPlain (P::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular));
    ASSERT_TRUE (withinATick ([&] { return page.grainSizeKnob.isVisible(); }));
    EXPECT_FALSE (page.directBanner.isVisible());
}

TEST_F (ControlPages, ReverseAndGrainSpacingSwapOnARightClick)
{
    // The clicks below need the tabs in a window on the desktop, and the queued messages are run
    // first so that the window has settled before the mouse is used.
    ScopedDesktopWindow window (*tabs, { 40, 40, 1256, 300 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    auto& page = tabs->enginePage;
    auto& undo = processor.getUndoManager();

    // The place of the knob and of its button before the swap. Grain Spacing has to appear in
    // exactly these bounds, and Reverse % has to return to them.
    const auto cell = page.reverseChanceKnob.getBounds();
    const auto button = page.granularMods[6]->getBounds();
    setPlain (P::grain::reverseProbability, 0.25f);

    // On this knob the right-click swaps the two controls, so it cannot start MIDI Learn as well,
    // and the tooltip must not promise it.
    EXPECT_TRUE (page.reverseChanceKnob.slider.rightClickReserved());
    EXPECT_FALSE (page.densityKnob.slider.rightClickReserved()) << "other knobs still learn";
    EXPECT_FALSE (page.reverseChanceKnob.slider.getTooltip().contains ("MIDI Learn"));

    mouse.clickCentre (page.reverseChanceKnob.slider, SyntheticMouse::right);
    // The swap is a named undo step, which the test takes back further down.
    EXPECT_EQ (undo.getUndoDescription(), "Show Grain Spacing");
    EXPECT_EQ (plain (P::grain::spacingMode), 1.0f);

    // The click changes the parameter; the page swaps the knobs when it next reads it.
    ASSERT_TRUE (withinATick ([&] { return page.grainSpacingKnob.isVisible(); }));
    EXPECT_FALSE (page.reverseChanceKnob.isVisible());
    EXPECT_EQ (page.grainSpacingKnob.getBounds(), cell);
    // Each of the two knobs has its own modulation button, index 6 for Reverse % and 8 for Grain
    // Spacing, and the one not in use is given empty bounds.
    EXPECT_EQ (page.granularMods[8]->getBounds(), button);
    EXPECT_EQ (page.granularMods[8]->getDestination(), ModulationDestination::grainSpacing);
    EXPECT_EQ (page.granularMods[6]->getBounds(), Bounds());
    EXPECT_NEAR (plain (P::grain::reverseProbability), 0.25f, 1.0e-6f) << "the hidden value is kept";

    // Undo restores the parameter only. The page learns of it on a tick, as with a change from
    // anywhere else.
    processor.getDocument().undoSteps().undo();
    ASSERT_TRUE (withinATick ([&] { return page.reverseChanceKnob.isVisible(); }));
    EXPECT_EQ (page.reverseChanceKnob.getBounds(), cell);

    // The caption's right-click swaps too.
    mouse.clickCentre (page.reverseChanceKnob.label, SyntheticMouse::right);
    EXPECT_EQ (plain (P::grain::spacingMode), 1.0f);
}

TEST_F (ControlPages, EngineTooltipsReplaceTheStandardOnes)
{
    // The knob's tooltip ends in the learn hint, while the bypass switch and the modulation
    // buttons show their text alone; the comparisons are exact, so a stray or missing hint fails
    // them.
    auto& page = tabs->enginePage;
    EXPECT_EQ (page.bypassSwitch.getTooltip(),
               "Use direct sample playback instead of the granular or spectral engine. Effects and layer controls remain active.");
    EXPECT_EQ (page.seamKnob.slider.getTooltip(),
               "How much of the cycle is used to smooth the join where it repeats. 0 leaves the raw cycle, which can buzz." + learnHint);
    EXPECT_TRUE (page.grainSpacingKnob.slider.getTooltip().startsWith ("Source-time distance added between successive grain launches."));
    EXPECT_EQ (page.granularMods[0]->getTooltip(), "Quickly assign a modulation source and signed depth to Grain Size.");
    EXPECT_EQ (page.transwaveMods[1]->getTooltip(), "Quickly assign a modulation source and signed depth to Transwave Cycle.");
}

//==============================================================================
TEST_F (ControlPages, DelayLayoutAndTiming)
{
    auto& page = tabs->delayPage;

    struct Case
    {
        // The bounds called first and timeMod are compared in synced rows only, which is why the
        // free rows leave them empty.
        int width, height;
        bool synced;
        Bounds enabled, first, timeMod;
    };

    // The compact layout starts below a height of 240. In the last row the division list ends at
    // 64 + 48 = 112 and Feel starts 8 px lower at 120; the button, at 162, must still be at least
    // 4 px clear of Feel's lower edge.
    const Case cases[] {
        { 900, 239, false, { 12, 12, 136, 50 }, {}, {} },
        { 900, 240, false, { 18, 18, 160, 58 }, {}, {} },
        { 900, 300, true, { 18, 18, 160, 58 }, { 139, 113, 202, 48 }, { 147, 254, 186, 24 } },
        { 900, 200, true, { 12, 12, 136, 50 }, { 139, 64, 202, 48 }, { 147, 162, 186, 24 } },   // the button moves below Feel
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        setPlain (P::delay::mode, c.synced ? 1.0f : 0.0f);
        // This page is not on show, so no tick updates it and the test does so itself. It comes
        // before setBounds because the layout gives places only to what is visible.
        page.updateVisibility();
        page.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (page.enabledSwitch.getBounds(), c.enabled);

        if (c.synced)
        {
            EXPECT_EQ (page.divisionList.getBounds(), c.first);
            EXPECT_EQ (page.feelList.getY(), page.divisionList.getBottom() + 8);
            EXPECT_EQ (page.timeMod.getBounds(), c.timeMod);
            EXPECT_GE (page.timeMod.getY(), page.feelList.getBottom() + 4);
            // The time knob and the division list take turns by timing mode, and the one not in
            // use must take no space.
            EXPECT_EQ (page.timeKnob.getBounds(), Bounds());
        }
        else
        {
            EXPECT_EQ (page.divisionList.getBounds(), Bounds());
            EXPECT_EQ (page.timeMod.getBounds().getCentreX(), page.timeKnob.getBounds().getCentreX());
        }
    }

    // Narrower than the header: the later items get what is left, the note nothing.
    setPlain (P::delay::mode, plainValueOf (Kelmora::TimingMode::free));
    // The last row of the table left the page synced; free timing has to be applied before the
    // narrow layout is measured.
    page.updateVisibility();
    page.setBounds (0, 0, 300, 300);
    EXPECT_EQ (page.pingPongSwitch.getWidth(), 104);
    EXPECT_EQ (page.timingList.getWidth(), 0);
    EXPECT_EQ (page.tempoNote.getWidth(), 0);

    // The division list shows shortest first; its last item writes index 0.
    EXPECT_EQ (page.divisionList.combo.getItemText (0), "1/64");
    EXPECT_EQ (page.divisionList.combo.getItemText (6), "1/1");
    EXPECT_EQ (page.tempoNote.getText(), "Sync follows the host tempo; 120 BPM is used when a host tempo is unavailable.");
}

TEST_F (ControlPages, DelaySyncRetargetsTheTimeButtonWithinATick)
{
    // Only the page on show ticks, so the waits below would run out on any other tab.
    tabs->setCurrentTabIndex (delayTab);
    auto& page = tabs->delayPage;
    page.setBounds (0, 0, 900, 300);
    // One button serves both timing modes. Its destination has to change with the mode, or an
    // assignment made in sync would go to the free time, which has no effect there.
    EXPECT_EQ (page.timeMod.getDestination(), ModulationDestination::delayFreeTime);

    setPlain (P::delay::mode, plainValueOf (Kelmora::TimingMode::sync));
    ASSERT_TRUE (withinATick ([&] { return page.timeMod.getDestination() == ModulationDestination::delaySyncedDivisions; }));
    EXPECT_FALSE (page.timeKnob.isVisible());
    EXPECT_TRUE (page.divisionList.isVisible());
    EXPECT_TRUE (page.feelList.isVisible());
    EXPECT_TRUE (page.timeMod.isVisible());
    EXPECT_EQ (page.timeMod.getTooltip(), "Quickly assign a modulation source and signed depth to Delay Synced Divisions.");

    // The way back is tested as well, since the button must follow in both directions.
    setPlain (P::delay::mode, plainValueOf (Kelmora::TimingMode::free));
    ASSERT_TRUE (withinATick ([&] { return page.timeMod.getDestination() == ModulationDestination::delayFreeTime; }));
    EXPECT_TRUE (page.timeKnob.isVisible());
}

TEST_F (ControlPages, AHiddenPageFollowsNothingUntilItShowsThenCatchesUpAtOnce)
{
    auto& page = tabs->delayPage;
    // The test means something only if the delay page starts hidden.
    ASSERT_NE (tabs->getCurrentContentComponent(), &page);

    setPlain (P::delay::mode, plainValueOf (Kelmora::TimingMode::sync));
    // Nothing is expected to happen, so there is no condition to wait for. A witness at the page's
    // own rate shows that enough time has passed for a running page timer to have ticked.
    ASSERT_TRUE (TickWitness (12).waitForCalls (3));   // three slots of the page's 12 Hz tick
    EXPECT_EQ (page.timeMod.getDestination(), ModulationDestination::delayFreeTime);

    tabs->setCurrentTabIndex (delayTab);
    // The message loop does not run between the change of tab and this check, so the page must
    // catch up while it is being shown and not on its next tick.
    EXPECT_EQ (page.timeMod.getDestination(), ModulationDestination::delaySyncedDivisions);
    EXPECT_TRUE (page.divisionList.isVisible());
    EXPECT_FALSE (page.timeKnob.isVisible());
}

//==============================================================================
TEST (FilterModeLabels, TextsAndParsers)
{
    using namespace Kelmora::FilterModeLabels;

    // The text is the rounded frequency and its nearest note. For 2000 Hz, 12 x log2 (2000 / 440)
    // = 26.2, so the note is 26 semitones above A4, which is B6. For 20 Hz the result is -53.51,
    // which rounds to -54 and gives D#0. From 1000 Hz up, the number is in thousands with two
    // decimals. Zero and negative values have no logarithm and so show no note.
    for (const auto& [hz, text] : std::vector<std::pair<double, const char*>> {
             { 440.0, "440 Hz A4" }, { 2000.0, "2.00k B6" }, { 261.63, "262 Hz C4" }, { 2500.0, "2.50k D#7" },
             { 999.4, "999 Hz B5" }, { 20.0, "20 Hz D#0" }, { 0.0, "0 Hz" }, { -3.0, "-3 Hz" }, { 20000.0, "20.00k G9" } })
        EXPECT_EQ (pitch (hz), text) << hz;

    // The same switch at 1000 Hz, without a note; 999.4 is below it and rounds to 999 Hz.
    for (const auto& [hz, text] : std::vector<std::pair<double, const char*>> {
             { 1200.0, "1.20 kHz" }, { 999.4, "999 Hz" }, { 1000.0, "1.00 kHz" }, { 20.0, "20 Hz" } })
        EXPECT_EQ (hertz (hz), text) << hz;

    // Resonance 0.2 to 10 maps in a straight line to 25% to 97%, and values outside are held at
    // the ends. For 5.1 that is 25 + 72 x (5.1 - 0.2) / 9.8 = 61.
    for (const auto& [resonance, text] : std::vector<std::pair<double, const char*>> {
             { 0.1, "25%" }, { 0.2, "25%" }, { 5.1, "61%" }, { 10.0, "97%" }, { 12.0, "97%" } })
        EXPECT_EQ (feedback (resonance), text) << resonance;

    // A standard parser whose answers no real text could give: below -999, and carrying the text's
    // length. A result of -1003 therefore proves that a three-character text was passed on, and
    // not parsed by the function under test.
    const auto previous = [] (const juce::String& t) { return -1000.0 - t.length(); };
    // The literal is split because a hex escape takes in every hex digit that follows it; without
    // the split, the 5 would be read as part of the last byte.
    const juce::String sharpC5 = juce::String (juce::CharPointer_UTF8 ("C\xe2\x99\xaf" "5"));

    struct Case
    {
        juce::String text;
        double hz;
    };

    // A note needs an octave to count, so "Bb" goes to the standard parser. When a number comes
    // with a unit or a note, the number decides: "800 A5" is 800, although A5 is 880. A number
    // alone also goes to the standard parser. Held octaves are counted from A4: octave 20 is 16
    // higher, or 2^16 = 65536 times; octave -10 is 14 lower, or 1 / 16384; and C# in octave 20 is
    // 16 x 12 - 8 = 184 semitones above A4.
    const Case cases[] {
        { "A4", 440.0 }, { "C#5", 554.365 }, { sharpC5, 554.365 }, { "bb3", 233.082 }, { "C4", 261.626 },
        { "C-1", 8.176 }, { "1.2kHz", 1200.0 }, { "1.2 kHz", 1200.0 }, { "1.50 kHz", 1500.0 }, { "2.50k D#7", 2500.0 },
        { "440 Hz A4", 440.0 }, { "800 hz", 800.0 }, { "3K", 3000.0 },
        { "440 Hz C4", 440.0 }, { "800 A5", 800.0 },
        { "800", -1003.0 }, { "", -1000.0 }, { "Bb", -1002.0 }, { "hello", -1005.0 },
        // An octave is read by value and held within -10..20 before any arithmetic.
        { "A0000000000004", 440.0 }, { "A999999999", 440.0 * 65536.0 }, { "A-999999999", 440.0 / 16384.0 },
        { "C#99999999999999999999999", 440.0 * std::pow (2.0, 184.0 / 12.0) }, { "800 A999999999", 800.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (tuneFromText (c.text, previous), c.hz, 0.01) << c.text;

    EXPECT_NEAR (tuneFromText ("800", nullptr), 800.0, 1.0e-9) << "without a standard parser, the number";

    // A note after the number picks, within the number's rounding, a frequency of that note.
    for (const auto* text : { "90 Hz F2", "90 Hz F#2", "2.03k C7", "2.03k B6" })
        EXPECT_EQ (pitch (tuneFromText (text, previous)), text);

    // Feedback in percent, with or without the sign, back to a resonance.
    for (const auto& [text, resonance] : std::vector<std::pair<const char*, double>> {
             { "25%", 0.2 }, { "97%", 10.0 }, { "61%", 0.2 + 9.8 * 0.36 / 0.72 }, { "50", 0.2 + 9.8 * 0.25 / 0.72 },
             { "10%", 0.2 }, { "120 %", 10.0 } })
        EXPECT_NEAR (feedbackFromText (text, previous), resonance, 1.0e-6) << text;

    // Text without a number goes to the standard parser. Percentages outside 25 to 97, such as the
    // 10% and 120 % above, do not: they are held to 0.2 and 10.
    EXPECT_EQ (feedbackFromText ("wet", previous), -1003.0);
}

TEST_F (ControlPages, FilterKnobsFollowTheTypeFamily)
{
    // Puts the filter page on show, so that it follows the type parameter in the waits below.
    tabs->setCurrentTabIndex (filterTab);
    auto& page = tabs->filterPage;
    page.setBounds (0, 0, 956, 300);
    auto& cutoff = page.cutoffKnob;
    auto& resonance = page.resonanceKnob;
    // Calls the base class by name to get the stored text. The slider's own getTooltip adds the
    // learn hint, which has to be kept out of this copy.
    const auto standardTooltip = cutoff.slider.juce::SettableTooltipClient::getTooltip();

    // The list: each band together; "BP 24" follows "BP 12" and writes its own index.
    juce::StringArray shown;
    for (int i = 0; i < page.typeList.combo.getNumItems(); ++i)
        shown.add (page.typeList.combo.getItemText (i));
    EXPECT_EQ (shown.joinIntoString ("|"), "LP 12|LP 24|BP 12|BP 24|HP 12|HP 24|Notch 12|Notch 24|Comb +|Comb -");
    // The notification is synchronous, so the parameter is already written when the next line
    // reads it.
    page.typeList.combo.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (plain (P::filter::type), plainValueOf (Kelmora::FilterType::bp24));

    setPlain (P::filter::cutoff, 1200.0f);
    setPlain (P::filter::type, plainValueOf (Kelmora::FilterType::notch24));
    // The change of caption is the sign that the page has taken up the new family; the texts and
    // tooltips checked next belong to the same update.
    ASSERT_TRUE (withinATick ([&] { return cutoff.label.getText() == "Frequency"; }));
    EXPECT_EQ (resonance.label.getText(), "Q");
    EXPECT_EQ (cutoff.slider.getTextFromValue (1200.0), "1.20 kHz");
    // A notch renames this knob but leaves its value text alone, unlike the comb types, which
    // replace both.
    EXPECT_EQ (resonance.slider.getTextFromValue (0.7), "0.700") << "the standard text";
    EXPECT_EQ (cutoff.slider.getTooltip(),
               "Notch frequency: the band the notch removes. Drag to adjust; double-click returns to default." + learnHint);

    // Within a family nothing is touched.
    cutoff.label.setText ("marker", juce::dontSendNotification);
    // Moves from one notch type to the other. The marker survives only if showMode leaves the
    // captions alone when the family stays the same.
    page.showMode (Kelmora::FilterType::notch12);
    EXPECT_EQ (cutoff.label.getText(), "marker");

    setPlain (P::filter::type, plainValueOf (Kelmora::FilterType::combPlus));
    ASSERT_TRUE (withinATick ([&] { return cutoff.label.getText() == "Tune"; }));
    EXPECT_EQ (resonance.label.getText(), "Feedback");
    EXPECT_EQ (cutoff.slider.getTextFromValue (440.0), "440 Hz A4");
    EXPECT_EQ (resonance.slider.getTextFromValue (10.0), "97%");
    // The comb types replace the parser along with the text, so that a note name can be typed.
    // What that parser does not recognise, such as the bare number below, goes on to the standard
    // one.
    EXPECT_NEAR (cutoff.slider.getValueFromText ("A4"), 440.0, 0.01);
    EXPECT_NEAR (cutoff.slider.getValueFromText ("800"), 800.0, 0.01) << "the standard parser";
    // The inverse of the feedback text: (50 - 25) / 72 of the span of 9.8, added to 0.2, is about
    // 3.603.
    EXPECT_NEAR (resonance.slider.getValueFromText ("50%"), 0.2 + 9.8 * 0.25 / 0.72, 1.0e-4);

    // Back to a plain type: the standard captions, texts and tooltips, the learn hint once.
    setPlain (P::filter::type, plainValueOf (Kelmora::FilterType::lp12));
    ASSERT_TRUE (withinATick ([&] { return cutoff.label.getText() == "Cutoff"; }));
    EXPECT_EQ (resonance.label.getText(), "Resonance");
    // The standard text function has to be put back after the comb types, or the knob would go on
    // showing notes.
    EXPECT_EQ (cutoff.slider.getTextFromValue (1200.0), "1200.0");
    // The stored text must be the same as before the changes of family, with no hint saved into
    // it.
    EXPECT_EQ (cutoff.slider.juce::SettableTooltipClient::getTooltip(), standardTooltip);
    EXPECT_EQ (cutoff.slider.getTooltip(), standardTooltip + learnHint);
    // The first and the last place are the same only when the hint appears once; adding it to a
    // text that already had it would show here.
    EXPECT_EQ (cutoff.slider.getTooltip().indexOf ("MIDI Learn"), cutoff.slider.getTooltip().lastIndexOf ("MIDI Learn"));
}

TEST_F (ControlPages, EveryShownFilterTextReadsBackToItself)
{
    auto& page = tabs->filterPage;

    // One type from each of the three families: plain, notch and comb.
    for (const auto type : { Kelmora::FilterType::lp12, Kelmora::FilterType::notch12, Kelmora::FilterType::combPlus })
    {
        // Called directly while another tab is on show. The filter page does not tick, so nothing
        // sets it back to the type that the parameter still holds.
        page.showMode (type);

        for (auto* knob : { &page.cutoffKnob, &page.resonanceKnob })
        {
            auto& slider = knob->slider;

            // What the knob does with a typed value: limited to its range, snapped to its step.
            auto legal = [&slider] (double v)
            {
                v = juce::jlimit (slider.getMinimum(), slider.getMaximum(), v);
                // Steps are counted from the minimum, not from zero: with a minimum of 0.1 and a
                // step of 0.25, 0.4 becomes 0.35. A step of zero means a continuous knob, and
                // dividing by it must be avoided.
                const double step = slider.getInterval();
                return step > 0.0 ? slider.getMinimum() + step * std::round ((v - slider.getMinimum()) / step) : v;
            };

            for (int i = 0; i <= 400; ++i)
            {
                // Takes 401 evenly spaced positions along the knob's travel, so the knob's own
                // curve decides how closely each part of the range is tested.
                const double value = legal (slider.proportionOfLengthToValue (i / 400.0));
                const auto text = slider.getTextFromValue (value);
                // The note in a comb text matters here. A value of 89.6 shows as "90 Hz F2", but a
                // plain 90 is nearer to F#2, so the parser has to use the note to land on the
                // right side.
                const double back = legal (slider.getValueFromText (text));
                // Texts are compared, not values, because a shown text is rounded. What must hold
                // is that typing it in again does not change what the knob shows.
                EXPECT_EQ (slider.getTextFromValue (back), text) << "type " << indexOf (type) << ": " << text;
            }
        }
    }
}

TEST_F (ControlPages, FilterLayout)
{
    auto& page = tabs->filterPage;
    page.setBounds (0, 0, 956, 300);
    EXPECT_EQ (page.enableSwitch.getBounds(), Bounds (18, 18, 160, 58));
    EXPECT_EQ (page.typeList.getBounds(), Bounds (182, 22, 202, 50));
    // The knob's centre is at 167 + 101 = 268 and the button's at 175 + 93 = 268; the button
    // starts 2 px below the knob's end at 252.
    EXPECT_EQ (page.cutoffKnob.getBounds(), Bounds (167, 78, 202, 174));
    EXPECT_EQ (page.cutoffMod.getBounds(), Bounds (175, 254, 186, 24));
    EXPECT_EQ (page.driveMod.getDestination(), ModulationDestination::filterDrive);
}

//==============================================================================
TEST_F (ControlPages, ReverbLayoutAcrossItsThreshold)
{
    auto& page = tabs->reverbPage;

    for (const auto& [height, enabled, engine] : std::vector<std::tuple<int, Bounds, Bounds>> {
             { 269, { 12, 12, 136, 52 }, { 152, 16, 182, 44 } }, { 270, { 18, 18, 156, 58 }, { 178, 22, 202, 50 } } })
    {
        SCOPED_TRACE (height);
        setPlain (P::reverb::engine, plainValueOf (Kelmora::ReverbEngine::algorithmic));
        // The page is hidden and so does not tick; the visible set is updated by hand, before the
        // new size triggers the layout.
        page.updateVisibility();
        page.setBounds (0, 0, 1256, height);
        EXPECT_EQ (page.enabledSwitch.getBounds(), enabled);
        EXPECT_EQ (page.engineList.getBounds(), engine);
        // The impulse-response row belongs to Convolution, so it takes no space under the
        // algorithmic engine.
        EXPECT_EQ (page.impulseList.getBounds(), Bounds());
        EXPECT_FALSE (page.sizeMod.getBounds().isEmpty());
    }

    // Convolution, normal: the switches, the status, then the impulse-response row.
    setPlain (P::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution));
    page.updateVisibility();
    page.setBounds (0, 0, 1256, 300);
    EXPECT_EQ (page.trimSwitch.getBounds(), Bounds (386, 20, 118, 54));
    EXPECT_EQ (page.cpuSaverSwitch.getBounds(), Bounds (656, 20, 130, 54));
    // The status takes what the switches leave, up to a margin of 24 px: 794 + 438 = 1232 = 1256 -
    // 24.
    EXPECT_EQ (page.status.getBounds(), Bounds (794, 18, 438, 58));
    EXPECT_EQ (page.heading.getBounds(), Bounds (20, 78, 128, 54));
    // The list, Load and Clear follow each other with gaps of 4 px: 152 + 366 + 4 = 522, and 522 +
    // 134 + 4 = 660. With the heading they share a centre line at y 105, though their heights
    // differ.
    EXPECT_EQ (page.impulseList.getBounds(), Bounds (152, 84, 366, 42));
    EXPECT_EQ (page.loadButton.getBounds(), Bounds (522, 82, 134, 46));
    EXPECT_EQ (page.clearButton.getBounds(), Bounds (660, 82, 92, 46));
    EXPECT_EQ (page.modelList.getBounds(), Bounds());
    EXPECT_EQ (page.levelMod.getBounds().getCentreX(), page.levelKnob.getBounds().getCentreX());
}

TEST_F (ControlPages, ReverbImpulseResponses)
{
    // No inputs and two outputs. The processor has to be prepared before runUntil can process
    // blocks.
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    tabs->setCurrentTabIndex (reverbTab);
    auto& page = tabs->reverbPage;
    page.setBounds (0, 0, 1256, 300);

    // Waits like withinATick, but processes an audio block before each check. It is used where the
    // result depends on the response that the audio engine holds, which the message loop alone may
    // not bring up to date.
    auto runUntil = [&] (const std::function<bool()>& condition)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        return runMessageLoopUntil ([&]
        {
            processor.processBlock (buffer, midi);
            return condition();
        }, 10000);
    };

    // The list: every factory response under its category's heading, ids from 1000.
    const auto& factory = processor.getDocument().impulseResponse().getFactoryResponses();
    // Two entries are needed: the first is given a file, and the second is picked later to see a
    // load fail.
    ASSERT_GE (factory.size(), 2u);
    // JUCE does not count section headings as items, so index 0 is the first response and not its
    // category. Ids start well above 0, which JUCE keeps for nothing selected.
    EXPECT_EQ (page.impulseList.getItemText (0), factory[0].title);
    EXPECT_EQ (page.impulseList.getItemId (0), 1000);
    EXPECT_EQ (page.impulseList.getTextWhenNothingSelected(), "Select factory IR");
    EXPECT_EQ (page.status.getText(), "Choose a factory IR, load a user IR, or drop one on this tab.");

    // A fixture for the first entry; the second stays missing.
    const auto installed = processor.getDocument().getContentLocator().getFactoryImpulseResponsesDirectory()
                               .getChildFile (factory[0].relativePath.fromLastOccurrenceOf ("/", false, false));
    // 4800 samples at the processor's own rate, against 2400 for the user file further down. The
    // lengths are far enough apart for the size of the active response to tell which one is in
    // use.
    ASSERT_TRUE (writeAudioFile (installed, makeSine (2, 4800, 48000.0, 700.0, 0.5f), 48000.0, 16).wasOk());

    // A pick while the algorithmic engine runs: Convolution first, then the load.
    ASSERT_EQ (plain (P::reverb::engine), plainValueOf (Kelmora::ReverbEngine::algorithmic));
    page.impulseList.setSelectedId (1000, juce::sendNotificationSync);
    // Comparing the whole list checks two things: there was exactly one load, and the engine was
    // already Convolution when it was asked for.
    ASSERT_EQ (enginesAtLoads, std::vector<float> { 1.0f });
    EXPECT_TRUE (page.levelKnob.isVisible()) << "the convolution layout at once";
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), factory[0].id);

    // A function and not a fixed string, because the size changes as a response is taken up and
    // has to be read again at each check.
    auto active = [&] { return "  |  active IR " + juce::String (processor.getLayerEngine().getCurrentImpulseResponseSize()) + " samples"; };
    // The size and the text are tested in the same check, so a status that still shows an earlier
    // size does not pass.
    ASSERT_TRUE (runUntil ([&] { return processor.getLayerEngine().getCurrentImpulseResponseSize() > 4000
                                        && page.status.getText() == factory[0].title + active(); }))
        << page.status.getText();
    setPlain (P::reverb::cpuSaver, 1.0f);
    ASSERT_TRUE (runUntil ([&] { return page.status.getText().endsWith ("  |  CPU saver: 8 s tail cap"); }));
    EXPECT_EQ (page.impulseList.getSelectedId(), 1000);

    // A missing factory file: the list goes back to what is loaded.
    page.impulseList.setSelectedId (1001, juce::sendNotificationSync);
    EXPECT_TRUE (processor.getDocument().getStatusText().startsWith ("Factory IR not found: "));
    // The pick itself moved the list to 1001. The page has to notice that the load failed and
    // select the loaded response again.
    ASSERT_TRUE (withinATick ([&] { return page.impulseList.getSelectedId() == 1000; }));

    // A dropped user file: "USER: " and its name, nothing selected.
    ASSERT_TRUE (content.elsewhere.createDirectory().wasOk());
    const auto user = content.elsewhere.getChildFile ("Cellar.FLAC");
    ASSERT_TRUE (writeAudioFile (user, makeSine (1, 2400, 48000.0, 300.0, 0.5f), 48000.0, 16).wasOk());
    // Back to Algorithmic, so that the drops below do not start from the engine they need.
    setPlain (P::reverb::engine, plainValueOf (Kelmora::ReverbEngine::algorithmic));

    struct Drop
    {
        juce::StringArray files;
        bool accepted;
    };

    // A name in Latin-1 (the framework reads its extension as "av") is taken too.
    const auto latin = KelmoraTest::stringOfBytes (KelmoraTest::rawBytes (content.elsewhere) + "/Cave caf\xe9.wav");

    // A drop is judged by its names alone, as two of these files do not exist. It must be a single
    // file with a supported extension in any case, such as .FLAC; two files are refused even when
    // each would do by itself.
    for (const auto& d : { Drop { { user.getFullPathName() }, true },
                           Drop { { latin }, true },
                           Drop { { content.elsewhere.getChildFile ("song.mp3").getFullPathName() }, false },
                           Drop { { user.getFullPathName(), user.getFullPathName() }, false } })
        EXPECT_EQ (page.isInterestedInFileDrag (d.files), d.accepted) << d.files.joinIntoString (", ");

    // Calls the drop directly, without the question about interest that normally comes first, to
    // show that the drop checks the name for itself.
    page.filesDropped ({ content.elsewhere.getChildFile ("song.mp3").getFullPathName() }, 10, 10);
    // The two entries are the picks of 1000 and 1001 from the list; the failed one counts too.
    EXPECT_EQ (enginesAtLoads.size(), 2u) << "refused: nothing loads";

    // The Latin-1 name is refused by the instrument, which says why; what was
    // loaded stays.
    const auto loadedBefore = processor.getDocument().impulseResponse().getLoadedFile();
    page.filesDropped ({ latin }, 10, 10);
    EXPECT_TRUE (processor.getDocument().getStatusText().startsWith (
                     "Impulse response not loaded: \"" + content.elsewhere.getFullPathName()
                     + juce::String::fromUTF8 ("/Cave caf\xc3\xa9.wav\": its name is in an encoding other than UTF-8")))
        << processor.getDocument().getStatusText();
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), loadedBefore);
    // The refused name still got as far as loadFile and left an entry. It is removed, so that only
    // the two list picks remain before the next drop.
    enginesAtLoads.pop_back();

    page.filesDropped ({ user.getFullPathName() }, 10, 10);
    EXPECT_EQ (enginesAtLoads.back(), 1.0f) << "Convolution before the load";
    ASSERT_TRUE (withinATick ([&] { return page.impulseList.getText() == "USER: Cellar"; }));
    // A user file is not an item in the list. Its name is shown as free text, and the id is
    // therefore 0.
    EXPECT_EQ (page.impulseList.getSelectedId(), 0);
    // A size below 2500 means that the 2400-sample user file has replaced the factory one. The CPU
    // saver is still on from before, so its note stays in the status.
    ASSERT_TRUE (runUntil ([&] { return processor.getLayerEngine().getCurrentImpulseResponseSize() < 2500
                                        && page.status.getText() == "Cellar" + active() + "  |  CPU saver: 8 s tail cap"; }))
        << page.status.getText();

    // CLEAR IR: the placeholder, and the prompt once the engine holds none.
    page.clearButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the click is posted
    EXPECT_EQ (page.impulseList.getSelectedId(), 0);
    // JUCE paints the placeholder without making it the box's text, so an empty text is what shows
    // that it is on display.
    EXPECT_EQ (page.impulseList.getText(), "");
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    // The prompt depends on what the engine holds, not on the file just cleared, so audio blocks
    // have to run before it returns.
    ASSERT_TRUE (runUntil ([&] { return page.status.getText() == "Choose a factory IR, load a user IR, or drop one on this tab."; }));

    // A missing factory file with nothing loaded: the placeholder.
    page.impulseList.setSelectedId (1001, juce::sendNotificationSync);
    // With nothing loaded there is no earlier selection to go back to, so the failed pick must
    // leave the list empty.
    ASSERT_TRUE (withinATick ([&] { return page.impulseList.getSelectedId() == 0 && page.impulseList.getText().isEmpty(); }));

    // A chooser that answers after its page went loads nothing.
    const auto loads = enginesAtLoads.size();
    // The null first argument is what the callback gets when the page no longer exists. The file
    // itself is a good one, so only the missing page can be the reason that nothing loads.
    Kelmora::ReverbTab::impulseResponseChosen (nullptr, Kelmora::NameBytes::Named { user, {} });
    EXPECT_EQ (enginesAtLoads.size(), loads);
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());

    processor.releaseResources();
}

TEST_F (ControlPages, ReverbChooserLeftOpenWhenThePageGoesLoadsNothing)
{
    // Makes the chooser a JUCE component instead of a system dialog, so the test can find it on
    // the desktop and look inside.
    const KelmoraTest::ScopedFrameworkFileDialog frameworkDialog;
    ASSERT_TRUE (frameworkDialog.isTheOne());

    ASSERT_TRUE (content.elsewhere.createDirectory().wasOk());
    // The folder must exist for the browser to open in it, which is checked below.
    ASSERT_TRUE (processor.getDocument().getContentLocator().getUserImpulseResponsesDirectory().createDirectory().wasOk());
    const auto user = content.elsewhere.getChildFile ("Late.wav");
    ASSERT_TRUE (writeAudioFile (user, makeSine (1, 2400, 48000.0, 300.0, 0.5f), 48000.0, 16).wasOk());

    ScopedDesktopWindow window (*tabs, { 40, 40, 1256, 300 });
    tabs->setCurrentTabIndex (3);
    setPlain (P::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution));
    // Shows the Convolution controls now instead of on the next tick, since the Load button must
    // be visible before it is clicked.
    tabs->reverbPage.updateVisibility();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    mouse.clickCentre (tabs->reverbPage.loadButton);
    auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Load a convolution impulse response");
    auto* browser = findComponent<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), processor.getDocument().getContentLocator().getUserImpulseResponsesDirectory());
    EXPECT_TRUE (browser->isFileSuitable (user));
    EXPECT_FALSE (browser->isFileSuitable (content.elsewhere.getChildFile ("notes.txt")));
    // Enters a real, suitable file, so that the open dialog holds something that could be loaded
    // when the page goes.
    browser->setFileName (user.getFullPathName());

    // The tabs go while the dialog is still open, in the same order as in the fixture's
    // destructor.
    tabs->setLookAndFeel (nullptr);
    tabs.reset();
    // The chooser's window goes; then whatever its end posted has run.
    EXPECT_TRUE (runMessageLoopUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    // No load was even asked for, which is stronger than the check below that none succeeded.
    EXPECT_TRUE (enginesAtLoads.empty());
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    // The fixture's destructor uses the tabs without a null check, so the test leaves new ones in
    // their place.
    tabs = std::make_unique<Kelmora::ControlTabs> (processor.getParameterState(), hostFor (processor));
}
