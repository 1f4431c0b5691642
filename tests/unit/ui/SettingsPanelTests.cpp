// The settings panel and the overlays host: the panel's card, tabs and pages,
// opening and closing it in the real editor, and how the layers stack over
// the window's content and the preset browser.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "midi/MidiPageHost.h"
#include "support/MidiEditorRig.h"
#include "support/MidiMapTestSupport.h"
#include "ui/settings/SettingsHosts.h"

using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;
using Kelmora::EditorScaling;
using Kelmora::SettingsPanel;

namespace
{
/** A panel on its own with all its pages: MIDI, UI, UPDATES and ABOUT. */
struct FullPanel
{
    FullPanel()
    {
        SettingsPanel::Context context;
        context.productName = "Kelmora";
        context.midiHost = Kelmora::midiSettingsPageHost (processor.getMidiManager());
        context.updatesHost = Kelmora::updatesPageHost (processor.getUpdateService());
        context.onHelp = [this] { ++helpPresses; };
        panel = std::make_unique<SettingsPanel> (std::move (context));
    }

    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    std::unique_ptr<SettingsPanel> panel;
    int helpPresses = 0;
};

/** The panel's children from left to right along the tab row. */
juce::StringArray tabRowOrder (SettingsPanel& panel)
{
    std::vector<juce::TextButton*> buttons;

    for (auto* child : panel.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getY() > 60 && b->getY() < 110)
            buttons.push_back (b);

    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });

    juce::StringArray names;
    for (auto* b : buttons)
        names.add (b->getButtonText());

    return names;
}
} // namespace

//==============================================================================
TEST (SettingsPanel, TabsShareTheInnerWidthWithHelpBeforeAbout)
{
    struct Case
    {
        int innerWidth;
        int tabWidth;
    };

    for (const auto c : { Case { 1000, 150 }, Case { 600, 120 }, Case { 402, 80 } })
    {
        SCOPED_TRACE (c.innerWidth);
        FullPanel p;
        auto& panel = *p.panel;
        panel.setBounds (0, 0, c.innerWidth + 24 + 44, 700);

        EXPECT_EQ (tabRowOrder (panel), juce::StringArray ({ "MIDI", "UI", "UPDATES", "HELP", "ABOUT" }));

        // Each slot is the tab width, the button inset by 3 and 4.
        const int left = 22 + 12;
        const auto slot = [&] (int i) { return juce::Rectangle<int> (left + i * c.tabWidth, 18 + 8 + 38, c.tabWidth, 38).reduced (3, 4); };
        EXPECT_EQ (panel.getTab ("MIDI")->getBounds(), slot (0));
        EXPECT_EQ (panel.getTab ("UPDATES")->getBounds(), slot (2));
        EXPECT_EQ (panel.getHelpButton().getBounds(), slot (3));
        EXPECT_EQ (panel.getTab ("ABOUT")->getBounds(), slot (4));
        EXPECT_EQ (panel.getTab ("ABOUT")->getRight() + 3, left + 5 * c.tabWidth);

        // CLOSE at the right of the top row, the pages below the tabs and a gap of 8.
        EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (left + c.innerWidth - 86, 26, 86, 38).reduced (2, 4));
        EXPECT_EQ (panel.getPage ("UI")->getBounds(), juce::Rectangle<int> (left, 110, c.innerWidth, 700 - 18 - 8 - 110));
    }

    // Without a MIDI map or an update service: UI, HELP and ABOUT.
    SettingsPanel::Context context;
    context.productName = "Kelmora";
    SettingsPanel bare (std::move (context));
    bare.setBounds (0, 0, 1280, 940);
    EXPECT_EQ (tabRowOrder (bare), juce::StringArray ({ "UI", "HELP", "ABOUT" }));
    EXPECT_EQ (bare.getHelpButton().getX(), bare.getTab ("UI")->getRight() + 6);
}

