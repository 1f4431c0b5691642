// The editor's status line: the processor's status with the engine's state,
// hints for the control under the mouse, the disco message, the limiter
// readout, and the help tooltips with where they open at every scale.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/TestsOnADisplay.h"
#include "ui/StatusHints.h"

using namespace KelmoraTest;
using Kelmora::EditorScaling;
using Kelmora::StatusHints::shorten;

namespace
{
// The colour tells which of three sources holds the line: the status, a hint or the disco message.
// The tests check it next to the text, so a right text in the wrong state still fails.
const juce::Colour statusColour (0xff91a9ca), hintColour (0xff65eaff), discoColour (0xffff55db);

// Must match the Help button's tooltip letter for letter: one test compares it with the tip the
// button gives, others shorten it and expect the result in the status line.
constexpr const char* helpTooltip =
    "HELP. Left-click turns expanded tooltips on or off: a fuller description pops up when the mouse rests on a control "
    "(the short hint is always in the status bar). Right-click opens the Kelmora user manual (also in Settings > HELP).";

juce::String ellipsis()
{
    // Built from its code point, so the result does not depend on how the source file is encoded.
    // It counts as one character in a length.
    return juce::String::charToString ((juce::juce_wchar) 0x2026);
}
} // namespace

//==============================================================================
TEST (StatusHints, ShortenOverATableOfTooltips)
{
    // One row for each shortening rule; the description is what a failure prints.
    struct Case
    {
        const char* what;
        juce::String tooltip;
        juce::String hint;
    };

    // The stock tails start with a space because they are appended straight to a sentence in the
    // rows below.
    const juce::String learnTail = " Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).";
    const juce::String dragTail = " Drag to adjust; double-click returns to default.";
    // 150 letters without a space: there is no word boundary to cut at, so the hint is the first
    // 140 letters and the ellipsis, 141 characters in all.
    const juce::String longWords = juce::String::repeatedString ("a", 150);

    // A first sentence of up to three words becomes a heading, its period replaced by a colon and
    // two spaces, and the second sentence follows; a longer one stands alone. "Filter Type" has
    // two words and is joined, "Left-click returns the complete plugin to Init" has seven and is
    // not. The row with nothing but a stock tail shows the removal by itself: as a plain single
    // sentence it would come back whole.
    const Case cases[] {
        { "a short first sentence heads the second",
          "Left-click Undo. Right-click Redo.", "Left-click Undo:  Right-click Redo." },
        { "one sentence stays as it is",
          "Clear the currently loaded sample.", "Clear the currently loaded sample." },
        { "a caption heads the help text; further sentences are dropped",
          "RELOOP. Controls the loop-boundary crossfade length. 0 keeps the 5 ms default; 1 crossfades 70% of the loop. "
          "This control is intentionally excluded from randomisation and modulation.",
          "RELOOP:  Controls the loop-boundary crossfade length." },
        { "a knob's stock tails are removed",
          "COARSE. Transposes the layer in semitone steps." + dragTail + learnTail,
          "COARSE:  Transposes the layer in semitone steps." },
        { "a list's stock tail is removed",
          "Filter Type. Selects the filter response used by the layer filter. Choose a value from the list.",
          "Filter Type:  Selects the filter response used by the layer filter." },
        { "only a stock tail: nothing to show",
          " Choose a value from the list.", "" },
        { "a first sentence of more than three words is not joined",
          "Left-click returns the complete plugin to Init. Right-click returns to Init while retaining the currently loaded sample.",
          "Left-click returns the complete plugin to Init." },
        { "a join over 140 characters is cut at the last space before 140",
          helpTooltip,
          "HELP:  Left-click turns expanded tooltips on or off: a fuller description pops up when the mouse rests on a "
          "control (the short hint is" + ellipsis() },
        { "no space after index 60: cut at 140",
          longWords, longWords.substring (0, 140) + ellipsis() },
        { "a heading loses all its trailing periods",
          "Wait... Then go.", "Wait:  Then go." },
        { "white space around is trimmed, a text without a period kept",
          "   Open the preset browser  ", "Open the preset browser" },
        { "only white space", "  \t ", "" },
        { "a lone heading", "HELP.", "HELP." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (shorten (c.tooltip), c.hint);
    }

    // The cut text ends after "hint is", at 134 characters, and the ellipsis makes 135. The next
    // word, "always", would bring it to 141, past the limit of 140, so the cut falls on the space
    // before it.
    EXPECT_EQ (shorten (helpTooltip).length(), 135);
}

// Pins the edges of the readout: blank below 0.1 dB, amber from there up to and including 12 dB,
// red for 12.05 dB and more.
TEST (StatusHints, LimiterReadoutOverATableOfReductions)
{
    struct Case
    {
        float reductionDb;
        juce::String text;
        juce::Colour colour;
    };

    const juce::Colour amber (0xffffa13d), red (0xffff4f64);
    // A blank readout still has a colour, that of the status. 3.24 is rounded to one decimal as
    // 3.2; 12.05f is stored slightly above 12.05, so it rounds up to 12.1.
    const Case cases[] {
        { 0.0f, "", statusColour },
        { 0.0999f, "", statusColour },
        { 0.1f, "LIMIT 0.1 dB", amber },
        { 3.24f, "LIMIT 3.2 dB", amber },
        { 12.0f, "LIMIT 12.0 dB", amber },
        { 12.05f, "LIMIT 12.1 dB", red },
        { 48.0f, "LIMIT 48.0 dB", red },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reductionDb);
        const auto readout = Kelmora::StatusHints::limiterReadout (c.reductionDb);
        EXPECT_EQ (readout.text, c.text);
        EXPECT_EQ (readout.colour, c.colour);
    }
}

