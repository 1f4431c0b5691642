#include "core/BoundedXml.h"

#include "core/FileChecks.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace Kelmora::BoundedXml
{

namespace
{
    constexpr size_t npos = static_cast<size_t> (-1);

    bool startsWithAt (const char* s, size_t n, size_t i, const char* prefix) noexcept
    {
        const auto length = std::strlen (prefix);
        return i + length <= n && std::memcmp (s + i, prefix, length) == 0;
    }

    size_t find (const char* s, size_t n, size_t from, const char* what) noexcept
    {
        const auto length = std::strlen (what);

        for (size_t i = from; i + length <= n; ++i)
            if (std::memcmp (s + i, what, length) == 0)
                return i;

        return npos;
    }

    /** Checks the entity starting at s[i] == '&'. Returns the index after its
        ';', or npos when it is not one the instrument's files can hold. */
    size_t checkEntity (const char* s, size_t n, size_t i) noexcept
    {
        constexpr size_t longestEntity = 12; // "&#x0010FFFF;" and room to spare
        size_t end = i + 1;

        while (end < n && end - i <= longestEntity && s[end] != ';')
            ++end;

        if (end >= n || s[end] != ';')
            return npos;

        const char* name = s + i + 1;
        const auto length = end - i - 1;

        for (const char* known : { "amp", "lt", "gt", "quot", "apos" })
            if (std::strlen (known) == length && std::memcmp (name, known, length) == 0)
                return end + 1;

        if (length < 2 || name[0] != '#')
            return npos;

        const bool hex = name[1] == 'x';
        const size_t firstDigit = hex ? 2 : 1;

        if (firstDigit >= length)
            return npos;

        juce::int64 value = 0;

        for (size_t k = firstDigit; k < length; ++k)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) name[k])
                                  : (name[k] >= '0' && name[k] <= '9' ? name[k] - '0' : -1);

            if (digit < 0)
                return npos;

            value = value * (hex ? 16 : 10) + digit;

            if (value > 0x10FFFF)
                return npos;
        }

        return isLegalXmlCharacter (value) ? end + 1 : npos;
    }

    bool isNameStart (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    bool isNameCharacter (unsigned char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    /** Walks the tags without building anything: every construct closed,
        nesting bounded, nothing the parser would have to guess about. */
    juce::String checkStructure (const char* s, size_t n, const Limits& limits)
    {
        int depth = 0;
        size_t i = 0;
        bool sawElement = false;
        std::unordered_set<std::string_view> names, attributesOfTag;

        const auto noteName = [&] (size_t start, size_t end)
        {
            names.insert (std::string_view (s + start, end - start));
            return names.size() <= (size_t) juce::jmax (0, limits.maxDistinctNames);
        };

        while (i < n)
        {
            const char c = s[i];

            if (c == '&')
            {
                i = checkEntity (s, n, i);

                if (i == npos)
                    return "unknown or malformed entity";

                continue;
            }

            if (c != '<')
            {
                ++i;
                continue;
            }

            if (startsWithAt (s, n, i, "<!--"))
            {
                const auto end = find (s, n, i + 4, "-->");
                if (end == npos)
                    return "unterminated comment";
                i = end + 3;
                continue;
            }

            if (startsWithAt (s, n, i, "<![CDATA["))
            {
                const auto end = find (s, n, i + 9, "]]>");
                if (end == npos)
                    return "unterminated CDATA section";
                i = end + 3;
                continue;
            }

            if (startsWithAt (s, n, i, "<?"))
            {
                // Only in the prolog: the framework's parser loops for ever on
                // one between an element's text.
                if (sawElement)
                    return "processing instruction after the first element";

                const auto end = find (s, n, i + 2, "?>");
                if (end == npos)
                    return "unterminated processing instruction";
                i = end + 2;
                continue;
            }

            if (startsWithAt (s, n, i, "<!"))
                return "document type declarations are not accepted";

            const bool closing = i + 1 < n && s[i + 1] == '/';
            size_t j = i + (closing ? 2 : 1);

            // A tag starts with its name, right after the bracket.
            if (j >= n || ! isNameStart ((unsigned char) s[j]))
                return "tag without a name";

            const auto nameStart = j;
            while (j < n && isNameCharacter ((unsigned char) s[j]))
                ++j;

            if (! noteName (nameStart, j))
                return "too many distinct names";

            attributesOfTag.clear();

            // Then, strictly: (space name space? = space? quoted-value)*
            // space? and > or />; a closing tag has nothing but space. The
            // framework's parser, left half-way through a malformed tag, can
            // loop for ever.
            const auto isSpace = [] (char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };

            for (;;)
            {
                const auto spaceStart = j;
                while (j < n && isSpace (s[j]))
                    ++j;

                if (j >= n)
                    return "unterminated tag";

                if (s[j] == '>' || (! closing && s[j] == '/' && j + 1 < n && s[j + 1] == '>'))
                    break;

                if (closing || j == spaceStart || ! isNameStart ((unsigned char) s[j]))
                    return "malformed tag";

                const auto attributeStart = j;
                while (j < n && isNameCharacter ((unsigned char) s[j]))
                    ++j;

                // The framework keeps the first of two, a reader of ours
                // might check the other: an element says each thing once.
                if (! attributesOfTag.insert (std::string_view (s + attributeStart, j - attributeStart)).second)
                    return "repeated attribute";
                if (! noteName (attributeStart, j))
                    return "too many distinct names";
                while (j < n && isSpace (s[j]))
                    ++j;
                if (j >= n || s[j] != '=')
                    return "attribute without a value";
                ++j;
                while (j < n && isSpace (s[j]))
                    ++j;
                if (j >= n || (s[j] != '"' && s[j] != '\''))
                    return "attribute value without quotes";

                const char quote = s[j++];

                while (j < n && s[j] != quote)
                {
                    if (s[j] == '<')
                        return "'<' inside an attribute value";

                    if (s[j] == '&')
                    {
                        j = checkEntity (s, n, j);
                        if (j == npos)
                            return "unknown or malformed entity";
                        continue;
                    }

                    ++j;
                }

                if (j >= n)
                    return "unterminated attribute value";
                ++j;
            }

            if (s[j] == '/')
                ++j; // the '>' of "/>" follows

            if (closing)
            {
                if (depth == 0)
                    return "closing tag without an element";
                --depth;
            }
            else if (s[j - 1] != '/')
            {
                if (++depth > limits.maxDepth)
                    return "elements nested too deeply";
            }

            sawElement = true;

            i = j + 1;
        }

        return {};
    }

    Outcome failure (const juce::String& why)
    {
        Outcome outcome;
        outcome.error = why;
        return outcome;
    }
} // namespace

size_t strictUtf8SequenceLength (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (numBytes == 0)
        return 0;

    const unsigned c = bytes[0];

    if (c < 0x80)
        return c != 0 ? 1 : 0;

    size_t extra = 0;
    unsigned value = 0, minimum = 0;

    if ((c & 0xE0) == 0xC0)      { extra = 1; value = c & 0x1F; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; minimum = 0x10000; }
    else return 0;

    if (numBytes <= extra)
        return 0;

    for (size_t k = 1; k <= extra; ++k)
    {
        const unsigned next = bytes[k];

        if ((next & 0xC0) != 0x80)
            return 0;

        value = (value << 6) | (next & 0x3F);
    }

    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;

    return extra + 1;
}

bool isStrictUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = strictUtf8SequenceLength (bytes + i, numBytes - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

int intValue (const juce::String& text)
{
    // The framework's reading (white space, an optional minus, then digits),
    // held in 64 bits and stopped once it is far past int's range.
    constexpr juce::int64 farPastInt = juce::int64 (1) << 40;

    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    juce::int64 n = 0;
    for (; *p >= '0' && *p <= '9' && n < farPastInt; ++p)
        n = n * 10 + (*p - '0');

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               negative ? -n : n);
}

double doubleValue (const juce::String& given)
{
    auto text = given;
    const auto e = text.indexOfAnyOf ("eE");

    if (e >= 0)
    {
        auto p = text.getCharPointer() + e + 1;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        while (*p == '0')
            ++p;

        int significant = 0;
        auto end = p;
        for (; end.isDigit(); ++end)
            ++significant;

        // The same number as far as a double goes: infinity or zero.
        if (significant > 9)
            text = text.substring (0, e + 1) + (negative ? "-999999" : "999999") + juce::String (end);
    }

    return text.getDoubleValue();
}

int intAttribute (const juce::XmlElement& xml, juce::StringRef name, int fallback)
{
    return xml.hasAttribute (name) ? intValue (xml.getStringAttribute (name)) : fallback;
}

double doubleAttribute (const juce::XmlElement& xml, juce::StringRef name, double fallback)
{
    return xml.hasAttribute (name) ? doubleValue (xml.getStringAttribute (name)) : fallback;
}

Outcome parse (const void* data, size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes == 0)
        return failure ("the file is empty");

    if (numBytes > limits.maxBytes)
        return failure ("the file is too large");

    const auto* text = static_cast<const char*> (data);

    if (numBytes >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    if (! isStrictUtf8 (text, numBytes))
        return failure ("the file is not valid UTF-8 text");

    if (const auto problem = checkStructure (text, numBytes, limits); problem.isNotEmpty())
        return failure ("the file is not well-formed XML: " + problem);

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) numBytes));
    Outcome outcome;
    outcome.element = document.getDocumentElement();

    if (outcome.element == nullptr)
        outcome.error = "the file is not well-formed XML: " + document.getLastParseError();

    return outcome;
}

bool isLegalXmlCharacter (juce::int64 c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD
        || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

juce::String textWithin (const juce::var& value, size_t maxBytes, const juce::String& fallback)
{
    auto text = value.toString();
    return text.getNumBytesAsUTF8() <= maxBytes ? text : fallback;
}

juce::String whyUnreadable (const void* data, size_t numBytes, const Limits& limits)
{
    return parse (data, numBytes, limits).error;
}

Outcome readFile (const juce::File& file, const Limits& limits)
{
    const auto read = FileChecks::readRegularFile (file, limits.maxBytes);

    if (! read.ok())
        return failure (read.error);

    return parse (read.bytes.getData(), read.bytes.getSize(), limits);
}

} // namespace Kelmora::BoundedXml
