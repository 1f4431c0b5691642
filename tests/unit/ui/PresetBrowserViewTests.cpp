// The preset browser as it is laid out and painted: the card and its rows at
// the window's COMPACT reference size and elsewhere, the rows' stripes, tags,
// dot and folder prefix, the dimmed overlay through the theme, the layering
// among the window's children, and renders at scale 1 and 2 (set
// KELMORA_TEST_IMAGES to a folder to keep them).

#include <gtest/gtest.h>

#include "support/PresetBrowserRig.h"
#include "support/RenderProbe.h"

#include <map>

using namespace KelmoraTest;
using Kelmora::PresetBrowser;
using Mode = PresetBrowser::Mode;

namespace
{
using Rect = juce::Rectangle<int>;

// The order matters: RendersForInspection picks its failing file as presets[9], "Broken Radio", so
// an entry inserted or moved above that one means changing the index there too. The list mixes
// top-level and nested folders, both flags on their own and neither, and one name long enough to
// strain a row.
std::vector<Kelmora::PresetEntry> showcasePresets()
{
    return { entry ("Glass Bells", "", true, false),
             entry ("Warm Pad", "Pads", true, false),
             entry ("Slow Bloom", "Pads", true, false),
             entry ("Deep Drone", "Pads/Dark", true, false),
             entry ("Frozen Choir", "Textures/Vocal", true, false),
             entry ("Soft Keys", "Keys", true, false),
             entry ("Granular Rain", "Textures", true, false),
             entry ("Spectral Smear Lead With A Very Long Name That Keeps Going", "Leads", true, false),
             entry ("Tape Choir", "Vintage", false, true),
             entry ("Broken Radio", "Vintage/Lo-Fi", false, true),
             entry ("Night Pad", "Pads2", false, false),
             entry ("Sketch", "", false, false),
             entry ("Field Recording 3", "Ideas/2024/Walks", false, false) };
}

/** The leftmost and rightmost columns of a row rendering whose pixels pass a
    test, in logical pixels; -1 when none does. */
template <typename Test>
std::pair<int, int> columnsWhere (const Rendering& r, int width, int height, Test&& test)
{
    // Takes one sample per logical pixel, half a device pixel in from its corner: at scale 2, x =
    // 10 is read at 10.25, the centre of device column 20. A mark that covers only the second
    // device column of a logical pixel is therefore missed.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (test (r.at ((float) x + 0.5f / r.scale, (float) y + 0.5f / r.scale)))
            {
                if (first < 0)
                    first = x;
                last = x;
                // One passing pixel settles the column, so the rest of its height is skipped.
                break;
            }
    return { first, last };
}

// Sorted, so a comparison does not depend on the z-order of the children. A visible child without
// an ID adds an empty string and so makes the comparison fail as well.
juce::StringArray visibleParts (PresetBrowser& browser)
{
    juce::StringArray ids;
    for (auto* child : browser.getChildren())
        if (child->isVisible())
            ids.add (child->getComponentID());
    ids.sort (false);
    return ids;
}
} // namespace