//==============================================================================
TEST (EditorStatusLine, ShowsTheProcessorsStatusAndTheEnginesState)
{
    EditorHarness h;
    h.open();
    // The fill is a fraction shown as a whole percentage: 0.254 would read 25%. It is read once,
    // before the status is set, so the exact comparison below needs the buffer to hold still until
    // then; nothing in between plays audio.
    const auto fill = juce::String (juce::roundToInt (100.0f * h.processor->getLayerEngine().getSpectralBufferFill())) + "%";

    // A change broadcast shows the status at once (the window's own timer may
    // already have added the engine's state); a tick adds the engine's state.
    h.processor->getDocument().setStatusMessage ("Convolution IR cleared.");
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the change broadcast is posted
    EXPECT_TRUE (h.status().getText().startsWith ("Convolution IR cleared.")) << h.status().getText();
    h.tick();
    EXPECT_EQ (h.status().getText(), "Convolution IR cleared.   |   Spectral buffer " + fill);
    EXPECT_EQ (h.statusColour(), statusColour);

    // While a sample loads the line says so.
    const auto file = h.folder.getChildFile ("Pad.wav");
    writeAudioFile (file, makeSine (2, 44100, 44100.0, 330.0, 0.5f));
    // The tick comes straight after the start of the load, and only then does the test run the
    // message loop until the load is done. With the two swapped there would be no loading state
    // left to see.
    h.processor->getDocument().sample().loadAsync (file, {});
    h.tick();
    EXPECT_TRUE (h.status().getText().endsWith ("   |   loading")) << h.status().getText();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! h.processor->getDocument().sample().isLoading(); }));
    h.tick();
    EXPECT_FALSE (h.status().getText().contains ("loading"));
    // The name shown is the file's name without its extension.
    EXPECT_EQ (h.sampleName().getText(), "Pad");

    // The sample's file disappears: the next refresh says so.
    file.deleteFile();
    // Deleting the file does not itself tell the editor anything here; setting a status posts a
    // change, and the refresh comes while the queued messages run, without a call to tick().
    h.processor->getDocument().setStatusMessage ("Gone.");
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (h.sampleName().getText(), "No sample loaded");
}

