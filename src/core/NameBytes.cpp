/*
 * Judges file paths as raw bytes, refuses the ones that cannot be used, and keeps the escaped form
 * of names that are not UTF-8. The path functions funnel into whyUnusable: refusal puts the shown
 * name in front of its clause, and named makes a File only when there is no clause. The storage
 * half pairs escape with unescape, and readName accepts a decoded name only if it shows as the
 * stored text. There is no shared state, but textOf and the XML check rely on the caller having
 * proved the bytes well-formed first.
 */
#include "core/NameBytes.h"

#include "core/BoundedXml.h"

#include <algorithm>
#include <cstring>

namespace Kelmora::NameBytes
{

namespace
{
    constexpr juce::juce_wchar noCharacter = 0xFFFD;

    /** The characters Windows-1252 puts at 0x80-0x9F (where Latin-1 has
        control characters); the five it leaves free are U+FFFD. */
    constexpr juce::juce_wchar windows1252[32] {
        // The index is the byte minus 0x80, so byte 0x80 takes the first entry and 0x9F the last.
        0x20AC, noCharacter, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, noCharacter, 0x017D, noCharacter,
        noCharacter, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, noCharacter, 0x017E, 0x0178,
    };

    /** The length of the well-formed UTF-8 sequence at bytes[i], or 0 when
        none starts there. */
    size_t utf8SequenceAt (std::string_view bytes, size_t i) noexcept
    {
        return BoundedXml::strictUtf8SequenceLength (bytes.data() + i, bytes.size() - i);
    }

    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        // Writing a character adds no terminator, so the zero fill is what lets strlen find the
        // end of the sequence.
        char buffer[8] {};
        juce::CharPointer_UTF8 (buffer).write (c);
        out.append (buffer, std::strlen (buffer));
    }

    /** The name of the property that holds the escaped bytes beside property. */
    juce::Identifier escapedProperty (const juce::Identifier& property)
    {
        return juce::Identifier (property.toString() + "Bytes");
    }

    // Lower-case digits are left out on purpose of the format: escape writes upper case, and each
    // byte has one spelling.
    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }

    /** The first character in the bytes that no XML file may hold; 0 when
        there is none. The bytes are well-formed UTF-8 (checked before), which
        the framework decodes exactly. */
    juce::juce_wchar firstCharacterXmlCannotHold (std::string_view utf8) noexcept
    {
        const auto* end = utf8.data() + utf8.size();

        // The end pointer bounds the loop because a view need not be followed by a zero byte.
        // Returning 0 for "none" is unambiguous, since well-formed input holds no zero.
        for (juce::CharPointer_UTF8 s (utf8.data()); s.getAddress() < end;)
            if (const auto c = s.getAndAdvance(); ! BoundedXml::isLegalXmlCharacter (c))
                return c;

        return 0;
    }

    juce::String characterName (juce::juce_wchar c)
    {
        // Padding gives at least four digits, so character 1 reads U+0001.
        return "U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4);
    }
} // namespace

std::string_view bytesOf (const juce::String& text) noexcept
{
    // The view points into the String's own storage, so it is valid only while that String lives
    // unchanged.
    const auto* raw = text.toRawUTF8();
    return { raw, std::strlen (raw) };
}

bool isUtf8 (std::string_view bytes) noexcept
{
    return BoundedXml::isStrictUtf8 (bytes.data(), bytes.size());
}

juce::String textOf (std::string_view utf8)
{
    jassert (isUtf8 (utf8));
    // The length is passed because the view may be a slice with no terminator.
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

juce::String shown (std::string_view bytes)
{
    // Text stops at the first zero byte. Without the cut, a zero would fit neither branch of the
    // loop below.
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);

    if (isUtf8 (bytes))
        return textOf (bytes);

    std::string out;
    out.reserve (bytes.size() + bytes.size() / 2);

    for (size_t i = 0; i < bytes.size();)
    {
        if (const auto length = utf8SequenceAt (bytes, i); length > 0)
        {
            out.append (bytes.data() + i, length);
            i += length;
            continue;
        }

        // A nonzero ASCII byte is a sequence of its own and was copied above, so c is at least
        // 0x80 here and the index cannot go negative. Byte 0x93 takes entry 19, U+201C, while 0xE9
        // becomes U+00E9. Only one byte is consumed, so the next may start a sequence.
        const auto c = (unsigned char) bytes[i++];
        appendUtf8 (out, c < 0xA0 ? windows1252[c - 0x80] : (juce::juce_wchar) c);
    }

    return textOf (out);
}

juce::String whyUnusable (std::string_view bytes)
{
    // Exactly maxPathBytes bytes still pass.
    if (bytes.size() > maxPathBytes)
        return "its path is longer than " + juce::String ((int) maxPathBytes)
             + " bytes, more than the plug-in can store; move the file to a shorter path to use it";

    // "/a/b.wav" splits into "/a" and "b.wav"; without a slash the whole path is the name. A slash
    // byte never occurs inside a longer UTF-8 sequence, so the split cannot break a good
    // character.
    const auto slash = bytes.rfind ('/');
    const auto folders = slash == std::string_view::npos ? std::string_view() : bytes.substr (0, slash);
    const auto name = slash == std::string_view::npos ? bytes : bytes.substr (slash + 1);

    if (! isUtf8 (folders))
        return "a folder on its path is named in an encoding other than UTF-8, which the plug-in cannot read; "
               "rename the folder to use it";

    if (! isUtf8 (name))
        return "its name is in an encoding other than UTF-8, which the plug-in cannot read; rename the file to use it";

    // Both halves must have passed isUtf8 by now, because this check decodes without testing.
    if (const auto c = firstCharacterXmlCannotHold (folders); c != 0)
        return "a folder on its path holds the character " + characterName (c)
             + ", which presets cannot store; rename the folder to use it";

    if (const auto c = firstCharacterXmlCannotHold (name); c != 0)
        return "its name holds the character " + characterName (c)
             + ", which presets cannot store; rename the file to use it";

    return {};
}

