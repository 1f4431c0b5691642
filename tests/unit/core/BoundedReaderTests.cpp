// The bounded readers of outside bytes: XML files and stored value trees are
// checked before any parser sees them.

#include <gtest/gtest.h>

#include "core/BoundedValueTree.h"
#include "core/BoundedXml.h"
#include "support/TestAudioFiles.h"
#include "support/ValueTreeBytes.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
using Kelmora::BoundedXml::parse;

// Passes the length explicitly, so a NUL byte inside the text reaches the parser instead of ending
// the input. Callers that give no limits get the defaults.
Kelmora::BoundedXml::Outcome parseText (const std::string& text, Kelmora::BoundedXml::Limits limits = {})
{
    return parse (text.data(), text.size(), limits);
}

// Reserves the full length first, since some cases repeat a piece 100000 times or more.
std::string repeat (const std::string& piece, int times)
{
    std::string s;
    s.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

using KelmoraTest::compressed;
using KelmoraTest::name;

// Serialises with the framework's own writer, so the bounded reader is tested on real stored bytes
// and not only on hand-built ones.
std::string written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}
} // namespace

//==============================================================================
TEST (BoundedXml, AcceptsWhatTheInstrumentWrites)
{
    // The name holds UTF-8 sequences of two, three and four bytes next to characters that XML must
    // escape, so both the encoding check and the unescaping are exercised.
    juce::XmlElement root ("KelmoraUiSettings");
    root.setAttribute ("scalingMode", 2);
    root.setAttribute ("name", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f & <\"Fr\xe2\x82\xac\"> \xf0\x9f\x8e\xb9")));
    root.createNewChildElement ("Child")->addTextElement ("text with 'quotes' & brackets > <");
    const auto text = root.toString();

    const auto outcome = parseText (text.toStdString());
    ASSERT_TRUE (outcome.ok()) << outcome.error;
    // Passing false makes the order of attributes count in the comparison.
    EXPECT_TRUE (outcome.element->isEquivalentTo (&root, false));

    // A byte-order mark, comments, CDATA and processing instructions are fine.
    const auto dressed = parseText ("\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a <b> --><R a='1'><![CDATA[ <x> & ]]>&#x263A;&#65;<!-- c --></R>");
    // Numeric references to valid characters are accepted, and so is a value in single quotes. The
    // refusals in the next test concern named entities XML does not define and numbers that are no
    // character.
    ASSERT_TRUE (dressed.ok()) << dressed.error;
    EXPECT_EQ (dressed.element->getIntAttribute ("a"), 1);
}

TEST (BoundedXml, RefusesDamagedOrHostileBytes)
{
    struct Case { const char* what; std::string text; };
    // Each text breaks one rule named by its label. For example, C0 AF spells the slash U+002F in
    // two bytes where one is enough, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would
    // be U+110000, one past the last code point. The NUL case gives its length, as a plain literal
    // would end at the NUL and leave a well-formed element. The 100000 open tags have to be
    // stopped by the depth limit before recursion can exhaust the stack.
    const Case cases[] {
        { "empty", "" },
        { "truncated sequence at the end", "<R a=\"1\"/>\xF0" },
        { "truncated sequence in a value", "<R a=\"\xC3\"/>" },
        { "lone continuation byte", "<R a=\"\x80\"/>" },
        { "overlong slash", "<R a=\"\xC0\xAF\"/>" },
        { "surrogate", "<R a=\"\xED\xA0\x80\"/>" },
        { "above U+10FFFF", "<R a=\"\xF4\x90\x80\x80\"/>" },
        { "invalid lead byte", "<R a=\"\xFF\"/>" },
        { "NUL byte", std::string ("<R a=\"1\"/>\0<X/>", 14) },
        { "UTF-16", "\xFF\xFE<\0R\0/\0>\0" },
        { "nested too deeply", repeat ("<a>", 100000) },
        { "unterminated tag", "<R a=\"1\"" },
        { "unterminated value", "<R a=\"1/>" },
        { "unterminated comment", "<R><!-- </R>" },
        { "document type", "<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>" },
        { "unknown entity", "<R>&nbsp;</R>" },
        { "reference to NUL", "<R>&#0;</R>" },
        { "reference past the last character", "<R a=\"&#x110000;\"/>" },
        { "reference in a value to a surrogate", "<R a=\"&#xD800;\"/>" },
        { "stray closing tag", "</R><R/>" },
        { "not XML", "not xml at all <" },
        { "tag without a name", "<R><-></R>" },
        { "processing instruction in the text", "<R><C>a<?pi x?>b</C></R>" },
    };

    for (const auto& c : cases)
    {
        const auto outcome = parseText (c.text);
        EXPECT_FALSE (outcome.ok()) << c.what;
        // A refusal must also say why, since the outcome's error is all a caller has to report.
        EXPECT_TRUE (outcome.error.isNotEmpty()) << c.what;
    }
}