// Feeds the limiter directly, past the rest of the processor, and reads the label after a tick.
TEST (EditorStatusLine, LimiterReadoutFollowsTheLimiter)
{
    EditorHarness h;
    h.open();
    // Comes before any block is processed; the block length given here is that of the buffers
    // drive() makes.
    h.processor->prepareToPlay (48000.0, 512);

    // Runs 40 blocks of 512 samples, 20480 samples or about 0.43 s at 48 kHz, so that the
    // reduction has time to settle before the tick reads it. A constant level keeps the reduction
    // from following a waveform.
    auto drive = [&] (float level)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int block = 0; block < 40; ++block)
        {
            // Filled anew for every block, since process() works on this very buffer and may leave
            // it at a lower level.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, 512);

            h.processor->getLimiter().process (buffer);
        }

        h.tick();
    };

    // The levels only rise from here on, so no step has to wait for the limiter to let go of a
    // louder one before it.
    drive (0.1f);
    EXPECT_EQ (h.limiter().getText(), "");

    // A level of 2.0 is about 6 dB above full scale. A reduction of some 7 dB lies between 0.1 and
    // 12, hence amber.
    drive (2.0f);   // about 7 dB over the threshold
    EXPECT_TRUE (h.limiter().getText().startsWith ("LIMIT ")) << h.limiter().getText();
    EXPECT_EQ (EditorHarness::designedColour (h.limiter()), juce::Colour (0xffffa13d));

    // A level of 20.0 is about 26 dB above full scale, and the reduction is well beyond 12 dB,
    // hence red.
    drive (20.0f);  // about 27 dB over
    EXPECT_EQ (EditorHarness::designedColour (h.limiter()), juce::Colour (0xffff4f64));
}

//==============================================================================
TEST (EditorStatusLine, HintsUnderTheMouseReplaceTheStatusAtEveryScale)
{
    struct Case
    {
        int mode, width, height;
    };

    for (const Case c : { Case { EditorScaling::compact, 980, 750 }, Case { EditorScaling::compact, 1960, 1500 },
                          Case { EditorScaling::classic, 1300, 900 } })
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.width));
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        h.showOnDesktop();
        h.processor->getDocument().setStatusMessage ("Ready.");

        struct Hover
        {
            juce::Component* target;
            juce::String hint;
        };

        // Filled after the window is open, because it points at parts of that window. For a knob
        // the target is its slider, the part the pointer really rests on. The expected texts are
        // the shortened ones, such as "COARSE:" where the tooltip has "COARSE."
        const Hover hovers[] {
            { &h.button ("LOAD SAMPLE"), "Load a WAV, AIFF or FLAC source sample." },
            { &h.button ("Undo / Redo"), "Left-click Undo:  Right-click Redo." },
            { &findKnob (editor, "COARSE")->slider, "COARSE:  Transposes the layer in semitone steps." },
            { &findKnob (editor, "RELOOP")->slider, "RELOOP:  Controls the loop-boundary crossfade length." },
            { &h.button ("Help"), shorten (helpTooltip) },
        };

        for (const auto& hover : hovers)
        {
            // Moving the pointer is not enough: the line changes with the tick that follows.
            h.mouse.moveTo (*hover.target, hover.target->getLocalBounds().getCentre());
            h.tick();
            EXPECT_EQ (h.status().getText(), hover.hint);
            EXPECT_EQ (h.statusColour(), hintColour);
        }

        // Over the banner (the window itself) the status comes back.
        h.mouse.moveTo (editor, { 40, 20 });
        h.tick();
        // Only the beginning is compared; what follows the separator is the engine's state.
        EXPECT_TRUE (h.status().getText().startsWith ("Ready.   |   ")) << h.status().getText();
        EXPECT_EQ (h.statusColour(), statusColour);

        // The disco message wins over a hint for 50 ticks.
        h.mouse.moveTo (h.button ("CLEAR"), { 10, 10 });
        // The pointer is already on CLEAR, so a hint is waiting there while the message shows, and
        // it is that hint which must appear once the message ends.
        h.mouse.click (h.button ("CLEAR"), { 10, 10 }, SyntheticMouse::right);
        h.tick();
        EXPECT_EQ (h.status().getText(), "ZIVAD AROREZ IS IN THE HOUSE  (right-click CLEAR to send it home)");
        EXPECT_EQ (h.statusColour(), discoColour);
        // The tick above was the first with the message; 49 more make 50, and the line still shows
        // it. The next tick, the 51st, gives the line to the hint. At twenty ticks a second that
        // is 2.5 seconds.
        h.tick (49);
        EXPECT_EQ (h.statusColour(), discoColour);
        h.tick();
        EXPECT_EQ (h.status().getText(), "Clear the currently loaded sample.");
        // The flag is cleared by hand, and a tick lets the editor notice it before this case's
        // window goes.
        h.processor->getDisco().enabled = false;
        h.tick();
    }
}