TEST (SettingsPanel, PagesTitleHelpAndNotices)
{
    FullPanel p;
    auto& panel = *p.panel;
    panel.setBounds (0, 0, 1280, 940);

    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getTitleLabel().getText(), "KELMORA SETTINGS");
    EXPECT_EQ (panel.getHelpButton().getTooltip(),
               "HELP opens the Kelmora user manual inside the plug-in window (or in your web browser if the in-plugin viewer is unavailable).");

    // The first page shows; a tab shows its page and is the only one on.
    EXPECT_EQ (panel.getCurrentPageName(), "MIDI");
    panel.getTab ("UPDATES")->triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the click is posted
    EXPECT_EQ (panel.getCurrentPageName(), "UPDATES");

    for (const auto& name : panel.getPageNames())
    {
        EXPECT_EQ (panel.getPage (name)->isVisible(), name == "UPDATES") << name;
        EXPECT_EQ (panel.getTab (name)->getToggleState(), name == "UPDATES") << name;
    }

    // HELP calls the host and leaves the page alone.
    panel.getHelpButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (p.helpPresses, 1);
    EXPECT_EQ (panel.getCurrentPageName(), "UPDATES");

    // open: an empty or unknown name keeps the page shown last.
    panel.close();
    panel.open ({});
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getCurrentPageName(), "UPDATES");
    panel.open ("NO SUCH PAGE");
    EXPECT_EQ (panel.getCurrentPageName(), "UPDATES");
    panel.open ("MIDI");
    EXPECT_EQ (panel.getCurrentPageName(), "MIDI");

    // Notices reach the MIDI page's status line; without a MIDI page they are dropped.
    panel.midiNotice ("MIDI LEARNED: Cutoff = CC 74 (ch 1)");
    EXPECT_EQ (panel.getMidiPage()->getStatusText(), "MIDI LEARNED: Cutoff = CC 74 (ch 1)");

    SettingsPanel::Context bare;
    bare.productName = "Kelmora";
    SettingsPanel withoutMidi (std::move (bare));
    EXPECT_EQ (withoutMidi.getMidiPage(), nullptr);
    EXPECT_EQ (withoutMidi.getPageNames(), juce::StringArray ({ "UI", "ABOUT" }));
    withoutMidi.midiNotice ("dropped");
    withoutMidi.open ({});
    EXPECT_EQ (withoutMidi.getCurrentPageName(), "UI");
}

//==============================================================================
TEST (SettingsPanelInEditor, OpensFromTheSettingsButtonAndClosesOnTheMargin)
{
    MidiEditorRig rig;
    auto& panel = rig.panel();

    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (rig.overlays().anyLayerOpen());

    rig.openSettings();
    ASSERT_TRUE (panel.isVisible());
    EXPECT_TRUE (rig.overlays().anyLayerOpen());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1280, 940));
    EXPECT_EQ (panel.cardBounds(), juce::Rectangle<int> (22, 18, 1236, 904));
    EXPECT_EQ (rig.page().getBounds(), juce::Rectangle<int> (34, 110, 1212, 804));

    // A press on the card's own background keeps it open, one on the margin closes it.
    rig.harness.mouse.click (panel, { 27, 22 });
    EXPECT_TRUE (panel.isVisible());
    rig.harness.mouse.click (panel, { 10, 400 });
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (rig.overlays().anyLayerOpen());

    // CLOSE closes it too.
    rig.openSettings();
    rig.click (panel.getCloseButton());
    EXPECT_FALSE (panel.isVisible());

    // A notice of the learn overlay alone is no open layer.
    rig.rightClick (rig.knob ("PAN").slider);
    EXPECT_TRUE (rig.noticeShowing());
    EXPECT_FALSE (rig.overlays().anyLayerOpen());
}

