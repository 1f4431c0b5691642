// The embedded user manual: one self-contained HTML document, built from its
// source with every figure inlined, naming every factory preset.

#include <gtest/gtest.h>

#include "core/EmbeddedFiles.h"

#include <juce_graphics/juce_graphics.h>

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
    // The source names its figures; the built manual carries them as data.
    // Apart from that, and the source's note to its editors, they agree:
    // an edit of the source has been built into the embedded manual.
    auto source = juce::File (KELMORA_MANUAL_SOURCE).loadFileAsString();
    source = source.upToFirstOccurrenceOf ("<!--", false, false) + source.fromFirstOccurrenceOf ("-->", false, false).trimCharactersAtStart ("\n");

    auto figuresOut = [] (juce::String text, const juce::String& prefix)
    {
        for (int at = text.indexOf (prefix); at >= 0; at = text.indexOf (at + 1, prefix))
        {
            const auto start = at + prefix.length();
            text = text.substring (0, start) + text.substring (text.indexOfChar (start, '"'));
        }
        return text;
    };

    EXPECT_EQ (figuresOut (embeddedManual(), "src=\"data:image/png;base64,").replace ("src=\"data:image/png;base64,", "src=\"figure:"),
               figuresOut (source, "src=\"figure:"));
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