//==============================================================================
// A refusal too long for the line keeps its reason whole: the path in it is
// shortened, at every scale and size.
TEST (EditorStatusLine, ALongRefusalKeepsItsReasonAndShortensItsPath)
{
    // Close to 180 characters, so that the path has to give way at every size below. The folder
    // need not exist: the refusal is only text set as the status, and no file is opened.
    const juce::String folder = "/home/someone/Music/Samples/Field recordings/2026 spring/Harbour at dawn, second take/Edited"
                                "/Kept for the album/Versions sent to the label in November/Long names are easy to make";
    // Both are long themselves, which leaves the path little room, and both must come through
    // uncut.
    const juce::String reasons[] {
        "its name holds the character U+0008, which presets cannot store; rename the file to use it",
        "a folder on its path is named in an encoding other than UTF-8, which the plug-in cannot read; rename the folder to use it",
    };

    struct Case
    {
        int mode, width, height;
    };

    for (const Case c : { Case { EditorScaling::compact, 980, 750 }, Case { EditorScaling::compact, 1960, 1500 },
                          Case { EditorScaling::relaxed, 1280, 940 }, Case { EditorScaling::classic, 1000, 760 } })
    {
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        h.showOnDesktop();
        // Keeps the pointer on the banner, where no control has a hint that could replace the
        // status.
        h.mouse.moveTo (editor, { 40, 20 });

        for (const auto& reason : reasons)
        {
            SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.width) + ": " + reason.substring (0, 30));
            // The path stands in quotes with the reason after it, and the checks below look for
            // both quotes. The escape in the file name ends at the "t", which is not a hexadecimal
            // digit, so it gives the single character U+0008; a following digit or a letter from a
            // to f would be read as part of it.
            const auto status = "Sample not loaded: \"" + folder + "/fen\x08tre.wav\": " + reason + ".";
            h.processor->getDocument().setStatusMessage (status);
            h.tick();

            // The reason whole, the path shortened, and the line as drawn within the label.
            const auto shown = h.status().getText();
            // The closing quote, the reason and the engine's state must follow one another
            // unbroken. No text put in holds an ellipsis, so finding one shows that something was
            // shortened, and these two checks leave only the path for it.
            EXPECT_TRUE (shown.contains ("\": " + reason + ".   |   Spectral buffer ")) << shown;
            EXPECT_TRUE (shown.startsWith ("Sample not loaded: \"")) << shown;
            EXPECT_TRUE (shown.contains (ellipsis())) << shown;

            auto& label = h.status();
            // The room for text is the label without its border, in the same unscaled coordinates
            // as the text measured below.
            const auto area = label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
            juce::GlyphArrangement glyphs;
            // Measures the status alone, up to the separator; the engine's state after it is not
            // part of what has to fit.
            glyphs.addLineOfText (label.getLookAndFeel().getLabelFont (label), shown.upToFirstOccurrenceOf ("   |   ", false, false), 0.0f, 0.0f);
            // A label squeezes its text horizontally down to this factor before it cuts any off,
            // so the text fits if its width times the factor does. With a factor of 0.7, a text
            // 1000 wide needs 700.
            const auto scale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
            EXPECT_LT (glyphs.getBoundingBox (0, -1, true).getWidth() * scale, (float) area.getWidth()) << shown;
        }

        // A refusal without a path fits as it is.
        const juce::String couldNotName = "Sample not loaded: the file dialog could not name the chosen file (a name that is not "
                                          "UTF-8, its own or a folder's, is one cause); rename it to use it.";
        // There is no quoted path to shorten here, so the whole text is expected as given.
        h.processor->getDocument().setStatusMessage (couldNotName);
        h.tick();
        EXPECT_TRUE (h.status().getText().startsWith (couldNotName + "   |   ")) << h.status().getText();
    }
}