juce::String whyUnusable (const juce::String& path)
{
    return whyUnusable (bytesOf (path));
}

juce::String describeUnusable (std::string_view pathBytes, const juce::String& why)
{
    return "\"" + shown (pathBytes) + "\": " + why;
}

bool hasExtension (std::string_view pathBytes, const juce::String& extensions)
{
    // When there is no slash, npos + 1 wraps to 0 and the whole path is the name. Searching the
    // dot in the name alone keeps "/a.b/c" from having an extension.
    const auto name = pathBytes.substr (pathBytes.rfind ('/') + 1);
    const auto dot = name.rfind ('.');

    if (dot == std::string_view::npos)
        return false;

    const auto own = name.substr (dot);
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };

    for (auto wanted : juce::StringArray::fromTokens (extensions, ";", {}))
    {
        wanted = wanted.trim();

        // An empty entry, as in "wav;;aif", would otherwise become "." and match a name ending in
        // a dot.
        if (wanted.isEmpty())
            continue;

        if (! wanted.startsWithChar ('.'))
            wanted = "." + wanted;

        // Taken after the edits to wanted, since they may replace the storage the view points
        // into.
        const auto other = bytesOf (wanted);

        // Sizes are compared first because std::equal reads as many bytes of other as own has.
        if (other.size() == own.size()
            && std::equal (own.begin(), own.end(), other.begin(), [&] (char a, char b) { return lower (a) == lower (b); }))
            return true;
    }

    return false;
}

juce::String refusal (std::string_view pathBytes)
{
    const auto why = whyUnusable (pathBytes);
    return why.isEmpty() ? juce::String() : describeUnusable (pathBytes, why);
}

juce::String refusal (const juce::String& path)
{
    return refusal (bytesOf (path));
}

Named named (const juce::String& pathText)
{
    return named (bytesOf (pathText));
}

Named named (std::string_view pathBytes)
{
    if (auto refused = refusal (pathBytes); refused.isNotEmpty())
        return { {}, refused };

    return { juce::File (textOf (pathBytes)), {} };
}

std::string escape (std::string_view bytes)
{
    static constexpr const char* digits = "0123456789ABCDEF";
    std::string out;

    for (const auto c : bytes)
    {
        // Unsigned, so that the shift below gives an index from 0 to 15: 0xE9 becomes "%E9".
        const auto b = (unsigned char) c;

        if (b >= 0x20 && b <= 0x7E && b != '%')
        {
            out.push_back (c);
            continue;
        }

        out.push_back ('%');
        out.push_back (digits[b >> 4]);
        out.push_back (digits[b & 0x0F]);
    }

    return out;
}

bool unescape (std::string_view text, std::string& result)
{
    // Decoded into a local, so result stays untouched on failure.
    std::string bytes;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = (unsigned char) text[i];

        if (c < 0x20 || c > 0x7E)
            return false;

        if (c != '%')
        {
            bytes.push_back ((char) c);
            continue;
        }

        // Both digits must lie inside the text: "%E9" passes with i at 0, "%E" does not.
        if (i + 2 >= text.size() || ! isHexDigit (text[i + 1]) || ! isHexDigit (text[i + 2]))
            return false;

        const auto value = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 1]) * 16
                         + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 2]);

        if (value == 0)
            return false;

        bytes.push_back ((char) value);
        i += 2;
    }

    // Only what escape writes: every byte it can leave as it is, left so.
    if (escape (bytes) != text)
        return false;

    result = std::move (bytes);
    return true;
}

void storeName (juce::ValueTree& tree, const juce::Identifier& property, const juce::String& text, const juce::String& escaped)
{
    tree.setProperty (property, text, nullptr);

    // Removing the property matters when a name is replaced, or the old escaped bytes would mark
    // the new name as unopenable.
    if (escaped.isNotEmpty())
        tree.setProperty (escapedProperty (property), escaped, nullptr);
    else
        tree.removeProperty (escapedProperty (property), nullptr);
}

StoredName readName (const juce::ValueTree& tree, const juce::Identifier& property, size_t maxBytes)
{
    StoredName stored;
    stored.text = BoundedXml::textWithin (tree.getProperty (property), maxBytes);

    const auto beside = tree.getProperty (escapedProperty (property));

    if (beside.isVoid())
        return stored;

    // Three characters of escaped text per byte at most; the escaped form is
    // printable ASCII, so a String holds it safely whatever it says.
    stored.escaped = BoundedXml::textWithin (beside, maxBytes * 3);

    // Escaped bytes too long to keep are damaged ones: "%" (which no escaped
    // form can be) stands for them, so that the name still names no file
    // when it is stored again.
    if (stored.escaped.isEmpty())
        stored.escaped = "%";

    std::string bytes;

    // If a test fails, refusal stays empty while escaped stays set, so namesNoFile still holds.
    // "%E9.wav" with the matching text decodes, is not UTF-8 and earns a refusal. The explicit
    // view is needed because a std::string converts to either overload's parameter.
    if (unescape (bytesOf (stored.escaped), bytes) && ! isUtf8 (bytes) && bytes.size() <= maxBytes
        && shown (bytes) == stored.text && stored.text.isNotEmpty())
        stored.refusal = refusal (std::string_view (bytes));

    return stored;
}

} // namespace Kelmora::NameBytes