TEST (SettingsPanelInEditor, AttachingTwiceAddsTheLayersOnce)
{
    MidiEditorRig rig;
    const int children = rig.editor().getNumChildComponents();

    rig.overlays().attach();
    EXPECT_EQ (rig.editor().getNumChildComponents(), children);

    int panels = 0, viewers = 0, controllers = 0;

    for (auto* child : rig.editor().getChildren())
    {
        panels += dynamic_cast<SettingsPanel*> (child) != nullptr ? 1 : 0;
        viewers += dynamic_cast<Kelmora::ManualViewer*> (child) != nullptr ? 1 : 0;
        controllers += dynamic_cast<KelmoraMidi::LearnController*> (child) != nullptr ? 1 : 0;
    }

    EXPECT_EQ (panels, 1);
    EXPECT_EQ (viewers, 1);
    EXPECT_EQ (controllers, 1);

    // Before attach the host only remembers the area, which attach then uses.
    juce::Component host;
    host.setSize (500, 400);
    Kelmora::EditorOverlays::Setup setup;
    setup.productName = "Kelmora";
    setup.learnHost = KelmoraMidi::learnControllerHost (rig.map());
    setup.midiPageHost = Kelmora::midiSettingsPageHost (rig.map());
    Kelmora::EditorOverlays unattached (host, setup);
    unattached.layout ({ 0, 0, 300, 200 });
    EXPECT_EQ (host.getNumChildComponents(), 0);
    unattached.attach();
    EXPECT_EQ (host.getNumChildComponents(), 3);
    EXPECT_EQ (unattached.getSettingsPanel().getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_FALSE (unattached.getSettingsPanel().isVisible());
    EXPECT_TRUE (unattached.getLearnController()->isVisible());
    bool clicks = true, childClicks = true;
    unattached.getLearnController()->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

TEST (SettingsPanelInEditor, ThePanelStaysAboveAnOpenPresetBrowserAndTheNoticeAboveBoth)
{
    MidiEditorRig rig;
    auto& editor = rig.editor();
    const auto& children = editor.getChildren();

    rig.click (rig.harness.button ("LOAD"));
    auto* browser = editor.getPresetBrowser();
    ASSERT_TRUE (browser->isVisible());

    rig.overlays().showSettings ({});
    const auto stacked = [&]
    {
        return children.indexOf (&rig.panel()) > children.indexOf (browser)
            && children.indexOf (&rig.learn()) > children.indexOf (&rig.panel());
    };

    EXPECT_TRUE (stacked());

    for (const auto size : { juce::Point<int> (1600, 1175), juce::Point<int> (1280, 940) })
    {
        editor.setSize (size.x, size.y);
        editor.resized();
        EXPECT_TRUE (stacked());
    }

    // The learn overlay shows its notice above both.
    rig.learn().showNotice ("MIDI LEARN: move a controller for Layer Pan", &rig.knob ("PAN"));
    EXPECT_TRUE (stacked());
    for (int i = children.indexOf (&rig.learn()) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop());

    browser->cancel();
}

TEST (SettingsPanelInEditor, AtTwiceTheCompactSizeThePanelIsDrawnAtScaleTwo)
{
    MidiEditorRig rig (EditorScaling::compact, 1960, 1500);
    rig.openSettings();
    auto& panel = rig.panel();
    ASSERT_TRUE (panel.isVisible());

    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 980, 750));
    EXPECT_TRUE (panel.getTransform() == juce::AffineTransform::scale (2.0f));

    // The rule under the tabs lies at logical y 106, real y 212.
    const Rendering image { rig.editor().createComponentSnapshot (rig.editor().getLocalBounds()), 1.0f };
    keepForInspection (image, "settings-compact-1960x1500");
    const auto line = KelmTheme::themed (juce::Colour (0xff365d8f), -1);
    const auto isLine = [line] (juce::Colour c) { return channelDistance (c, line) < 60 && c.getBrightness() > 0.3f; };

    EXPECT_GT (countPixels (image, juce::Rectangle<float> (100.0f, 211.0f, 1700.0f, 3.0f), 4.0f, isLine), 200);
    EXPECT_EQ (countPixels (image, juce::Rectangle<float> (100.0f, 105.0f, 1700.0f, 3.0f), 4.0f, isLine), 0);
}