//==============================================================================
TEST (PresetBrowserView, CardAndRowsAtTheCompactReferenceSize)
{
    RecordingHost host;
    // The host and the folder are declared before the window, so they outlive it when the test
    // ends.
    host.presets = showcasePresets();
    TemporaryFolder folder;
    host.userFolder = folder.getFolder();
    BrowserWindow w (host.make());

    w.browser->showLoad();
    // The numbers follow from the card at (80, 35, 820, 680). The inner area starts at 80 + 22 =
    // 102 and 35 + 18 = 53 and is 820 - 44 = 776 wide. The bottom row of buttons is 38 high and
    // each button is inset by 3, so they start at 715 - 18 - 38 + 3 = 662.
    const std::map<juce::String, Rect> load {
        { "title", { 102, 53, 776, 28 } },    { "hint", { 102, 81, 776, 36 } },
        { "status", { 102, 631, 776, 28 } },  { "cancel", { 777, 662, 98, 32 } },
        { "load", { 665, 662, 106, 32 } },    { "openFolder", { 105, 662, 110, 32 } },
        { "refresh", { 221, 662, 86, 32 } },  { "audition", { 321, 665, 164, 26 } },
        { "preview", { 491, 665, 134, 26 } }, { "all", { 104, 125, 76, 28 } },
        { "factory", { 184, 125, 96, 28 } },  { "packs", { 284, 125, 76, 28 } },
        { "user", { 364, 125, 76, 28 } },     { "search", { 662, 125, 214, 28 } },
        { "folderFilter", { 454, 125, 198, 28 } }, { "list", { 102, 163, 776, 466 } },
    };

    EXPECT_EQ (w.browser->getCardArea(), Rect (80, 35, 820, 680));
    for (const auto& [id, bounds] : load)
        EXPECT_EQ (w.browser->findChildWithID (id)->getBounds(), bounds) << id;

    // The loop above checks only the parts it knows. Comparing the whole set of visible IDs also
    // catches a part of the save mode that is left showing, or a listed part that has its bounds
    // but is hidden.
    juce::StringArray loadParts;
    for (const auto& [id, bounds] : load)
        loadParts.add (id);
    loadParts.sort (false);
    EXPECT_EQ (visibleParts (*w.browser), loadParts);

    EXPECT_EQ (w.list().getRowHeight(), 30);
    // Row 3 starts at 1 + 3 * 30 = 91; passing false leaves the scroll position out. The full
    // width of 774 holds while the rows fit in the 464 pixels inside the outline, which is 15
    // rows: a longer preset list would bring in a scroll bar and narrow them.
    EXPECT_EQ (w.list().getRowPosition (3, false), Rect (1, 91, 774, 30)) << "rows of 30 inside the 1-pixel outline";
    w.browser->cancel();

    w.browser->showSave();
    // The save card is 290 high and centred on the same point as the load card, so its top is at
    // 230 and its buttons are at 520 - 18 - 38 + 3 = 467. "cancel" and "load" keep their IDs,
    // sizes and horizontal places in both modes; "load" is also the button that confirms a save.
    const std::map<juce::String, Rect> save {
        { "title", { 102, 248, 776, 28 } },  { "hint", { 102, 276, 776, 36 } },
        { "status", { 102, 436, 776, 28 } }, { "cancel", { 777, 467, 98, 32 } },
        { "load", { 665, 467, 106, 32 } },   { "folderLabel", { 102, 318, 60, 32 } },
        { "saveFolder", { 162, 320, 716, 28 } }, { "name", { 102, 358, 776, 38 } },
    };

    EXPECT_EQ (w.browser->getCardArea(), Rect (80, 230, 820, 290));
    juce::StringArray saveParts;
    for (const auto& [id, bounds] : save)
    {
        EXPECT_EQ (w.browser->findChildWithID (id)->getBounds(), bounds) << id;
        saveParts.add (id);
    }
    saveParts.sort (false);
    EXPECT_EQ (visibleParts (*w.browser), saveParts);
    w.browser->close();
}

TEST (PresetBrowserView, CardSizeFollowsTheWindow)
{
    struct Case { int width, height; bool save; Rect card; };
    // The expected card is the window less 80 across and 70 down, held between 520 x 380 and 820 x
    // 680, then centred with halves rounded down. For 599 x 449 that gives 519 x 379, raised to
    // 520 x 380, at (79 / 2, 69 / 2) = (39, 34). In save mode the height is 290 in both cases, as
    // in 400 - 290 = 110, half of which is 55.
    const Case cases[] = {
        { 560, 400, false, { 20, 10, 520, 380 } },
        { 560, 400, true, { 20, 55, 520, 290 } },
        { 599, 449, false, { 39, 34, 520, 380 } },
        { 800, 600, false, { 40, 35, 720, 530 } },
        { 899, 749, false, { 40, 35, 819, 679 } },
        { 900, 450, false, { 40, 35, 820, 380 } },
        { 1280, 940, false, { 230, 130, 820, 680 } },
        { 1280, 940, true, { 230, 325, 820, 290 } },
    };

    RecordingHost host;
    host.presets = showcasePresets();
    // One browser without a window serves all the cases, so the layout has to follow each new size
    // and mode and keep nothing from the case before.
    PresetBrowser browser (host.make());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.save ? " save" : " load"));
        browser.setSize (c.width, c.height);

        if (c.save)
            browser.showSave();
        else
            browser.showLoad();

        EXPECT_EQ (browser.getCardArea(), c.card);

        // The inner area keeps 22 pixels at the sides and 18 at the top and bottom.
        EXPECT_EQ (browser.findChildWithID ("title")->getBounds(), Rect (c.card.getX() + 22, c.card.getY() + 18, c.card.getWidth() - 44, 28));
        // The button's cell is 104 x 38 in the bottom right corner of the inner area; 3 pixels off
        // each side leave 98 x 32.
        EXPECT_EQ (browser.findChildWithID ("cancel")->getBounds(),
                   Rect (c.card.getRight() - 22 - 104 + 3, c.card.getBottom() - 18 - 38 + 3, 98, 32));
        browser.close();
    }
}

