// File names judged as bytes before the framework sees them: which paths the
// plug-in takes (and that the framework reads every one of them exactly),
// what is shown for one it refuses, the escaped names earlier builds stored,
// and the answer of the desktop's file dialog.

#include <gtest/gtest.h>

#include "core/BoundedXml.h"
#include "core/NameBytes.h"
#include "support/RawFileNames.h"

#include <string>
#include <vector>

using namespace Kelmora;

namespace
{
std::string bytes (const juce::String& text)
{
    return std::string (NameBytes::bytesOf (text));
}

juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** What a name's parts are, found in its bytes as the framework finds them
    in a UTF-8 name: a dot that starts the name ends no name before it, but
    starts an extension. */
struct Parts
{
    std::string name, withoutExtension, extension;
};

Parts partsOf (const std::string& path)
{
    Parts parts;
    parts.name = path.substr (path.rfind ('/') + 1);
    const auto dot = parts.name.rfind ('.');
    parts.withoutExtension = dot == std::string::npos || dot == 0 ? parts.name : parts.name.substr (0, dot);
    parts.extension = dot == std::string::npos ? std::string() : parts.name.substr (dot);
    return parts;
}

/** Why the framework reads the (accepted) path otherwise than its bytes say,
    through every function the plug-in calls on a path or name; empty when it
    reads it exactly. */
std::string howTheFrameworkMisreads (const std::string& path)
{
    const auto text = utf8 (path);
    const auto expected = partsOf (path);
    const juce::File file (text);

    if (bytes (text) != path)
        return "the String";
    if (bytes (file.getFullPathName()) != path)
        return "File::getFullPathName";
    if (bytes (file.getFileName()) != expected.name)
        return "File::getFileName";
    if (bytes (file.getFileNameWithoutExtension()) != expected.withoutExtension)
        return "File::getFileNameWithoutExtension";
    if (bytes (file.getFileExtension()) != expected.extension)
        return "File::getFileExtension";
    if (file.hasFileExtension ("wav") != (juce::String (expected.extension.c_str()).equalsIgnoreCase (".wav")))
        return "File::hasFileExtension";
    if (bytes (file.getParentDirectory().getFullPathName()) != path.substr (0, path.rfind ('/')))
        return "File::getParentDirectory";
    if (bytes (text.substring (0, text.length())) != path)
        return "String::substring";
    if (bytes (juce::String (text.toUTF16())) != path || bytes (juce::String (text.toWideCharPointer())) != path)
        return "String::toUTF16 / toWideCharPointer";

    // A value tree written and read again, as the host state and as XML.
    juce::ValueTree tree ("T");
    tree.setProperty ("p", text, nullptr);
    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    if (bytes (juce::ValueTree::readFromData (binary.getData(), binary.getDataSize())["p"].toString()) != path)
        return "ValueTree binary round trip";

    const auto xml = tree.createXml()->toString();
    const auto parsed = BoundedXml::parse (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    if (! parsed.ok() || bytes (juce::ValueTree::fromXml (*parsed.element)["p"].toString()) != path)
        return "XML round trip (" + parsed.error.toStdString() + ")";

    return {};
}
} // namespace

TEST (NameBytes, TheFrameworkReadsEveryPathThePluginTakesExactly)
{
    // Every byte in every place a name puts it, and the UTF-8 sequences at
    // the edges of each length: what the plug-in takes, the framework reads
    // as its bytes through every function used on a path; what it refuses is
    // every byte that is not UTF-8 and every character no XML file holds.
    const std::string folder = "/tmp/kelmora names";
    const std::vector<std::pair<std::string, std::string>> places {
        { "", "name.wav" }, { "name", ".wav" }, { "na", "me.wav" }, { "name", " tail.wav" },
        { "name.wav", "" }, { "name.w", "v" }, { ".", "" }, { "a.", "b.wav" },
    };

    std::vector<std::string> pieces;
    for (int b = 1; b < 256; ++b)
        if (b != '/')
            pieces.push_back (std::string (1, (char) b));

    for (const char* sequence : { "\xc2\x80", "\xc3\xa9", "\xdf\xbf", "\xe0\xa0\x80", "\xe2\x82\xac", "\xed\x9f\xbf",
                                  "\xee\x80\x80", "\xef\xbf\xbd", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xf0\x90\x80\x80",
                                  "\xf4\x8f\xbf\xbf",
                                  // Overlong forms, surrogates and values past U+10FFFF: refused.
                                  "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80" })
        pieces.push_back (sequence);

    int taken = 0;

    for (const auto& piece : pieces)
    {
        for (const auto& [before, after] : places)
        {
            const auto name = before + piece + after;

            // Not names of files, but of the folder and its parent.
            if (name == "." || name == "..")
                continue;

            const auto path = folder + "/" + name;
            const auto why = NameBytes::whyUnusable (std::string_view (path));
            const bool utf8Bytes = BoundedXml::isStrictUtf8 (path.data(), path.size());

            if (! why.isEmpty())
            {
                EXPECT_TRUE (! utf8Bytes || why.contains ("holds the character U+")) << NameBytes::escape (path);
                continue;
            }

            ++taken;
            EXPECT_TRUE (utf8Bytes) << NameBytes::escape (path);
            EXPECT_EQ (howTheFrameworkMisreads (path), "") << NameBytes::escape (path);
        }
    }

    // Printable ASCII but "/", delete, tab, line feed and carriage return,
    // and the well-formed sequences but U+FFFE and U+FFFF, in every place
    // (but "." where it would make ".." of the name).
    EXPECT_EQ (taken, (95 - 1 + 1 + 3 + 10) * (int) places.size() - 1);
}

TEST (NameBytes, PathsThePluginCannotUseAreNamedWithTheirReason)
{
    const juce::String folderReason ("a folder on its path is named in an encoding other than UTF-8");
    const juce::String nameReason ("its name is in an encoding other than UTF-8");
    const juce::String xmlReason ("its name holds the character U+");
    const juce::String folderXmlReason ("a folder on its path holds the character U+");
    const juce::String lengthReason ("its path is longer than 4096 bytes");

    struct Case
    {
        std::string path;
        juce::String reason; // empty: usable
        const char* shown = nullptr;
    };

    const std::string longFolder = "/d/" + std::string (4000, 'f');

    for (const auto& c : { Case { "/d/Zo\xc3\xab/take.wav", {} },
                           Case { "/d/caf\xc3\xa9.wav", {} },
                           Case { "/d/tab\there.wav", {} },
                           Case { longFolder + "/" + std::string (80, 'n') + ".wav", {} },
                           Case { "/d/caf\xe9.wav", nameReason, "\"/d/caf\xc3\xa9.wav\"" },
                           Case { "/d/voil\xe0 tout ce qui reste.wav", nameReason, "\"/d/voil\xc3\xa0 tout ce qui reste.wav\"" },
                           Case { "/d/a.\xaf" "b.wav", nameReason, "\"/d/a.\xc2\xaf" "b.wav\"" },
                           Case { "/d/\xa0.wav", nameReason },
                           Case { "/d/\x80\x81.wav", nameReason, "\"/d/\xe2\x82\xac\xef\xbf\xbd.wav\"" },
                           Case { "/d/caf\xe9 samples/tone.wav", folderReason, "\"/d/caf\xc3\xa9 samples/tone.wav\"" },
                           Case { "/d/fen\x08tre.wav", xmlReason + "0008" },
                           Case { "/d/\x01.wav", xmlReason + "0001" },
                           Case { "/d/esc\x1b.wav", xmlReason + "001B" },
                           Case { "/d/no\xef\xbf\xbe.wav", xmlReason + "FFFE" },
                           Case { "/d/bell\x07/take.wav", folderXmlReason + "0007" },
                           Case { longFolder + "/" + std::string (120, 'n') + ".wav", lengthReason } })
    {
        const auto why = NameBytes::whyUnusable (std::string_view (c.path));
        const auto refusal = NameBytes::refusal (std::string_view (c.path));

        if (c.reason.isEmpty())
        {
            EXPECT_TRUE (why.isEmpty()) << NameBytes::escape (c.path) << ": " << why;
            EXPECT_TRUE (refusal.isEmpty());
            continue;
        }

        EXPECT_TRUE (why.startsWith (c.reason)) << NameBytes::escape (c.path) << ": " << why;
        EXPECT_TRUE (refusal.endsWith (why));
        EXPECT_TRUE (NameBytes::isUtf8 (NameBytes::bytesOf (refusal)));
        if (c.shown != nullptr)
            EXPECT_TRUE (refusal.startsWith (juce::String::fromUTF8 (c.shown) + ": ")) << refusal;

        // Named from outside: no file, the refusal instead.
        const auto named = NameBytes::named (KelmoraTest::stringOfBytes (c.path));
        EXPECT_FALSE (named.ok());
        EXPECT_EQ (named.file, juce::File());
        EXPECT_EQ (named.refusal, refusal);
    }
}

TEST (NameBytes, ShowsOtherBytesAsWindows1252AndExtensionsAreReadInTheBytes)
{
    struct Case
    {
        const char* bytes;
        const char* shown; // UTF-8
    };

    for (const auto& c : { Case { "Zo\xc3\xab.wav", "Zo\xc3\xab.wav" },
                           Case { "caf\xe9.wav", "caf\xc3\xa9.wav" },
                           Case { "Zo\xc3\xab caf\xe9", "Zo\xc3\xab caf\xc3\xa9" },
                           Case { "it\x92s \x80 \x81", "it\xe2\x80\x99s \xe2\x82\xac \xef\xbf\xbd" },
                           Case { "\xc3", "\xc3\x83" } })
    {
        const auto shown = NameBytes::shown (c.bytes);
        EXPECT_EQ (bytes (shown), c.shown) << c.bytes;
        EXPECT_TRUE (NameBytes::isUtf8 (NameBytes::bytesOf (shown))) << c.bytes;
    }

    for (const auto& [path, accepted] : { std::pair { "/d/caf\xe9.WAV", true }, std::pair { "/d/voil\xe0 tout.flac", true },
                                          std::pair { "/d/x.w\xe0v", false }, std::pair { "/d.wav/take", false },
                                          std::pair { "/d/.wav", true }, std::pair { "/d/take.wave", false } })
        EXPECT_EQ (NameBytes::hasExtension (path, "wav;flac"), accepted) << path;
}

TEST (NameBytes, TheEscapedFormGivesBackEveryByteAndRefusesWhatItNeverWrites)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back ((char) b);