TEST (SettingsPanelInEditor, AKnobLearnCompletedWhileThePanelShowsReachesTheMidiPage)
{
    MidiEditorRig rig;
    rig.rightClick (rig.knob ("PAN").slider);
    rig.openSettings();
    ASSERT_TRUE (rig.page().isShowing());
    EXPECT_EQ (rig.page().getStatusText(), "MIDI LEARN: move a controller for Layer Pan");

    rig.controller (2, 10, 64);
    rig.learn().timerCallback();

    EXPECT_EQ (rig.page().getStatusText(), "MIDI LEARNED: Layer Pan = CC 10 (ch 2)");
    EXPECT_EQ (rig.map().model().ccForParameter (ParamIDs::layer1::output::pan), 10);
}

//==============================================================================
// The panel on the MIDI page and a learn notice over the knobs, rendered in
// every scaling mode (set KELMORA_TEST_IMAGES to keep the images).
TEST (SettingsPanelInEditor, RendersInEveryScalingMode)
{
    struct Case
    {
        const char* name;
        int mode;
        int width, height;
    };

    const Case cases[] = {
        { "compact-980x750", EditorScaling::compact, 980, 750 },
        { "compact-1960x1500", EditorScaling::compact, 1960, 1500 },
        { "relaxed-1280x940", EditorScaling::relaxed, 1280, 940 },
        { "classic-980x750", EditorScaling::classic, 980, 750 },
        { "classic-1600x1000", EditorScaling::classic, 1600, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiEditorRig rig (c.mode, c.width, c.height);
        auto& map = rig.map();
        const auto slot = [&map] (int controller, int channel, const char* id, bool invert = false)
        {
            return makeSlot (controller, channel, map.model().targetIndexForId (id), invert);
        };

        map.model().setSlot (0, slot (74, 1, ParamIDs::layer1::filter::cutoff));
        map.model().setSlot (1, slot (128, 0, ParamIDs::layer1::output::pan, true));
        map.model().setSlot (2, slot (-1, 0, ParamIDs::lfoRate[0]));
        map.model().setSlot (3, slot (21, 16, ParamIDs::layer1::sample::loop));

        // A learn notice over the knob row, the MASTER knob at the right edge learning.
        rig.rightClick (rig.knob ("MASTER").slider);
        const float scale = rig.editor().getScaling().scale;
        const Rendering learning { rig.editor().createComponentSnapshot (rig.editor().getLocalBounds()), 1.0f };
        keepForInspection (learning, juce::String ("learn-notice-") + c.name);

        const auto notice = rig.learn().getNoticeLabel().getBounds();
        EXPECT_TRUE (rig.learn().getLocalBounds().reduced (3).contains (notice));
        EXPECT_TRUE (anyPixel (learning, notice.toFloat().reduced (2.0f) * scale, 1.0f,
                               [] (juce::Colour px) { return px.getBrightness() > 0.9f && px.getSaturation() < 0.2f; }));

        // The panel on the MIDI page, a slot armed from its row.
        rig.openSettings();
        rig.page().getRow (2).learnButton.triggerClick();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        ASSERT_EQ (rig.map().learn().armedSlot(), 2);
        rig.page().setStatus ("Slot 3: move a MIDI controller...");
        const Rendering panel { rig.editor().createComponentSnapshot (rig.editor().getLocalBounds()), 1.0f };
        keepForInspection (panel, juce::String ("settings-midi-") + c.name);

        // The status line's cyan text is drawn inside the card.
        const auto status = rig.editor().getLocalArea (&rig.page(), rig.page().getLocalBounds().removeFromBottom (40)).toFloat();
        EXPECT_TRUE (anyPixel (panel, status, 1.0f, [] (juce::Colour px) { return hueDistance (px, juce::Colour (0xff65eaff)) < 0.05f && px.getBrightness() > 0.6f; }));

        rig.map().learn().cancel();
    }
}
