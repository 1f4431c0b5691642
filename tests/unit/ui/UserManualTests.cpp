// The embedded user manual: one self-contained HTML document, built from its
// source with every figure and picture of the window inlined, naming every
// factory preset, the window's tabs and pages, and what Kelmora does not do.

#include <gtest/gtest.h>

#include "core/EmbeddedFiles.h"
#include "support/EditorTestSupport.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ModWorkspace.h"

#include <juce_graphics/juce_graphics.h>

using namespace KelmoraTest;

namespace
{
juce::String embeddedManual()
{
    const auto manual = Kelmora::findEmbeddedFile ("Kelmora-Frenn-User-Manual.html");
    return manual.data != nullptr ? juce::String::fromUTF8 (manual.data, manual.size) : juce::String();
}

/** Every value of the attribute (name="...") in the text, in order. */
juce::StringArray attributeValues (const juce::String& text, const juce::String& name)
{
    juce::StringArray values;
    const auto key = " " + name + "=\"";
    for (int at = text.indexOf (key); at >= 0; at = text.indexOf (at + 1, key))
    {
        const auto start = at + key.length();
        values.add (text.substring (start, text.indexOfChar (start, '"')));
    }
    return values;
}

juce::File manualPictures() { return juce::File (KELMORA_MANUAL_SOURCE).getSiblingFile ("pictures"); }

/** The manual's source without its note to its editors, as the build reads it. */
juce::String manualSource()
{
    auto source = juce::File (KELMORA_MANUAL_SOURCE).loadFileAsString();
    return source.upToFirstOccurrenceOf ("<!--", false, false) + source.fromFirstOccurrenceOf ("-->", false, false).trimCharactersAtStart ("\n");
}

/** The text of the element with this id, from its start tag to the end of the document's next "</section>". */
juce::String sectionText (const juce::String& html, const juce::String& id)
{
    const auto start = html.indexOf ("id=\"" + id + "\"");
    return start < 0 ? juce::String() : html.substring (start, html.indexOf (start, "</section>"));
}

/** Whether the manual names a label of the window as it shows it: as a whole
    word or phrase, not inside another word. */
bool namesLabel (const juce::String& html, const juce::String& label)
{
    for (int at = html.indexOf (label); at >= 0; at = html.indexOf (at + 1, label))
    {
        const juce::juce_wchar before = at > 0 ? html[at - 1] : ' ';
        const juce::juce_wchar after = html[at + label.length()];
        if (! juce::CharacterFunctions::isLetterOrDigit (before) && ! juce::CharacterFunctions::isLetterOrDigit (after))
            return true;
    }
    return false;
}
} // namespace

TEST (UserManual, IsOneDocumentWithItsPicturesInside)
{
    const auto html = embeddedManual();
    ASSERT_TRUE (html.startsWith ("<!DOCTYPE html>"));
    EXPECT_TRUE (html.trimEnd().endsWith ("</html>"));
    EXPECT_FALSE (html.containsIgnoreCase ("<script"));
    EXPECT_FALSE (html.containsIgnoreCase ("<link"));

    // Every picture is PNG data that decodes.
    const auto sources = attributeValues (html, "src");
    EXPECT_GE (sources.size(), 4);
    for (const auto& source : sources)
    {
        ASSERT_TRUE (source.startsWith ("data:image/png;base64,")) << source.substring (0, 40);
        juce::MemoryOutputStream png;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (png, source.fromFirstOccurrenceOf (",", false, false)));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize()).isValid());
    }

    // Every link inside the document finds its section.
    const auto ids = attributeValues (html, "id");
    for (const auto& link : attributeValues (html, "href"))
    {
        ASSERT_TRUE (link.startsWith ("#")) << link;
        EXPECT_TRUE (ids.contains (link.substring (1))) << link;
    }
}

TEST (UserManual, IsBuiltFromItsSource)
{
    // The source names its figures and pictures; the built manual carries
    // them as data. Apart from that, and the source's note to its editors,
    // they agree: an edit of the source has been built into the embedded manual.
    auto imagesOut = [] (juce::String text, const juce::String& prefix)
    {
        for (int at = text.indexOf (prefix); at >= 0; at = text.indexOf (at + 1, prefix))
        {
            const auto start = at + prefix.length();
            text = text.substring (0, at) + "src=\"image:" + text.substring (text.indexOfChar (start, '"'));
        }
        return text;
    };

    EXPECT_EQ (imagesOut (embeddedManual(), "src=\"data:image/png;base64,"),
               imagesOut (imagesOut (manualSource(), "src=\"figure:"), "src=\"picture:"));
}

