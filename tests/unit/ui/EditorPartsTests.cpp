// The editor's parts built without a processor: a Host of plain functions is
// all the top bar, the status line, disco and the banner need.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "ui/EditorAnimators.h"
#include "ui/EditorBanner.h"
#include "ui/EditorTopBar.h"
#include "ui/StatusLine.h"

using namespace KelmoraTest;

namespace
{
// The colours the Status label must take for the plain status, a control's hint and a message. The
// case table of the status line test pairs each expected text with one of them, so a right text in
// the wrong colour still fails.
const juce::Colour statusColour (0xff91a9ca), hintColour (0xff65eaff), messageColour (0xffff55db);

// Finds a button by its text or name and casts it to its concrete type, which gives a test access
// to members such as onRightClick that a plain juce::Button lacks. The caller must name a button
// that exists and is a ButtonType; the failure message carries the name looked for.
template <typename ButtonType>
ButtonType& typedButton (juce::Component& root, const juce::String& textOrName)
{
    auto* button = dynamic_cast<ButtonType*> (findButton (root, textOrName));
    EXPECT_NE (button, nullptr) << textOrName;
    return *button;
}
} // namespace

TEST (EditorParts, TopBarCallsItsHostAndTheFrame)
{
    std::vector<juce::String> calls;
    // The name is captured by value because the returned callback outlives this call, while calls
    // is captured by reference so that all callbacks append to the one log in the order they run.
    const auto record = [&] (const juce::String& name) { return [&calls, name] { calls.push_back (name); }; };

    Kelmora::EditorTopBar::Host host;
    host.undo = record ("undo");
    host.redo = record ("redo");
    host.loadInit = [&] (bool keepSample) { calls.push_back (keepSample ? "init keeping the sample" : "init"); };
    host.clearSample = record ("clear");

    Kelmora::EditorTopBar bar (host);
    bar.onPresetBrowser = [&] (bool saveMode) { calls.push_back (saveMode ? "save" : "load"); };
    bar.onSettings = record ("settings");
    bar.onManual = record ("manual");
    bar.onClearSample = record ("before clear");
    bar.onClearRightClick = record ("clear right-click");

    juce::Component frame;
    juce::TextButton toggle ("^");
    bar.addTo (frame, toggle);
    ASSERT_EQ (frame.getNumChildComponents(), 10);
    EXPECT_EQ (frame.getIndexOfChildComponent (&toggle), 6) << "the banner's toggle ends the row of buttons";

    // One press and the whole log it must leave: an extra, missing or reordered call fails the
    // comparison.
    struct Case
    {
        std::function<void()> press;
        std::vector<juce::String> expected;
    };

    // triggerClick posts an ordinary click, whereas calling onClick or onRightClick runs the
    // handler at once, and is how the right-click is reached here. CLEAR's row fixes an order: the
    // bar's own onClearSample runs before the host's clearSample.
    const Case cases[] {
        { [&] { findButton (frame, "LOAD")->triggerClick(); }, { "load" } },
        { [&] { findButton (frame, "SAVE")->triggerClick(); }, { "save" } },
        { [&] { typedButton<Kelmora::DualClickTextButton> (frame, "INIT").onClick(); }, { "init" } },
        { [&] { typedButton<Kelmora::DualClickTextButton> (frame, "INIT").onRightClick(); }, { "init keeping the sample" } },
        { [&] { typedButton<Kelmora::SvgIconButton> (frame, "Undo / Redo").onClick(); }, { "undo" } },
        { [&] { typedButton<Kelmora::SvgIconButton> (frame, "Undo / Redo").onRightClick(); }, { "redo" } },
        { [&] { findButton (frame, "Settings")->triggerClick(); }, { "settings" } },
        { [&] { typedButton<Kelmora::SvgIconButton> (frame, "Help").onRightClick(); }, { "manual" } },
        { [&] { typedButton<Kelmora::DualClickTextButton> (frame, "CLEAR").onClick(); }, { "before clear", "clear" } },
        { [&] { typedButton<Kelmora::DualClickTextButton> (frame, "CLEAR").onRightClick(); }, { "clear right-click" } },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        calls.clear();
        cases[i].press();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // a triggered click is posted
        EXPECT_EQ (calls, cases[i].expected);
    }

    // Redo lights the button for six ticks.
    auto& undoRedo = *findButton (frame, "Undo / Redo");
    // Still lit from the redo row of the table, since nothing has ticked the bar since. Five ticks
    // leave it lit and the sixth puts it out.
    EXPECT_TRUE (undoRedo.getToggleState());
    for (int tick = 0; tick < 5; ++tick)
        bar.tick();
    EXPECT_TRUE (undoRedo.getToggleState());
    bar.tick();
    EXPECT_FALSE (undoRedo.getToggleState());

    // The sample's name, or that there is none.
    auto& name = *findLabel (frame, "Sample name");
    // The folder and the extension are dropped from the name; an empty File, below, gives the
    // fallback text.
    bar.showSample (juce::File ("/somewhere/Glass Harbour.wav"));
    EXPECT_EQ (name.getText(), "Glass Harbour");
    bar.showSample ({});
    EXPECT_EQ (name.getText(), "No sample loaded");

    // A host with nothing bound: every button does nothing.
    Kelmora::EditorTopBar bare ({});
    juce::Component bareFrame;
    juce::TextButton bareToggle;
    bare.addTo (bareFrame, bareToggle);
    // Calling an empty std::function throws std::bad_function_call, so these presses get through
    // only if the bar checks each callback, its own as well as the host's, before calling it.
    for (const auto* text : { "LOAD", "SAVE", "Settings" })
        findButton (bareFrame, text)->triggerClick();
    typedButton<Kelmora::DualClickTextButton> (bareFrame, "CLEAR").onClick();
    typedButton<Kelmora::DualClickTextButton> (bareFrame, "INIT").onRightClick();
    typedButton<Kelmora::SvgIconButton> (bareFrame, "Undo / Redo").onRightClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
}

