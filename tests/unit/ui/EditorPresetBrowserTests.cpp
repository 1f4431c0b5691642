// The preset browser inside the real editor window: LOAD and SAVE open it
// over the window's logical area in every scaling mode, it lies above all of
// the window's content while open, takes the window's keys, and keeps an
// audition when the window closes. Renders at the COMPACT reference size and
// at twice that (set KELMORA_TEST_IMAGES to keep them).

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/ContentTestFolders.h"
#include "support/EditorTestSupport.h"
#include "support/RawFileNames.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using Kelmora::EditorScaling;
using Kelmora::PresetBrowser;

namespace
{
struct BrowserInEditor
{
    explicit BrowserInEditor (int scalingMode, int width, int height) : h (scalingMode)
    {
        h.processor->getParameterState().getParameter (ParamIDs::layer1::output::gain)->setValueNotifyingHost (0.2f);
        alpha = h.processor->getDocument().presets().getUserDirectory().getChildFile ("Pads/Alpha.kmpreset");
        EXPECT_TRUE (h.processor->getDocument().presets().save (alpha));
        h.processor->getDocument().presets().loadInit (false, false);

        editor = &h.open (width, height);
        h.showOnDesktop();
    }

    PresetBrowser& browser() { return *editor->getPresetBrowser(); }
    bool covered() { return (bool) editor->getProperties()[Kelmora::OverlayGate::property()]; }

    ScopedContentFolders content;
    EditorHarness h;
    KelmoraAudioProcessorEditor* editor = nullptr;
    juce::File alpha;
};

juce::KeyPress keyCode (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }
} // namespace

TEST (EditorPresetBrowser, LoadAndSaveOpenItOverTheLogicalAreaInEveryScalingMode)
{
    struct Case { int mode, width, height; juce::Rectangle<int> logical; float scale; };
    const Case cases[] = {
        { EditorScaling::compact, 1960, 1500, { 0, 0, 980, 750 }, 2.0f },
        { EditorScaling::relaxed, 1280, 940, { 0, 0, 1280, 940 }, 1.0f },
        { EditorScaling::classic, 1200, 1080, { 0, 0, 1200, 1080 }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        BrowserInEditor r (c.mode, c.width, c.height);
        auto& browser = r.browser();
        EXPECT_FALSE (browser.isVisible());
        EXPECT_FALSE (r.covered());

        r.h.mouse.clickCentre (r.h.button ("LOAD"));
        EXPECT_EQ (browser.getMode(), PresetBrowser::Mode::load);
        EXPECT_TRUE (browser.isVisible());
        EXPECT_EQ (browser.getBounds(), c.logical);
        EXPECT_EQ (browser.getTransform(), juce::AffineTransform::scale (c.scale));
        EXPECT_TRUE (r.covered());

        // A click on a row auditions it in the processor.
        auto& list = *dynamic_cast<juce::ListBox*> (browser.findChildWithID ("list"));
        int row = 0;
        while (row < (int) browser.getRows().size() && browser.getRows()[(size_t) row].name != "Alpha")
            ++row;
        ASSERT_LT (row, (int) browser.getRows().size());
        list.scrollToEnsureRowIsOnscreen (row);
        r.h.mouse.click (list, list.getRowPosition (row, true).getCentre());
        EXPECT_EQ (r.h.processor->getDocument().presets().getCurrentFile(), r.alpha);

        r.h.mouse.clickCentre (*browser.findChildWithID ("cancel"));
        EXPECT_FALSE (browser.isVisible());
        EXPECT_FALSE (r.covered());
        EXPECT_EQ (r.h.processor->getDocument().presets().getCurrentName(), "Init");

        r.h.mouse.clickCentre (r.h.button ("SAVE"));
        EXPECT_EQ (browser.getMode(), PresetBrowser::Mode::save);
        EXPECT_EQ (browser.getBounds(), c.logical);
        EXPECT_TRUE (r.covered());
        r.h.mouse.click (browser, { 4, 4 });
        EXPECT_EQ (browser.getMode(), PresetBrowser::Mode::hidden);
    }
}

// The open browser lies above every part of the window, the workspace toggle
// that each layout brings forward included; the window's later layouts keep
// it there.
TEST (EditorPresetBrowser, OpenBrowserStaysAboveTheWindowsContentThroughLayouts)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    auto& editor = *r.editor;

    auto* toggle = findComponent<juce::TextButton> (editor, [] (juce::TextButton& b) { return b.getName().contains ("Modulation workspace"); });
    ASSERT_NE (toggle, nullptr);

    r.h.mouse.clickCentre (r.h.button ("LOAD"));
    toggle->setVisible (true);
    editor.setSize (1960, 1500);
    editor.resized();

    // Only the window's own always-on-top helpers (its corner resizer) and the
    // learn overlay, which takes no mouse input, lie above it.
    const auto& children = editor.getChildren();
    for (int i = children.indexOf (&r.browser()) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop() || dynamic_cast<KelmoraMidi::LearnController*> (children[i]) != nullptr)
            << typeid (*children[i]).name();
    EXPECT_GT (children.indexOf (&r.browser()), children.indexOf (toggle));

    // What the mouse finds over the toggle and over the LOAD button is the browser.
    for (auto* part : { static_cast<juce::Component*> (toggle), static_cast<juce::Component*> (&r.h.button ("LOAD")) })
    {
        const auto centre = editor.getLocalPoint (part, part->getLocalBounds().getCentre());
        auto* hit = editor.getComponentAt (centre);
        EXPECT_TRUE (hit == &r.browser() || r.browser().isParentOf (hit));
    }

    r.browser().cancel();
}

