#include "core/NameBytes.h"

#include "core/BoundedXml.h"

#include <cstring>
#include <string>

namespace Kelmora::NameBytes
{

namespace
{
    constexpr juce::juce_wchar noCharacter = 0xFFFD;

    /** The characters Windows-1252 puts at 0x80-0x9F (where Latin-1 has
        control characters); the five it leaves free are U+FFFD. */
    constexpr juce::juce_wchar windows1252[32] {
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
        char buffer[8] {};
        juce::CharPointer_UTF8 (buffer).write (c);
        out.append (buffer, std::strlen (buffer));
    }

    /** How many UTF-8 bytes the framework allots to a character it read
        (CharPointer_UTF8::getBytesRequiredFor). */
    size_t frameworkBytesFor (juce::uint32 c) noexcept
    {
        return c < 0x80 ? 1 : (c < 0x800 ? 2 : (c < 0x10000 ? 3 : 4));
    }

    /** True when the framework's text functions read every byte of the name
        as part of a character of its own size, none of them zero, and never
        step past the end of the name. They read a byte of 0x80 or more as
        CharPointer_UTF8 does: the lead of as many following bytes as its high
        bits announce (at most three), taking those that follow it as
        continuation bytes while they are ones, and stepping over all it
        announced when they only move on. */
    bool frameworkReadsWhole (std::string_view name) noexcept
    {
        size_t i = 0;

        while (i < name.size())
        {
            const auto lead = (unsigned char) name[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t announced = 0;
            juce::uint32 mask = 0x7F;

            for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
            {
                mask >>= 1;
                ++announced;
            }

            juce::uint32 value = lead & mask;
            size_t used = 1;

            while (used <= announced && i + used < name.size() && ((unsigned char) name[i + used] & 0xC0) == 0x80)
                value = (value << 6) | ((unsigned char) name[i + used++] & 0x3F);

            if (value == 0 || frameworkBytesFor (value) != used || i + 1 + announced > name.size())
                return false;

            i += used;
        }

        return true;
    }

    juce::Identifier bytesProperty (const juce::Identifier& property)
    {
        return juce::Identifier (property.toString() + "Bytes");
    }

    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }
} // namespace

std::string_view bytesOf (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return { raw, std::strlen (raw) };
}

juce::String fromBytes (std::string_view bytes)
{
    if (const auto zero = bytes.find ('\0'); zero != std::string_view::npos)
        bytes = bytes.substr (0, zero);

    if (bytes.empty())
        return {};

    // The two-pointer constructor copies the bytes as they are; the one that
    // takes a single pointer sizes its copy by reading them as UTF-8 first,
    // and overruns it for a name such as voil\xe0.wav.
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

namespace
{
    bool isUtf8Bytes (std::string_view bytes) noexcept
    {
        return BoundedXml::isStrictUtf8 (bytes.data(), bytes.size());
    }

    /** A stored text of at most maxBytes bytes, else empty (as
        BoundedXml::textWithin reads names and paths). */
    juce::String storedText (const juce::var& value, size_t maxBytes)
    {
        auto text = value.toString();
        return bytesOf (text).size() <= maxBytes ? text : juce::String();
    }
}

bool isUtf8 (const juce::String& text) noexcept
{
    return isUtf8Bytes (bytesOf (text));
}

juce::String shown (const juce::String& text)
{
    if (isUtf8 (text))
        return text;

    const auto bytes = bytesOf (text);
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

        const auto c = (unsigned char) bytes[i++];
        appendUtf8 (out, c < 0xA0 ? windows1252[c - 0x80] : (juce::juce_wchar) c);
    }

    return fromBytes (out);
}

juce::String fileName (const juce::File& file)
{
    const auto bytes = bytesOf (file.getFullPathName());
    const auto slash = bytes.rfind ('/');
    return fromBytes (slash == std::string_view::npos ? bytes : bytes.substr (slash + 1));
}

// As the framework's getFileNameWithoutExtension and getFileExtension read a
// UTF-8 name: a dot that starts the name ends no name before it, but does
// start an extension.
juce::String nameWithoutExtension (const juce::File& file)
{
    const auto name = fileName (file);
    const auto bytes = bytesOf (name);
    const auto dot = bytes.rfind ('.');
    return dot == std::string_view::npos || dot == 0 ? name : fromBytes (bytes.substr (0, dot));
}

juce::String extension (const juce::File& file)
{
    const auto name = fileName (file);
    const auto bytes = bytesOf (name);
    const auto dot = bytes.rfind ('.');
    return dot == std::string_view::npos ? juce::String() : fromBytes (bytes.substr (dot));
}

juce::String shownFileName (const juce::File& file)
{
    return shown (fileName (file));
}

juce::String shownNameWithoutExtension (const juce::File& file)
{
    return shown (nameWithoutExtension (file));
}

bool hasExtension (const juce::File& file, const juce::String& extensions)
{
    const auto ownExtension = extension (file);
    const auto own = bytesOf (ownExtension);

    if (own.empty())
        return false;

    for (auto wanted : juce::StringArray::fromTokens (extensions, ";", {}))
    {
        wanted = wanted.trim();

        if (wanted.isEmpty())
            continue;

        if (! wanted.startsWithChar ('.'))
            wanted = "." + wanted;

        const auto other = bytesOf (wanted);

        if (other.size() != own.size())
            continue;

        bool same = true;

        for (size_t i = 0; i < own.size() && same; ++i)
        {
            const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
            same = lower (own[i]) == lower (other[i]);
        }

        if (same)
            return true;
    }

    return false;
}

juce::String whyUnusable (const juce::String& path)
{
    const auto bytes = bytesOf (path);

    if (isUtf8Bytes (bytes))
        return {};

    const auto slash = bytes.rfind ('/');
    const auto folders = slash == std::string_view::npos ? std::string_view() : bytes.substr (0, slash);
    const auto name = slash == std::string_view::npos ? bytes : bytes.substr (slash + 1);

    if (! isUtf8Bytes (folders))
        return "a folder on its path is named in an encoding other than UTF-8, which the plug-in cannot follow; "
               "rename the folder to use it";

    if (! frameworkReadsWhole (name))
        return "its name is in an encoding other than UTF-8 and holds a character the plug-in cannot read safely; "
               "rename the file to use it";

    return {};
}

juce::String describeUnusable (const juce::File& file, const juce::String& why)
{
    return "\"" + shown (file.getFullPathName()) + "\": " + why;
}

juce::String escape (const juce::String& text)
{
    static constexpr const char* digits = "0123456789ABCDEF";
    std::string out;

    for (const auto c : bytesOf (text))
    {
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

    return fromBytes (out);
}

bool unescape (const juce::String& escaped, juce::String& result)
{
    const auto text = bytesOf (escaped);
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

        if (i + 2 >= text.size())
            return false;
        if (! isHexDigit (text[i + 1]) || ! isHexDigit (text[i + 2]))
            return false;

        const auto value = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 1]) * 16
                         + juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i + 2]);

        if (value == 0)
            return false;

        bytes.push_back ((char) value);
        i += 2;
    }

    auto decoded = fromBytes (bytes);

    // Only what escape writes: every byte it can leave as it is, left so.
    if (bytesOf (escape (decoded)) != text)
        return false;

    result = std::move (decoded);
    return true;
}

void storeName (juce::ValueTree& tree, const juce::Identifier& property, const juce::String& name)
{
    const auto beside = bytesProperty (property);

    if (isUtf8 (name))
    {
        tree.setProperty (property, name, nullptr);
        tree.removeProperty (beside, nullptr);
        return;
    }

    tree.setProperty (property, shown (name), nullptr);
    tree.setProperty (beside, escape (name), nullptr);
}

juce::String readName (const juce::ValueTree& tree, const juce::Identifier& property, size_t maxBytes)
{
    const auto text = storedText (tree.getProperty (property), maxBytes);
    const auto beside = tree.getProperty (bytesProperty (property));

    if (beside.isVoid() || text.isEmpty())
        return text;

    // Three characters of escaped text per byte at most.
    const auto escaped = storedText (beside, maxBytes * 3);
    juce::String bytes;

    if (escaped.isEmpty() || ! unescape (escaped, bytes) || isUtf8 (bytes) || bytesOf (bytes).size() > maxBytes
        || bytesOf (shown (bytes)) != bytesOf (text) || whyUnusable (bytes).isNotEmpty())
        return text;

    return bytes;
}

} // namespace Kelmora::NameBytes