TEST (BoundedXml, LimitsAreTheCallers)
{
    // One outer element and nine inner ones make ten levels: a depth limit of 10 accepts them and
    // 9 does not.
    const std::string nested = "<a>" + repeat ("<b>", 9) + repeat ("</b>", 9) + "</a>";
    EXPECT_TRUE (parseText (nested, { 1024, 10 }).ok());
    EXPECT_FALSE (parseText (nested, { 1024, 9 }).ok());

    // The text is 6 + 2000 + 3 = 2009 bytes. The size limit is inclusive, so 2009 passes and 2008
    // fails.
    const std::string big = "<R a=\"" + std::string (2000, 'x') + "\"/>";
    EXPECT_TRUE (parseText (big, { big.size(), 4 }).ok());
    EXPECT_FALSE (parseText (big, { big.size() - 1, 4 }).ok());
}

TEST (BoundedXml, ReadsOnlyRegularFilesUpToTheCap)
{
    KelmoraTest::TemporaryFolder temporary;
    const auto folder = temporary.getFolder();
    const auto file = folder.getChildFile ("small.xml");
    ASSERT_TRUE (file.replaceWithText ("<R a=\"3\"/>"));

    const auto outcome = Kelmora::BoundedXml::readFile (file);
    ASSERT_TRUE (outcome.ok()) << outcome.error;
    EXPECT_EQ (outcome.element->getIntAttribute ("a"), 3);

    // The file is ten bytes long, so a cap of nine refuses it although its XML is well formed. A
    // missing file and a folder are also reported as failed outcomes.
    EXPECT_FALSE (Kelmora::BoundedXml::readFile (file, { 9, 4 }).ok());
    EXPECT_FALSE (Kelmora::BoundedXml::readFile (folder.getChildFile ("missing.xml")).ok());
    EXPECT_FALSE (Kelmora::BoundedXml::readFile (folder).ok());
}

TEST (BoundedXml, NumberAttributesSaturateInsteadOfOverflowing)
{
    // The two integers lie outside the 32-bit range, and the leading zeros of the negative one
    // must not count as magnitude. The exponents of huge and tiny are themselves too large for a
    // 32-bit int.
    const auto outcome = parseText ("<R a=\"7\" big=\"99999999999\" small=\"-000099999999999\" x=\"2.5\""
                                    " huge=\"1e9999999999\" tiny=\"3e-9999999999\" plain=\"1e300\" nan=\"nan\"/>");
    ASSERT_TRUE (outcome.ok()) << outcome.error;
    const auto& xml = *outcome.element;
    using namespace Kelmora::BoundedXml;
    EXPECT_EQ (intAttribute (xml, "a", 0), 7);
    EXPECT_EQ (intAttribute (xml, "big", 0), std::numeric_limits<int>::max());
    EXPECT_EQ (intAttribute (xml, "small", 0), std::numeric_limits<int>::min());
    EXPECT_EQ (intAttribute (xml, "missing", 5), 5);
    EXPECT_DOUBLE_EQ (doubleAttribute (xml, "x", 0.0), 2.5);
    EXPECT_TRUE (std::isinf (doubleAttribute (xml, "huge", 0.0)));
    // The fallback is 1.0 here, so a result of zero proves that the value was read and
    // underflowed, and was not replaced by the default.
    EXPECT_EQ (doubleAttribute (xml, "tiny", 1.0), 0.0);
    EXPECT_DOUBLE_EQ (doubleAttribute (xml, "plain", 0.0), 1e300);
    EXPECT_DOUBLE_EQ (doubleAttribute (xml, "missing", 4.0), 4.0);
    // Compared with the framework's own reading rather than a fixed answer, so the two stay in
    // step whatever it makes of this word.
    EXPECT_EQ (std::isnan (doubleAttribute (xml, "nan", 0.0)), std::isnan (xml.getDoubleAttribute ("nan", 0.0)));
}