TEST (EditorPresetBrowser, TheWindowsKeysStayWithTheOpenBrowser)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    r.h.mouse.clickCentre (r.h.button ("LOAD"));
    juce::Component::unfocusAllComponents();

    auto* peer = r.editor->getPeer();
    ASSERT_NE (peer, nullptr);

    for (const auto& press : { keyCode ('z', juce::ModifierKeys::commandModifier), juce::KeyPress ('a', 0, 'a'), keyCode (juce::KeyPress::F1Key) })
        EXPECT_TRUE (peer->handleKeyPress (press)) << press.getTextDescription();

    EXPECT_TRUE (peer->handleKeyPress (keyCode (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (r.browser().isVisible());
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('a', 0, 'a'))) << "closed, the keys go on to the host";
}

// While the browser is open the status line keeps the window's status: the
// browser's own parts, tooltips and all, give no hints there. The disco
// message still takes the line.
TEST (EditorPresetBrowser, NoHintReplacesTheStatusWhileTheBrowserIsOpen)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    r.h.processor->getDocument().setStatusMessage ("Ready.");

    auto& loadSample = r.h.button ("LOAD SAMPLE");
    r.h.mouse.moveTo (loadSample, loadSample.getLocalBounds().getCentre());
    r.h.tick();
    ASSERT_EQ (r.h.status().getText(), "Load a WAV, AIFF or FLAC source sample.") << "a hint while the browser is closed";

    r.h.mouse.clickCentre (r.h.button ("LOAD"));
    ASSERT_EQ (r.browser().getMode(), PresetBrowser::Mode::load);

    for (const char* part : { "refresh", "openFolder", "folderFilter", "audition" })
    {
        SCOPED_TRACE (part);
        auto& target = *r.browser().findChildWithID (part);
        ASSERT_NE (dynamic_cast<juce::TooltipClient*> (&target)->getTooltip(), "");
        r.h.mouse.moveTo (target, target.getLocalBounds().getCentre());
        r.h.tick();
        EXPECT_TRUE (r.h.status().getText().startsWith ("Ready.   |   ")) << r.h.status().getText();
        EXPECT_EQ (r.h.statusColour(), juce::Colour (0xff91a9ca));
    }

    // The disco message still shows.
    auto& clear = dynamic_cast<Kelmora::DualClickTextButton&> (r.h.button ("CLEAR"));
    clear.onRightClick();
    r.h.tick();
    EXPECT_EQ (r.h.status().getText(), "ZIVAD AROREZ IS IN THE HOUSE  (right-click CLEAR to send it home)");
    EXPECT_EQ (r.h.statusColour(), juce::Colour (0xffff55db));
    r.h.processor->getDisco().enabled = false;
    r.h.tick();

    r.browser().cancel();
}

