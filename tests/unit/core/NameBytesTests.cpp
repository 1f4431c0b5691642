// File names handled as bytes: what is shown for a name that is not UTF-8,
// its parts, which paths the plug-in can carry, and the escaped form stored
// beside a name.

#include <gtest/gtest.h>

#include "core/NameBytes.h"

#include <string>

using namespace Kelmora;

namespace
{
std::string bytes (const juce::String& text)
{
    return std::string (NameBytes::bytesOf (text));
}

juce::File fileAt (const char* path)
{
    return juce::File::createFileWithoutCheckingPath (NameBytes::fromBytes (path));
}
} // namespace

TEST (NameBytes, ShowsOtherBytesAsWindows1252AndLeavesUtf8AsItIs)
{
    struct Case
    {
        const char* bytes;
        const char* shown; // UTF-8
    };

    for (const auto& c : { Case { "Zo\xc3\xab.wav", "Zo\xc3\xab.wav" },
                           Case { "caf\xe9.wav", "caf\xc3\xa9.wav" },
                           Case { "fen\xe8tre", "fen\xc3\xa8tre" },
                           Case { "Zo\xc3\xab caf\xe9", "Zo\xc3\xab caf\xc3\xa9" },
                           Case { "it\x92s \x80 \x81", "it\xe2\x80\x99s \xe2\x82\xac \xef\xbf\xbd" },
                           Case { "\xc3", "\xc3\x83" } })
    {
        const auto shown = NameBytes::shown (NameBytes::fromBytes (c.bytes));
        EXPECT_EQ (bytes (shown), c.shown) << c.bytes;
        EXPECT_TRUE (NameBytes::isUtf8 (shown)) << c.bytes;
    }

    // Bytes a one-pointer String would overrun (its copy is sized by reading
    // them as UTF-8, and \xe0 before a blank reads as the end) are kept.
    EXPECT_EQ (bytes (NameBytes::fromBytes ("voil\xe0 and a long tail.kmpreset")), "voil\xe0 and a long tail.kmpreset");
}

TEST (NameBytes, NamePartsAreFoundInTheBytesAsTheFrameworkFindsThemInUtf8)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* withoutExtension;
        const char* extension;
    };

    // The framework reads caf\xe9.wav's extension as "av".
    for (const auto& c : { Case { "/d/caf\xe9.wav", "caf\xe9.wav", "caf\xe9", ".wav" },
                           Case { "/d/fen\xe8tre.FLAC", "fen\xe8tre.FLAC", "fen\xe8tre", ".FLAC" },
                           Case { "/d/Caf\xe9.kmpreset", "Caf\xe9.kmpreset", "Caf\xe9", ".kmpreset" } })
    {
        const auto file = fileAt (c.path);
        EXPECT_EQ (bytes (NameBytes::fileName (file)), c.name);
        EXPECT_EQ (bytes (NameBytes::nameWithoutExtension (file)), c.withoutExtension);
        EXPECT_EQ (bytes (NameBytes::extension (file)), c.extension);
    }

    EXPECT_TRUE (NameBytes::hasExtension (fileAt ("/d/caf\xe9.wav"), "aiff;wav"));
    EXPECT_TRUE (NameBytes::hasExtension (fileAt ("/d/fen\xe8tre.FLAC"), ".flac"));
    EXPECT_FALSE (NameBytes::hasExtension (fileAt ("/d/caf\xe9.wav"), "wave;flac"));
    EXPECT_FALSE (NameBytes::hasExtension (fileAt ("/d/wav"), "wav"));

    // For UTF-8 names, what the framework's own functions give.
    for (const char* path : { "/d/a.b.wav", "/d/.hidden", "/d/noext", "/d/x.", "/d/Zo\xc3\xab.aiff", "/d/.kmpreset" })
    {
        const auto file = fileAt (path);
        EXPECT_EQ (NameBytes::fileName (file), file.getFileName()) << path;
        EXPECT_EQ (NameBytes::nameWithoutExtension (file), file.getFileNameWithoutExtension()) << path;
        EXPECT_EQ (NameBytes::extension (file), file.getFileExtension()) << path;
    }
}

TEST (NameBytes, PathsThePluginCannotCarryAreNamedWithTheirReason)
{
    const juce::String folderReason ("a folder on its path is named in an encoding other than UTF-8");
    const juce::String nameReason ("its name is in an encoding other than UTF-8");

    struct Case
    {
        const char* path;
        juce::String reason; // empty: usable
    };

    for (const auto& c : { Case { "/d/Zo\xc3\xab/take.wav", {} },
                           Case { "/d/caf\xe9.wav", {} },
                           Case { "/d/fen\xe8tre.wav", {} },
                           Case { "/d/caf\xe9 \xfc\xdf \x92.wav", {} },
                           Case { "Samples/caf\xe9.wav", {} },
                           Case { "/d/\xa0.wav", {} },
                           Case { "/d/Caf\xe9/take.wav", folderReason },
                           Case { "Caf\xe9/take.wav", folderReason },
                           Case { "/d/voil\xe0 tout.wav", nameReason },     // read as the end of the text
                           Case { "/d/\xc0.wav", nameReason },
                           Case { "/d/\x80.wav", nameReason },
                           Case { "/d/\xc1\x81.wav", nameReason },          // an overlong "A": two bytes read as one
                           Case { "/d/caf\xe9", nameReason },               // announces bytes past the end
                           Case { "/d/x.w\xf8", nameReason } })
    {
        const auto why = NameBytes::whyUnusable (NameBytes::fromBytes (c.path));
        if (c.reason.isEmpty())
            EXPECT_TRUE (why.isEmpty()) << c.path << ": " << why;
        else
            EXPECT_TRUE (why.startsWith (c.reason)) << c.path << ": " << why;
    }

    EXPECT_EQ (NameBytes::describeUnusable (fileAt ("/d/voil\xe0 tout.wav"), "why"), juce::String::fromUTF8 ("\"/d/voil\xc3\xa0 tout.wav\": why"));
}

TEST (NameBytes, TheStoredEscapeGivesBackEveryByteAndRefusesWhatItNeverWrites)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back ((char) b);

    const auto escaped = NameBytes::escape (NameBytes::fromBytes (all));
    EXPECT_TRUE (NameBytes::isUtf8 (escaped));
    EXPECT_EQ (bytes (NameBytes::escape (NameBytes::fromBytes ("caf\xe9 100%.wav"))), "caf%E9 100%25.wav");

    juce::String back;
    ASSERT_TRUE (NameBytes::unescape (escaped, back));
    EXPECT_EQ (bytes (back), all);

    for (const char* refused : { "%", "a%4", "%zz", "%e9", "%00", "%41", "tab\there", "caf\xc3\xa9" })
        EXPECT_FALSE (NameBytes::unescape (NameBytes::fromBytes (refused), back)) << refused;
}