//==============================================================================
TEST (PresetBrowserView, RowsShowStripesSelectionTagsDotAndFolder)
{
    RecordingHost host;
    host.presets = { entry ("Glass Bells", "", true, false),  // row 1
                     entry ("Tape Choir", "", false, true),   // row 2
                     entry ("Sketch", "", false, false),      // row 3
                     entry ("Deep Drone", "Pads/Dark", false, false) }; // row 4
    BrowserWindow w (host.make());
    w.browser->showLoad();
    w.clickRow ("Sketch");
    // The dot checks below rest on this: clicking "Sketch", row 3, must have made it the
    // auditioned preset. If not, there is no point in going on.
    ASSERT_EQ (w.browser->getAuditionedFile(), host.presets[2].file);

    constexpr int width = 776, height = 30;
    const auto tagLeft = width - 12 - 80, tagRight = width - 12;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Paints a single row into an image of its own, without the list or the card behind it, so
        // the alpha read back is what the row itself has drawn.
        auto row = [&] (int index, bool selected)
        {
            return renderWith (width, height, scale, [&] (juce::Graphics& g)
                               { w.browser->paintListBoxItem (index, g, width, height, selected); });
        };

        // Stripes on odd rows only while unselected; a selected row is a rounded purple bar.
        EXPECT_EQ (row (0, false).at (6, 3).getAlpha(), 0);
        // The point (6, 3) lies left of the dot and the text, so only the row's background can
        // show there.
        const auto stripe = row (1, false).at (6, 3);
        EXPECT_GT (stripe.getAlpha(), 4);
        EXPECT_LT (stripe.getAlpha(), 14);
        const auto selected = row (1, true);
        EXPECT_LT (channelDistance (selected.at (6, 15), juce::Colour (0xff4f3b93)), 6);
        EXPECT_EQ (selected.at (0.5f, 0.5f).getAlpha(), 0) << "the bar keeps 2 pixels clear and rounds its corners";

        // Each tag sits right-aligned in the last 80 pixels before the 12-pixel margin, in its colour.
        const std::pair<int, juce::Colour> tags[] = {
            { 0, juce::Colour (0xff57d8ff) }, { 1, juce::Colour (0xff57d8ff) },
            { 2, juce::Colour (0xffffb84d) }, { 3, juce::Colour (0xffff55db) },
        };
        for (const auto& [index, colour] : tags)
        {
            const auto image = row (index, false);
            // The whole row is searched, so ink of the tag's colour left of its column fails the
            // test too, and a missing tag fails through the -1. The alpha limit drops faint glyph
            // edges and the stripe, the saturation limit the near-grey names. The colour is copied
            // into c because a structured binding cannot be captured directly before C++20.
            const auto [first, last] = columnsWhere (image, width, height, [c = colour] (juce::Colour p)
                                                     { return p.getAlpha() > 90 && hueDistance (p, c) < 0.04f && p.getSaturation() > 0.4f; });
            EXPECT_GE (first, tagLeft) << index;
            EXPECT_LE (last, tagRight) << index;
            EXPECT_GT (last, tagRight - 6) << index << " right-aligned";
        }

        // The dot of the auditioned row, selected or not; no dot elsewhere.
        EXPECT_LT (channelDistance (row (3, false).at (15.5f, 15.0f), juce::Colour (0xffffe49b)), 12);
        EXPECT_LT (channelDistance (row (3, true).at (15.5f, 15.0f), juce::Colour (0xffffe49b)), 12);
        // Row 2 is even and so has no stripe, which is what allows an exact alpha of 0 here.
        EXPECT_EQ (row (2, false).at (15.5f, 15.0f).getAlpha(), 0);

        // Names start after the dot's column; a folder prefix comes first, dimmed.
        auto textColumns = [&] (const Rendering& image, int fromAlpha, int toAlpha)
        {
            // Stops at the tag column to keep the tag out. The saturation limit also drops the
            // dot, whose colour has a saturation of about 0.39.
            return columnsWhere (image, tagLeft, height, [=] (juce::Colour p)
                                 { return p.getSaturation() < 0.2f && p.getAlpha() >= fromAlpha && p.getAlpha() <= toAlpha; });
        };

        const auto plainName = textColumns (row (2, false), 150, 255);
        // The text area starts at 26; the 3 pixels of play allow for the blank space before the
        // first glyph's ink.
        EXPECT_GE (plainName.first, 26);
        EXPECT_LE (plainName.first, 29);

        // The prefix is drawn dimmed, and the name starts right after its width.
        const auto withFolder = row (4, false);
        // The folder "Pads/Dark" is shown with spaced slashes and one more after the last part.
        // The name is expected 2 pixels after the measured width of that text.
        const int prefixWidth = juce::roundToInt (juce::Font (12.0f).getStringWidthFloat ("Pads  /  Dark  /  ")) + 2;
        const auto prefix = textColumns (withFolder, 40, 255);
        // The limit of 170 is what tells the name from its prefix: the prefix must stay below an
        // alpha of 130, as checked below, so the first column found here cannot belong to it. The
        // search for the prefix runs up to 255 and takes in the name as well, which does no harm
        // as only its first column is used.
        const auto name = textColumns (withFolder, 170, 255);
        const int prefixAlpha = (int) largestPixel (withFolder, { 26.0f, 0.0f, (float) prefixWidth, (float) height }, 1.0f,
                                                    [] (juce::Colour p) { return p.getAlpha(); });

        EXPECT_GE (prefix.first, 26);
        EXPECT_LE (prefix.first, 29);
        EXPECT_GT (prefixAlpha, 60);
        EXPECT_LT (prefixAlpha, 130);
        EXPECT_GE (name.first, 26 + prefixWidth);
        EXPECT_LE (name.first, 26 + prefixWidth + 3);
    }

    w.browser->cancel();
}