TEST (UserManual, ShowsTheWindowInLabelledPictures)
{
    // The whole window, a control page, the modulation workspace and the
    // settings panel at least, each a small PNG file made from the editor,
    // each in a figure with a caption, and each inlined as it is.
    const auto source = manualSource();
    const auto html = embeddedManual();
    const auto names = attributeValues (source, "src");
    for (const auto* required : { "picture:window", "picture:control-page", "picture:workspace", "picture:settings" })
        EXPECT_TRUE (names.contains (required)) << required;

    for (const auto& name : names)
    {
        if (! name.startsWith ("picture:"))
            continue;

        const auto file = manualPictures().getChildFile (name.fromFirstOccurrenceOf (":", false, false) + ".png");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_LE (file.getSize(), 150 * 1024) << name;
        juce::MemoryBlock png;
        ASSERT_TRUE (file.loadFileAsData (png));
        const auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        EXPECT_TRUE (image.isValid()) << name;
        EXPECT_TRUE (html.contains ("src=\"data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize()) + "\"")) << name;

        const auto at = source.indexOf ("src=\"" + name + "\"");
        const auto figureStart = source.substring (0, at).lastIndexOf ("<figure");
        const auto figureEnd = source.indexOf (at, "</figure>");
        ASSERT_GE (figureStart, 0) << name;
        ASSERT_GT (figureEnd, at) << name;
        const auto figure = source.substring (figureStart, figureEnd);
        EXPECT_EQ (figure.indexOf (1, "<figure"), -1) << name << " shares its figure";
        EXPECT_TRUE (figure.fromFirstOccurrenceOf ("<figcaption>", false, false).upToFirstOccurrenceOf ("</figcaption>", false, false)
                         .trim().isNotEmpty()) << name << " has no caption";
        EXPECT_TRUE (attributeValues (figure, "alt")[0].isNotEmpty()) << name;

        // The page is laid out for the picture as it is.
        EXPECT_EQ (attributeValues (figure, "width")[0], juce::String (image.getWidth())) << name;
        EXPECT_EQ (attributeValues (figure, "height")[0], juce::String (image.getHeight())) << name;
    }
}

TEST (UserManual, PicturesOfTheWholeWindowShowItAsANewInstallationOpensIt)
{
    // A fresh home and the default scaling mode: the window a new user sees
    // first, at the size the manual names.
    EditorHarness harness (KelmTheme::Settings().scalingMode);
    const auto& editor = harness.open();
    const auto sizeOf = [] (const auto& thing) { return juce::String (thing.getWidth()) + " x " + juce::String (thing.getHeight()); };
    const auto size = sizeOf (editor);
    EXPECT_TRUE (sectionText (manualSource(), "window").contains ("A new installation opens in RELAXED at "
                                                                  + size.replace (" x ", "&nbsp;&times;&nbsp;"))) << size;

    for (const auto* name : { "window", "settings", "midi-page", "workspace" })
        EXPECT_EQ (sizeOf (juce::ImageFileFormat::loadFrom (manualPictures().getChildFile (juce::String (name) + ".png"))), size) << name;
}

TEST (UserManual, NamesEveryTabAndPageOfTheWindow)
{
    // The labels as the real editor shows them: the control tabs, the
    // modulation workspace's tabs and the settings panel's tabs.
    const auto html = embeddedManual();
    EditorHarness harness;
    auto& editor = harness.open();

    juce::StringArray labels;
    auto* tabs = findComponent<Kelmora::ControlTabs> (editor, [] (Kelmora::ControlTabs&) { return true; });
    ASSERT_NE (tabs, nullptr);
    labels.addArray (tabs->getTabNames());
    labels.addArray (tabs->modulationPage.getWorkspace().getTabBar().getTabNames());
    auto& settings = editor.getOverlays()->getSettingsPanel();
    labels.addArray (settings.getPageNames());
    labels.add (settings.getHelpButton().getButtonText());
    EXPECT_GE (labels.size(), 5 + 11 + 4);

    for (const auto& label : labels)
        EXPECT_TRUE (namesLabel (html, label)) << label;
}

TEST (UserManual, NotThereYetListsWhatTheReadmeListsAsNotDone)
{
    // One item for each item of the README's list of what Kelmora does not do, and nothing more.
    const auto readme = juce::File (KELMORA_README).loadFileAsString();
    const auto list = readme.fromFirstOccurrenceOf ("## What Kelmora does not do", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    juce::StringArray lines;
    lines.addLines (list);
    int readmeItems = 0;
    for (const auto& line : lines)
        readmeItems += line.startsWith ("- ") ? 1 : 0;
    ASSERT_GT (readmeItems, 0);

    const auto missing = sectionText (embeddedManual(), "missing");
    ASSERT_TRUE (missing.isNotEmpty());
    int manualItems = 0;
    for (int at = missing.indexOf ("<li>"); at >= 0; at = missing.indexOf (at + 1, "<li>"))
        ++manualItems;
    EXPECT_EQ (manualItems, readmeItems);
}

TEST (UserManual, DescribesEveryEngineAndFactoryPreset)
{
    const auto html = embeddedManual();
    for (const auto* engine : { "Direct", "Granular", "Spectral", "Transwave" })
        EXPECT_TRUE (html.contains (engine)) << engine;

    auto presets = juce::File (KELMORA_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.kmpreset");
    EXPECT_EQ (presets.size(), 30);
    for (const auto& preset : presets)
    {
        const auto title = preset.getFileNameWithoutExtension().fromFirstOccurrenceOf ("Factory - ", false, false);
        EXPECT_TRUE (html.contains ("<td>" + title + "</td>")) << title;
    }
}