//==============================================================================
TEST (BoundedValueTree, ReadsWhatTheFrameworkWrites)
{
    // Covers the kinds of value a state can hold: int, string, a 64-bit integer past the 32-bit
    // range, double and both booleans, followed by a nested array with a void element and a binary
    // block.
    juce::ValueTree root ("KELMORA_STATE", { { "stateVersion", 3 }, { "name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
                                             { "big", (juce::int64) 1 << 40 }, { "gain", 0.25 }, { "on", true }, { "off", false } });
    juce::Array<juce::var> list { 1, "two", juce::var (juce::Array<juce::var> { 3.0, juce::var() }) };
    root.setProperty ("list", list, nullptr);
    juce::MemoryBlock blob ("\x00\x01\x02", 3);
    root.setProperty ("blob", blob, nullptr);
    juce::ValueTree assets ("ASSETS");
    assets.appendChild (juce::ValueTree ("SAMPLE", { { "fileName", "a.wav" } }), nullptr);
    root.appendChild (assets, nullptr);
    root.appendChild (juce::ValueTree ("PARAM", { { "id", "x" }, { "value", 1.5 } }), nullptr);

    auto bytes = written (root);
    const auto read = Kelmora::BoundedValueTree::read (bytes.data(), bytes.size());
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (root));

    // Zero padding after the tree is allowed, anything else is not.
    bytes += std::string (8, '\0');
    EXPECT_TRUE (Kelmora::BoundedValueTree::read (bytes.data(), bytes.size()).isValid());
    // The x comes after the eight zeros, so the reader has to look at the whole rest of the data
    // and not just at the byte after the tree.
    bytes += 'x';
    EXPECT_FALSE (Kelmora::BoundedValueTree::read (bytes.data(), bytes.size()).isValid());
}