TEST (PresetBrowserView, OverlayDimsTheWindowAndPaintsItsCardThroughTheTheme)
{
    // Declared before the theme pointer, so it is in place before that pointer can create the
    // manager and is undone only after the pointer has let go.
    ScopedFreshHome home;
    juce::SharedResourcePointer<KelmTheme::Manager> theme;
    RecordingHost host;
    host.presets = showcasePresets();
    BrowserWindow w (host.make());
    w.browser->showLoad();

    const auto stripe = KelmTheme::themed (juce::Colour (0xff2a5a8a), -1);
    // The namespace is needed: inside its own initialiser, a plain render would name this lambda.
    auto render = [&] (float scale) { return KelmoraTest::render (w.editor, scale); };

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (scale);
        // The point lies left of the card, which starts at x = 80, so it shows the window through
        // the overlay. About 26 % of the window's colour should remain: an unshifted blue of 0x8a,
        // 0.54, comes out near 0.14.
        const auto dimmed = image.at (50, 300);
        EXPECT_NEAR (dimmed.getFloatRed(), stripe.getFloatRed() * 0.26f, 0.03f);
        EXPECT_NEAR (dimmed.getFloatBlue(), stripe.getFloatBlue() * 0.26f, 0.03f);
        // Ten pixels inside the card's edge and still left of the inner area at 102, so no part
        // covers the fill.
        EXPECT_LT (channelDistance (image.at (90, 400), juce::Colour (0xff0e142c)), 3) << "card";
        EXPECT_LT (hueDistance (image.at (80.5f, 400), juce::Colour (0xff57d8ff)), 0.02f) << "outline";
        EXPECT_GT (image.at (80.5f, 400).getBrightness(), 0.6f);
    }

    // Turning the cyan family green turns the outline and, after a re-tint, the title.
    theme->setHue (0, 120.0f);
    // Comes after the hue change, as the title takes the new hue only through this call.
    KelmTheme::retint (*w.browser);
    {
        const auto image = render (1.0f);
        EXPECT_NEAR (image.at (80.5f, 400).getHue(), 120.0f / 360.0f, 0.02f);

        const auto title = w.browser->findChildWithID ("title")->getBounds().withWidth (200);
        auto inkOfHue = [] (juce::Colour hue)
        {
            return [hue] (juce::Colour p) { return p.getBrightness() > 0.6f && p.getSaturation() > 0.4f && hueDistance (p, hue) < 0.03f; };
        };
        // Green lies at hue 0.33 and the cyan at about 0.54, far more than the 0.03 allowed, so no
        // pixel counts for both. The brightness limit keeps the dark card out of the counts.
        const int green = countPixels (image, title, inkOfHue (juce::Colour::fromHSV (120.0f / 360.0f, 1, 1, 1)));
        const int cyan = countPixels (image, title, inkOfHue (juce::Colour (0xff57d8ff)));
        EXPECT_GT (green, 40);
        EXPECT_EQ (cyan, 0);
    }

    // The manager is shared by all who hold the pointer, so the hue is put back for whatever uses
    // it next. The checks above are EXPECTs, which do not end the test, so a failed one still
    // leads here.
    theme->setHue (0, KelmTheme::defaultHue (0));
    KelmTheme::retint (*w.browser);
    w.browser->cancel();
}