    const auto escaped = NameBytes::escape (all);
    EXPECT_TRUE (NameBytes::isUtf8 (escaped));
    EXPECT_EQ (NameBytes::escape ("caf\xe9 100%.wav"), "caf%E9 100%25.wav");

    std::string back;
    ASSERT_TRUE (NameBytes::unescape (escaped, back));
    EXPECT_EQ (back, all);

    for (const char* refused : { "%", "a%4", "%zz", "%e9", "%00", "%41", "tab\there", "caf\xc3\xa9" })
        EXPECT_FALSE (NameBytes::unescape (refused, back)) << refused;
}

TEST (NameBytes, ANameStoredWithEscapedBytesNamesNoFile)
{
    // As builds that loaded names outside UTF-8 stored them: the shown text,
    // and the exact bytes escaped beside it.
    const auto shownCafe = juce::String::fromUTF8 ("/d/caf\xc3\xa9.wav");

    struct Case
    {
        const char* what;
        juce::var text, escaped;
        bool namesNoFile;
        const char* refusalStart; // nullptr: no refusal
    };

    for (const auto& c : { Case { "plain", "/d/take.wav", {}, false, nullptr },
                           Case { "whole", shownCafe, "/d/caf%E9.wav", true, "\"/d/caf\xc3\xa9.wav\": its name is in an encoding" },
                           Case { "a lone 0xAF", juce::String::fromUTF8 ("/d/a.\xc2\xaf" "b.wav"), "/d/a.%AFb.wav", true, "\"/d/a.\xc2\xaf" "b.wav\"" },
                           Case { "a lone 0xAE", juce::String::fromUTF8 ("/d/a\xc2\xae" "b.wav"), "/d/a%AEb.wav", true, "\"/d/a\xc2\xae" "b.wav\"" },
                           Case { "a lone 0xA0", juce::String::fromUTF8 ("/d/a\xc2\xa0" "b.wav"), "/d/a%A0b.wav", true, "\"/d/a\xc2\xa0" "b.wav\"" },
                           Case { "bytes of another name", shownCafe, "/d/cafe.wav", true, nullptr },
                           Case { "bytes that are UTF-8", shownCafe, "/d/caf%C3%A9.wav", true, nullptr },
                           Case { "a broken escape", shownCafe, "/d/caf%E.wav", true, nullptr },
                           Case { "lower-case digits", shownCafe, "/d/caf%e9.wav", true, nullptr },
                           Case { "an empty escape", shownCafe, "", true, nullptr },
                           Case { "a number", shownCafe, 42, true, nullptr },
                           Case { "escaped bytes too long to keep", shownCafe, juce::String::repeatedString ("%E9", 5000), true, nullptr } })
    {
        juce::ValueTree tree ("T");
        tree.setProperty ("path", c.text, nullptr);
        if (! c.escaped.isVoid())
            tree.setProperty ("pathBytes", c.escaped, nullptr);

        const auto stored = NameBytes::readName (tree, "path", 4096);
        EXPECT_EQ (stored.text, c.text.toString()) << c.what;
        EXPECT_EQ (stored.namesNoFile(), c.namesNoFile) << c.what;
        if (c.refusalStart == nullptr)
            EXPECT_TRUE (stored.refusal.isEmpty()) << c.what << ": " << stored.refusal;
        else
            EXPECT_TRUE (stored.refusal.startsWith (juce::String::fromUTF8 (c.refusalStart))) << c.what << ": " << stored.refusal;

        // Stored again as read: the escaped bytes stay beside the text, so
        // the name still names no file.
        juce::ValueTree again ("T");
        NameBytes::storeName (again, "path", stored.text, stored.escaped);
        EXPECT_EQ (NameBytes::readName (again, "path", 4096).namesNoFile(), c.namesNoFile) << c.what;
    }
}