TEST (BoundedValueTree, RefusesCraftedCountsAndNesting)
{
    const auto root = name ("KELMORA_STATE");
    // Each repeated piece is a tree with no properties and one child, and the final one has no
    // children. The result is therefore levels + 1 trees deep.
    const auto nestedTrees = [] (int levels)
    {
        return repeat (name ("A") + compressed (0) + compressed (1), levels) + name ("A") + compressed (0) + compressed (0);
    };
    // Works from the inside out, because every array is preceded by its size and that is known
    // only once its content exists. It starts from a void value, whose size is zero.
    const auto nestedArrays = [] (int levels)
    {
        std::string inner = compressed (0);
        for (int i = 0; i < levels; ++i)
        {
            const auto payload = compressed (1) + inner;
            // The size counts the type marker as well as the payload, hence the + 1.
            inner = compressed ((juce::uint32) payload.size() + 1) + '\x07' + payload;
        }
        return inner;
    };

    struct Case { const char* what; std::string bytes; };
    // Counts and sizes in the data must not be believed before they are compared with the bytes
    // that are there. In the array case the size 6 is honest, one marker and five bytes of count,
    // but no elements follow. The unfinished string claims ten bytes and supplies four. In a
    // compressed integer the first byte gives the length, at most four, and its top bit the sign,
    // so 81 05 means -5.
    const Case cases[] {
        { "property count 2^31-1", root + compressed (0x7fffffff) },
        { "array count 2^31-1", root + compressed (1) + name ("p") + compressed (6) + '\x07' + compressed (0x7fffffff) },
        { "child count 2^31-1", root + compressed (0) + compressed (0x7fffffff) },
        { "child count 1.2e9", root + compressed (0) + compressed (1200000000) + name ("A") + compressed (0) + compressed (0) },
        { "negative child count", root + compressed (0) + std::string ("\x81\x05", 2) },
        { "size byte over four", root + std::string ("\x05\x01\x00\x00\x00\x00", 6) + compressed (0) },
        { "trees nested 200000 deep", nestedTrees (200000) },
        { "trees nested 40 deep", nestedTrees (40) },
        { "arrays nested 40 deep", root + compressed (1) + name ("p") + nestedArrays (40) + compressed (0) },
        { "string without its end", root + compressed (1) + name ("p") + compressed (10) + '\x05' + "abc" },
        { "invalid UTF-8 in a value", root + compressed (1) + name ("p") + compressed (3) + '\x05' + std::string ("\xC3\0", 2) + compressed (0) },
        { "invalid UTF-8 in a type", name ("K\xFF") + compressed (0) + compressed (0) },
        { "unknown kind of value", root + compressed (1) + name ("p") + compressed (2) + '\x0b' + 'x' + compressed (0) },
        { "NaN", root + compressed (1) + name ("p") + compressed (9) + '\x04' + std::string ("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8) + compressed (0) },
        { "int of the wrong size", root + compressed (1) + name ("p") + compressed (3) + '\x01' + "ab" + compressed (0) },
        { "unterminated type", "KELMORA_STATE" },
        { "empty type", compressed (0) + compressed (0) + compressed (0) },
        { "too many properties", root + compressed (300) + repeat (name ("p") + compressed (0), 300) + compressed (0) },
    };

    for (const auto& c : cases)
    {
        // Both entry points are asked, so that read cannot accept bytes that check refuses.
        EXPECT_TRUE (Kelmora::BoundedValueTree::check (c.bytes.data(), c.bytes.size()).failed()) << c.what;
        EXPECT_FALSE (Kelmora::BoundedValueTree::read (c.bytes.data(), c.bytes.size()).isValid()) << c.what;
    }

    // The limits themselves: 32 levels pass, 33 do not.
    const auto deepest = nestedTrees (31);
    // With the innermost tree added, 31 gives exactly 32 levels, and the 32 below gives 33.
    EXPECT_TRUE (Kelmora::BoundedValueTree::read (deepest.data(), deepest.size()).isValid());
    const auto deeper = nestedTrees (32);
    EXPECT_FALSE (Kelmora::BoundedValueTree::read (deeper.data(), deeper.size()).isValid());
}

//==============================================================================
// Repeated names and floods of distinct names. The framework keeps the first
// of two equal attributes and the last of two equal properties, and compares
// their values on the way (a null pointer for an empty binary value); each
// distinct name costs an insertion into its shared string pool, so a file of
// many distinct names costs time that grows faster than its size.
TEST (BoundedXml, RefusesRepeatedAttributesAndNameFloods)
{
    // The second value also has an enormous exponent, so the error text is checked to make sure
    // that the repeated name is what was refused.
    const auto repeated = parseText ("<KELMORA_PRESET><PARAM id=\"global.outputGain\" value=\"0.5\" value=\"1e99999999999\"/></KELMORA_PRESET>");
    EXPECT_FALSE (repeated.ok());
    EXPECT_TRUE (repeated.error.contains ("repeated attribute")) << repeated.error;
    // The same name on different elements, and names that share a prefix, are fine.
    EXPECT_TRUE (parseText ("<R value=\"1\" valueB=\"2\"><C value=\"3\"/><C value=\"4\"/></R>").ok());

    std::string elements = "<R>";
    for (int i = 0; i < 100000; ++i)
        elements += "<e" + std::to_string (i) + "/>";
    elements += "</R>";
    // All these names sit on one element, the worst case for the search for repeats: comparing
    // each with every earlier one would take about 9.8 billion comparisons.
    std::string attributes = "<R";
    for (int i = 0; i < 140000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    attributes += "/>";

    for (const auto* flood : { &elements, &attributes })
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Both floods are under 2 MB and nest at most two deep, so neither the 4 MiB size limit
        // nor the depth limit can be what stops them. The name limit keeps its default.
        const auto outcome = parseText (*flood, { 4u << 20, 32 });
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        EXPECT_FALSE (outcome.ok());
        EXPECT_TRUE (outcome.error.contains ("distinct names")) << outcome.error;
    }

    // Up to the limit they are read.
    std::string many = "<R";
    // Starts at 1 because the element name R counts too: with a limit of 100 there would be 99
    // attributes and R, exactly 100 names.
    for (int i = 1; i < Kelmora::BoundedXml::Limits {}.maxDistinctNames; ++i)
        many += " a" + std::to_string (i) + "=\"\"";
    many += "/>";
    EXPECT_TRUE (parseText (many).ok());
}

TEST (BoundedValueTree, RefusesRepeatedPropertyNamesAndNameFloods)
{
    // A few dozen bytes: two empty binary values under one name.
    const auto emptyBinary = compressed (1) + '\x08';
    const auto repeated = name ("KELMORA_STATE") + compressed (2) + name ("data") + emptyBinary + name ("data") + emptyBinary + compressed (0);
    EXPECT_TRUE (Kelmora::BoundedValueTree::check (repeated.data(), repeated.size()).failed());
    EXPECT_FALSE (Kelmora::BoundedValueTree::read (repeated.data(), repeated.size()).isValid());

    // The same name in different trees is what every state holds.
    juce::ValueTree root ("KELMORA_STATE");
    // The names id and value recur in all three children, so repeats have to be judged within one
    // tree and not across the whole state.
    for (int i = 0; i < 3; ++i)
        root.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (i) }, { "value", 0.5 } }), nullptr);
    const auto fine = written (root);
    EXPECT_TRUE (Kelmora::BoundedValueTree::read (fine.data(), fine.size()).isValid());

    // Children of distinct types, each a new name.
    std::string flood;
    for (int i = 0; i < 16000; ++i)
        flood += name (("t" + std::to_string (i)).c_str()) + compressed (0) + compressed (0);
    // The header goes in front once the children are built. Its count of 16000 is true and the
    // nesting is shallow, which leaves the number of distinct type names as the reason to refuse.
    flood = name ("KELMORA_STATE") + compressed (0) + compressed (16000) + flood;
    EXPECT_TRUE (Kelmora::BoundedValueTree::check (flood.data(), flood.size()).failed());
}