//==============================================================================
// The window's layers: the browser is not kept above everything. Opening
// brings it in front of the window's content; a layer the window raises
// later (the settings panel and what lies over it) stays above it.
TEST (PresetBrowserView, OpensAboveTheContentAndBelowLayersRaisedLater)
{
    RecordingHost host;
    host.presets = showcasePresets();
    BrowserWindow w (host.make());

    juce::TextButton content ("content");
    juce::Component settingsPanel;
    w.editor.addAndMakeVisible (content);
    w.editor.addAndMakeVisible (settingsPanel);
    content.setBounds (100, 100, 80, 30);
    settingsPanel.setBounds (w.editor.getLocalBounds());
    // Hidden, the panel still has its place among the children, so the browser has to pass it on
    // opening.
    settingsPanel.setVisible (false);

    // A component marked as always on top would stay above the panel even after the panel's
    // toFront.
    EXPECT_FALSE (w.browser->isAlwaysOnTop());

    w.browser->showLoad();
    // A reference to the live list, so the later checks see each new order without fetching it
    // again.
    const auto& children = w.editor.getChildren();
    EXPECT_EQ (children.getLast(), w.browser.get()) << "in front of everything when it opens";

    content.toFront (false);
    // Called with the browser still open in load mode: switching modes must raise it again, above
    // content that came forward meanwhile.
    w.browser->showSave();
    EXPECT_GT (children.indexOf (w.browser.get()), children.indexOf (&content));

    settingsPanel.setVisible (true);
    settingsPanel.toFront (false);
    EXPECT_EQ (children.getLast(), &settingsPanel);
    EXPECT_GT (children.indexOf (&settingsPanel), children.indexOf (w.browser.get()));
    // The point is inside the card as well, so the hit shows which of the two gets the mouse.
    EXPECT_EQ (w.editor.getComponentAt (500, 400), &settingsPanel);

    w.browser->close();
    w.editor.removeChildComponent (&content);
    w.editor.removeChildComponent (&settingsPanel);
}