TEST (EditorParts, StatusLineShowsTheStatusTheHintOrTheMessage)
{
    ScopedSharedUiState sharedUi;

    // What the host reports. The host's functions read this one object by reference, so assigning
    // a new set of values changes what the next update sees without building another line.
    struct Readings
    {
        float fill = 0.0f;
        bool update = false, underrun = false, loading = false;
        float reduction = 0.0f;
    } readings;

    Kelmora::StatusLine::Host host;
    host.statusText = [] { return juce::String ("Loaded preset: Glass Harbour"); };
    host.spectralBufferFill = [&] { return readings.fill; };
    host.updateAvailable = [&] { return readings.update; };
    // Reading the flag also clears it, so one underrun is reported by one update and not repeated
    // by the next.
    host.consumeSpectralUnderrun = [&] { return std::exchange (readings.underrun, false); };
    host.sampleLoading = [&] { return readings.loading; };
    host.limiterReductionDb = [&] { return readings.reduction; };

    Kelmora::StatusLine line (host);
    juce::Component frame;
    line.addTo (frame);
    ASSERT_EQ (frame.getNumChildComponents(), 2);
    auto& status = *findLabel (frame, "Status");

    struct Case
    {
        Readings readings;
        const char* hint;
        const char* message;
        const char* shown;
        juce::Colour colour;
    };

    // A message wins over a hint, and a hint over the status with its notes: the last row has both
    // a hint and a message and shows the message. The fill is a fraction shown as a percentage, so
    // 0.5 reads 50%. Fields a row leaves out keep their defaults, which add no note.
    const Case cases[] {
        { { 0.5f }, "", "", "Loaded preset: Glass Harbour   |   Spectral buffer 50%", statusColour },
        { { 1.0f, true, true, true }, "",  "",
          "Loaded preset: Glass Harbour   |   Spectral buffer 100%   |   Update available   |   underrun recovered   |   loading",
          statusColour },
        { { 0.25f }, "LOAD. Open the preset browser.", "", "LOAD. Open the preset browser.", hintColour },
        { { 0.25f }, "LOAD. Open the preset browser.", "A message", "A message", messageColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        readings = c.readings;
        line.update (c.hint, c.message);
        EXPECT_EQ (status.getText(), c.shown);
        EXPECT_EQ (EditorHarness::designedColour (status), c.colour);
    }

    // This replaces the last row's message with the bare status text: no buffer note follows it,
    // although the fill still reads 0.25.
    line.showDocumentStatus();
    EXPECT_EQ (status.getText(), "Loaded preset: Glass Harbour");

    readings.reduction = 3.2f;
    line.updateLimiter();
    // The expected text comes from the same helper, so this checks that the host's reduction
    // reaches the label, not how the readout is worded.
    EXPECT_EQ (findLabel (frame, "Limiter")->getText(), Kelmora::StatusHints::limiterReadout (3.2f).text);

    // Nothing bound: the notes read as nothing and nothing is missing.
    Kelmora::StatusLine bare ({});
    // The empty status text still gets its separator and the buffer note, with an unbound fill
    // counted as 0%.
    bare.update ({}, {});
    EXPECT_EQ (bare.getStatusLabel().getText(), "   |   Spectral buffer 0%");
}

TEST (EditorParts, DiscoSwitchesTheInstrumentAndHoldsTheColoursWhileOn)
{
    // Declared before the animators, so it is destroyed after them.
    ScopedSharedUiState sharedUi;
    bool enabled = false;

    // The on/off state lives in the test's own variable: the animator changes it through
    // setEnabled and reads it back through enabled.
    Kelmora::DiscoAnimator::Host host;
    host.enabled = [&] { return enabled; };
    host.setEnabled = [&] (bool on) { enabled = on; };
    host.bass = [] { return 0.2f; };
    host.treble = [] { return 0.1f; };

    Kelmora::DiscoAnimator disco (host);
    EXPECT_TRUE (disco.takeStatusMessage().isEmpty());

    disco.toggle();
    EXPECT_TRUE (enabled);
    disco.step();
    EXPECT_TRUE (disco.isClaimed());
    EXPECT_TRUE (KelmTheme::discoActive());

    // The message shows for 50 ticks, then the line has its own text again.
    EXPECT_TRUE (disco.takeStatusMessage().startsWith ("ZIVAD AROREZ IS IN THE HOUSE"));
    // Each call uses up one tick of the message. The call above was the first and this loop makes
    // 49 more, 50 in all, so the next one comes back empty.
    for (int tick = 1; tick < 50; ++tick)
        EXPECT_FALSE (disco.takeStatusMessage().isEmpty());
    EXPECT_TRUE (disco.takeStatusMessage().isEmpty());

    // A second window waits for the tint until the first hands it back.
    Kelmora::DiscoAnimator other (host);
    // It shares the host, so it too sees disco enabled; only the first animator's claim keeps it
    // from taking the colours.
    other.step();
    EXPECT_FALSE (other.isClaimed());

    // Switches the host off, gives up the claim and leaves a farewell message, all without another
    // step.
    disco.sendHome();
    EXPECT_FALSE (enabled);
    EXPECT_FALSE (disco.isClaimed());
    EXPECT_FALSE (KelmTheme::discoActive()) << "sent home, the colours go back at once";
    EXPECT_EQ (disco.takeStatusMessage(), "Zivad Arorez has gone home.");

    // Sending home while disco is off changes nothing.
    disco.sendHome();
    EXPECT_FALSE (enabled);
}

TEST (EditorParts, BannerCollapsesOverNineStepsAndASmallLogoAtOnce)
{
    Kelmora::EditorScaling scaling;
    scaling.logicalBounds = { 0, 0, 1280, 940 };
    Kelmora::EditorBanner banner (scaling, {});
    auto& toggle = banner.getToggle();

    EXPECT_EQ (banner.getHeight(), banner.getExpandedHeight());
    toggle.triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    // The collapsed state changes with the click, ahead of the animation; getCollapse and the
    // height follow as the steps run.
    EXPECT_TRUE (banner.isCollapsed());
    EXPECT_EQ (toggle.getButtonText(), "v");

    int steps = 0;
    // stepAnimation returns true while there is still movement, so nine calls count and the tenth,
    // returning false, ends the loop. The collapse must then be exactly 1, not merely close to it.
    while (banner.stepAnimation())
        ++steps;
    EXPECT_EQ (steps, 9);
    EXPECT_EQ (banner.getCollapse(), 1.0f);
    EXPECT_LT (banner.getHeight(), banner.getExpandedHeight());

    Kelmora::EditorBanner small (scaling, {});
    small.applySmallLogo (true);
    EXPECT_FALSE (small.getToggle().isVisible());
    EXPECT_EQ (small.getCollapse(), 1.0f) << "a small logo opens collapsed, without the animation";
    // Leaving the small logo brings the toggle back and clears the collapsed state at once, but
    // the height has yet to catch up, so a step still has work to do.
    small.applySmallLogo (false);
    EXPECT_TRUE (small.getToggle().isVisible());
    EXPECT_FALSE (small.isCollapsed());
    EXPECT_TRUE (small.stepAnimation()) << "it expands through the animation";
}