// Return on a preset file the plug-in refuses (named outside UTF-8) leaves
// the browser open, and the window's status line on the refusal: not the
// hint of the browser's control the pointer rests on, which the line would
// show once the browser had closed.
TEST (EditorPresetBrowser, ReturnOnARefusedPresetLeavesTheStatusLineOnTheRefusal)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    ScopedRawRemoval removal; // goes before the content folders do
    const auto user = r.h.processor->getDocument().presets().getUserDirectory();
    removal.add (fileNamedInBytes (user, "caf\xe9.kmpreset", [&] (const juce::File& f) { EXPECT_TRUE (r.alpha.copyFileTo (f)); }));

    r.h.mouse.clickCentre (r.h.button ("LOAD"));
    auto& browser = r.browser();
    auto& list = *dynamic_cast<juce::ListBox*> (browser.findChildWithID ("list"));
    int row = 0;
    while (row < (int) browser.getRows().size() && browser.getRows()[(size_t) row].name != juce::String::fromUTF8 ("caf\xc3\xa9"))
        ++row;
    ASSERT_LT (row, (int) browser.getRows().size());
    list.scrollToEnsureRowIsOnscreen (row);
    r.h.mouse.click (list, list.getRowPosition (row, true).getCentre());

    auto& toggle = *browser.findChildWithID ("audition");
    r.h.mouse.moveTo (toggle, toggle.getLocalBounds().getCentre());

    auto* peer = r.editor->getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        if (! list.hasKeyboardFocus (false))
        {
            peer->grabFocus();
            list.grabKeyboardFocus();
        }
        return list.hasKeyboardFocus (false);
    }, 60000));
    EXPECT_TRUE (peer->handleKeyPress (keyCode (juce::KeyPress::returnKey)));
    r.h.tick();

    EXPECT_EQ (browser.getMode(), PresetBrowser::Mode::load);
    EXPECT_TRUE (r.covered());
    EXPECT_TRUE (r.h.status().getText().startsWith ("Preset load failed: The preset file cannot be used: \"")) << r.h.status().getText();
    EXPECT_EQ (r.h.statusColour(), juce::Colour (0xff91a9ca));
    EXPECT_EQ (r.h.processor->getDocument().presets().getCurrentName(), "Init");

    browser.cancel();
}

// Once the browser has closed, the control of it the pointer rested on is
// hidden: its hint does not show, the status does.
TEST (EditorPresetBrowser, AfterItClosesNoHintOfItsHiddenControlsShows)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    r.h.processor->getDocument().setStatusMessage ("Ready.");

    for (const char* way : { "Esc", "CANCEL" })
    {
        SCOPED_TRACE (way);
        r.h.mouse.clickCentre (r.h.button ("LOAD"));
        auto& toggle = *r.browser().findChildWithID ("audition");
        r.h.mouse.moveTo (toggle, toggle.getLocalBounds().getCentre());
        r.h.tick();

        if (juce::String (way) == "Esc")
            r.browser().keyPressed (keyCode (juce::KeyPress::escapeKey));
        else
            r.browser().cancel();

        ASSERT_EQ (r.browser().getMode(), PresetBrowser::Mode::hidden);
        r.h.tick();
        EXPECT_TRUE (r.h.status().getText().startsWith ("Ready.   |   ")) << r.h.status().getText();
        EXPECT_EQ (r.h.statusColour(), juce::Colour (0xff91a9ca));
    }
}

TEST (EditorPresetBrowser, ClosingTheWindowKeepsTheAuditionedPreset)
{
    BrowserInEditor r (EditorScaling::compact, 980, 750);
    r.h.mouse.clickCentre (r.h.button ("LOAD"));

    auto& browser = r.browser();
    for (size_t i = 0; i < browser.getRows().size(); ++i)
        if (browser.getRows()[i].name == "Alpha")
            browser.auditionRow ((int) i);

    ASSERT_TRUE (r.h.processor->getDocument().presets().isAuditioning());
    r.h.closeEditor();

    EXPECT_FALSE (r.h.processor->getDocument().presets().isAuditioning());
    EXPECT_EQ (r.h.processor->getDocument().presets().getCurrentFile(), r.alpha);
    EXPECT_FALSE (r.h.processor->getPreviewNote().isRequested());
}

TEST (EditorPresetBrowser, RendersAtTheCompactReferenceSizeAndAtTwiceIt)
{
    for (const int width : { 980, 1960 })
    {
        BrowserInEditor r (EditorScaling::compact, width, width * 750 / 980);
        const float scale = (float) width / 980.0f;

        r.h.mouse.clickCentre (r.h.button ("LOAD"));
        auto& browser = r.browser();
        for (size_t i = 0; i < browser.getRows().size(); ++i)
            if (browser.getRows()[i].name == "Alpha")
                browser.auditionRow ((int) i);

        // Rendered at the window's real size: the card's outline lies where
        // the logical layout puts it, scaled.
        auto image = render (*r.editor, 1.0f);
        keepForInspection (image, "editor-preset-browser-load-" + juce::String (width));
        const auto card = browser.getCardArea();
        EXPECT_LT (hueDistance (image.at ((card.getX() + 0.75f) * scale, (float) card.getCentreY() * scale), juce::Colour (0xff57d8ff)), 0.03f);
        EXPECT_LT (channelDistance (image.at ((card.getX() + 8.0f) * scale, (float) card.getCentreY() * scale), juce::Colour (0xff0e142c)), 4);

        browser.cancel();
        r.h.mouse.clickCentre (r.h.button ("SAVE"));
        image = render (*r.editor, 1.0f);
        keepForInspection (image, "editor-preset-browser-save-" + juce::String (width));
        EXPECT_LT (channelDistance (image.at ((browser.getCardArea().getX() + 8.0f) * scale, 400.0f * scale), juce::Colour (0xff0e142c)), 4);
        browser.close();
    }
}