//==============================================================================
TEST (PresetBrowserView, TextsFitTheirPlacesInBothModes)
{
    RecordingHost host;
    host.presets = showcasePresets();
    TemporaryFolder folder;
    host.userFolder = folder.getFolder();
    BrowserWindow w (host.make());
    auto& lf = w.editor.lookAndFeel;

    auto checkFits = [&]
    {
        for (auto* child : w.browser->getChildren())
        {
            if (! child->isVisible())
                continue;

            const auto id = child->getComponentID();

            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                const auto font = label->getFont();
                // Only whole lines count, and at least one. With a font 15 high, a label of 776 x
                // 36 holds 2 lines, so its text may be 776 * 2 * 0.92, about 1427 pixels long; the
                // missing 8 % is slack for lines that break early.
                const int lines = juce::jmax (1, (int) ((float) label->getHeight() / font.getHeight()));
                EXPECT_LE (font.getStringWidthFloat (label->getText()), (float) (label->getWidth() * lines) * 0.92f) << id;
            }
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            {
                // The stock toggle: a tick box of 1.1 font heights, 10 pixels, then the text.
                const float fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
                const float room = (float) toggle->getWidth() - (float) juce::roundToInt (fontSize * 1.1f) - 10.0f - 2.0f;
                EXPECT_LE (juce::Font (fontSize).getStringWidthFloat (toggle->getButtonText()), room) << id;
            }
            else if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                // The stock button text: indented from the rounded ends, fitted
                // on one line, squeezed a little at most.
                const auto font = lf.getTextButtonFont (*button, button->getHeight());
                const int height = button->getHeight(), width = button->getWidth();
                const int yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
                // For a button of 98 x 32 the second term is 2 + 32 / 2 / 2 = 10, so at least 78
                // pixels are left for the text.
                const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (width, height) / 2 / 2);
                juce::GlyphArrangement glyphs;
                // Two lines are allowed here, so text that is too long would wrap or shrink. The
                // checks below turn either into a failure: wrapping through the height, shrinking
                // or cutting through the width.
                glyphs.addFittedText (font, button->getButtonText(), (float) indent, (float) yIndent, (float) (width - 2 * indent),
                                      (float) (height - 2 * yIndent), juce::Justification::centred, 2);
                const auto box = glyphs.getBoundingBox (0, -1, true);
                EXPECT_TRUE (juce::Rectangle<float> ((float) width, (float) height).contains (box)) << id;
                EXPECT_LT (box.getHeight(), font.getHeight() * 1.5f) << id << ": one line";
                EXPECT_GT (box.getWidth(), font.getStringWidthFloat (button->getButtonText()) * 0.9f) << id << ": barely squeezed";
            }
        }
    };

    w.browser->showLoad();
    // An auditioned preset is in place while the load mode's texts are measured.
    w.clickRow ("Warm Pad");
    checkFits();
    w.browser->cancel();

    w.browser->showSave();
    checkFits();
    w.browser->close();
}

TEST (PresetBrowserView, RendersForInspection)
{
    RecordingHost host;
    host.presets = showcasePresets();
    TemporaryFolder folder;
    host.userFolder = folder.getFolder();
    folder.getChildFile ("Pads/Dark").createDirectory();
    folder.getChildFile ("Ideas").createDirectory();
    host.presetName = "Factory - Warm Pad";
    // Index 9 is "Broken Radio", the row that is clicked for the failing load below.
    host.failingFile = host.presets[9].file;
    BrowserWindow w (host.make());

    // Renders the window at both scales under names such as "preset-browser-load-x2".
    auto keep = [&] (const juce::String& name)
    {
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = render (w.editor, scale);
            EXPECT_EQ (image.image.getWidth(), juce::roundToInt (980 * scale));
            keepForInspection (image, "preset-browser-" + name + (scale > 1.0f ? "-x2" : "-x1"));
        }
    };

    w.browser->showLoad();
    w.clickRow ("Deep Drone");
    w.clickRow ("Warm Pad");
    keep ("load");

    w.clickRow ("Broken Radio");
    w.click ("load");
    // A failed load must leave the browser open in load mode, or the next picture would not show
    // it.
    ASSERT_EQ (w.browser->getMode(), Mode::load);
    keep ("load-failure");

    w.mouse.clickCentre (w.part<juce::Component> ("search"));
    w.type ("pad", w.part<juce::Component> ("search"));
    keep ("load-search");
    w.browser->cancel();

    w.browser->showSave();
    keep ("save");
    // The file has to exist before the click, so that the save meets a taken name and asks first.
    // No name is typed, so this relies on the browser offering "Warm Pad", without the "Factory -
    // " of the host's preset name, and the top of the user folder.
    folder.getChildFile ("Warm Pad.kmpreset").replaceWithText ("x");
    w.click ("load");
    ASSERT_TRUE (w.browser->isReplaceArmed());
    keep ("save-replace");
    w.browser->close();
}