// A status that comes while the pointer rests on a control (LOAD SAMPLE,
// whose dialog has just closed) shows before that control's hint, until the
// pointer moves.
TEST (EditorStatusLine, ANewStatusShowsBeforeTheHintUntilThePointerMoves)
{
    EditorHarness h (EditorScaling::compact);
    h.open (980, 750);
    h.showOnDesktop();
    auto& loadSample = h.button ("LOAD SAMPLE");
    const juce::String hint = "Load a WAV, AIFF or FLAC source sample.";

    h.mouse.moveTo (loadSample, loadSample.getLocalBounds().getCentre());
    h.tick();
    ASSERT_EQ (h.status().getText(), hint);

    // Resting: the hint stays.
    h.tick();
    ASSERT_EQ (h.status().getText(), hint);

    // Set while the pointer lies still on the button, so this time the status is newer than the
    // last move.
    h.processor->getDocument().setStatusMessage ("Sample not loaded: \"/tmp/a.wav\": why.");
    // Several ticks, because the status must hold the line and not just flash up for one of them.
    for (int tick = 0; tick < 3; ++tick)
    {
        h.tick();
        EXPECT_TRUE (h.status().getText().startsWith ("Sample not loaded: \"/tmp/a.wav\": why.   |   ")) << h.status().getText();
        EXPECT_EQ (h.statusColour(), statusColour);
    }

    // Two pixels aside on the same button: any real move brings the hint back, without leaving the
    // control first.
    h.mouse.moveTo (loadSample, loadSample.getLocalBounds().getCentre() + juce::Point<int> (2, 0));
    h.tick();
    EXPECT_EQ (h.status().getText(), hint);
    EXPECT_EQ (h.statusColour(), hintColour);

    // A status set just before the pointer moved onto a control: its hint shows.
    h.mouse.moveTo (h.editor->getTopBar().getHelpButton(), { 4, 4 });
    h.processor->getDocument().setStatusMessage ("Ready.");
    // The move comes after the status, with no tick between, so the next tick meets both at once.
    // The later of the two decides, and the hint shows.
    h.mouse.moveTo (loadSample, loadSample.getLocalBounds().getCentre());
    h.tick();
    EXPECT_EQ (h.status().getText(), hint);
}

// The hint is found without asking the display: the editor's tick looks for
// it twenty times a second while the pointer rests on a control.
TEST (EditorStatusLine, FindingTheHintAsksTheDisplayNothing)
{
    EditorHarness h (EditorScaling::compact);
    h.open (980, 750);
    h.showOnDesktop();
    // A negative count means there is no connection to watch. Without this check the comparison at
    // the end could pass by comparing two such values.
    ASSERT_GE (frameworkDisplayRequests(), 0) << "the framework has no connection to the display";
    auto& loadSample = h.button ("LOAD SAMPLE");
    h.mouse.moveTo (loadSample, loadSample.getLocalBounds().getCentre());

    // Taken after the pointer has moved, so that requests made by showing the window or moving the
    // mouse are not counted.
    const auto before = frameworkDisplayRequests();

    // Calls the search directly, without the rest of a tick, as often as a second of ticks would.
    // Comparing the text shows that each search really reached the button and did not give up
    // early.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (Kelmora::StatusHints::underMouse (*h.editor), "Load a WAV, AIFF or FLAC source sample.");

    EXPECT_EQ (frameworkDisplayRequests(), before);
}

// Follows the tooltip window through its life: made on demand, kept when help is turned off, and
// made afresh for the next editor.
TEST (EditorHelpTooltips, HelpModeShowsEveryTooltipAndTheHelpButtonAlwaysItsOwn)
{
    EditorHarness h;
    auto& editor = h.open();
    auto& help = h.button ("Help");
    auto& loadSample = h.button ("LOAD SAMPLE");

    // No tooltip window until help is first clicked or the settings change.
    EXPECT_EQ (editor.getHelpTooltipWindow(), nullptr);

    h.showOnDesktop();
    h.mouse.clickCentre (help);
    auto* tips = editor.getHelpTooltipWindow();
    ASSERT_NE (tips, nullptr);
    EXPECT_TRUE (help.getToggleState());
    EXPECT_EQ (tips->getDelayMilliseconds(), 650);

    // Help mode on: every control's full tooltip.
    EXPECT_EQ (tips->getTipFor (loadSample), "Load a WAV, AIFF or FLAC source sample.");
    // Only the beginning is compared, as the knob's full tooltip goes on after it. The period
    // after "COARSE" shows that this is the tooltip itself and not the shortened hint.
    EXPECT_TRUE (tips->getTipFor (findKnob (editor, "COARSE")->slider).startsWith ("COARSE. Transposes the layer in semitone steps."));

    // Help mode off: only the Help button's own; the window stays.
    h.mouse.clickCentre (help);
    EXPECT_FALSE (help.getToggleState());
    // The same window as before, not a new one: turning help off changes the tips it gives, not
    // whether it exists.
    EXPECT_EQ (editor.getHelpTooltipWindow(), tips);
    EXPECT_EQ (tips->getTipFor (loadSample), "");
    EXPECT_EQ (tips->getTipFor (help), helpTooltip);

    // A settings change makes the window too, in a new editor.
    h.closeEditor();
    // The references taken above belong to the editor just closed, so from here on the parts are
    // looked up again.
    auto& second = h.open();
    EXPECT_EQ (second.getHelpTooltipWindow(), nullptr);
    // Which setting changes does not matter here. The window is expected as soon as the call
    // returns, with neither a tick nor the message loop in between, and help mode stays off.
    h.processor->getTheme().setCollectSamples (true);
    EXPECT_NE (second.getHelpTooltipWindow(), nullptr);
    EXPECT_FALSE (h.button ("Help").getToggleState());
}

TEST (EditorHelpTooltips, ATipOpensBesideItsControlAtEveryScale)
{
    struct Case
    {
        int mode, width, height;
    };

    // Kept across the cases: the first one, at 980 wide, sets it and the others are measured
    // against it, so that case has to stay first.
    float heightAtOne = 0.0f;

    for (const Case c : { Case { EditorScaling::compact, 980, 750 }, Case { EditorScaling::compact, 1960, 1500 },
                          Case { EditorScaling::relaxed, 1600, 1175 }, Case { EditorScaling::classic, 1500, 900 } })
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.width));
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        h.showOnDesktop();
        // The click is what makes the tooltip window; until then there is none to ask for.
        h.mouse.clickCentre (h.button ("Help"));
        auto* tips = editor.getHelpTooltipWindow();
        ASSERT_NE (tips, nullptr);

        const float scale = editor.getScaling().scale;
        EXPECT_FLOAT_EQ (tips->getContentScale(), scale);

        // Controls in every corner of the window, the right and bottom ones included.
        for (juce::Component* control : { (juce::Component*) &h.button ("LOAD SAMPLE"), (juce::Component*) &h.button ("Help"),
                                          (juce::Component*) &findKnob (editor, "MASTER")->slider,
                                          (juce::Component*) &findKnob (editor, "COARSE")->slider,
                                          (juce::Component*) &h.limiter() })
        {
            const auto point = control->getScreenBounds().getCentre();
            // Shown directly, without waiting for the delay or moving the mouse. The text is the
            // same for every control, so the tip's height can differ only with the scale.
            tips->displayTip (point, "RELOOP. Controls the loop-boundary crossfade length. 0 keeps the 5 ms default.");
            ASSERT_TRUE (tips->isVisible());

            const auto tip = tips->getScreenBounds();
            EXPECT_TRUE (editor.getScreenBounds().contains (tip)) << tip.toString();

            // Beside the point: no farther from it than the offsets the tip keeps, at this scale.
            const auto nearest = tip.getConstrainedPoint (point);
            EXPECT_LE (nearest.getDistanceFrom (point), juce::roundToInt (30.0f * scale)) << tip.toString() << " " << point.toString();

            // Text at the size of the text around it.
            if (c.width == 980)
            {
                heightAtOne = (float) tip.getHeight();
            }
            else if (heightAtOne > 0.0f)
            {
                // The allowance grows with the scale too, leaving room for rounding: a tip 40 high
                // at scale 1 may be 74 to 86 high at scale 2.
                EXPECT_NEAR ((float) tip.getHeight(), heightAtOne * scale, 3.0f * scale);
            }

            // Hidden again, so that the visibility check for the next control cannot be met by
            // this tip.
            tips->hideTip();
        }
    }
}
