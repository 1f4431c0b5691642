// What the update check reads, with no thread and no network: the
// preferences file, the manifest, version numbers and download addresses.
// The readers take outside bytes and refuse what the framework's JSON
// parser would mishandle before it gets there.

#include "KelmUpdate.h"

namespace KelmUpdate
{
namespace
{
    constexpr juce::int64 thirtyDaysMs = 2592000000LL;
    constexpr juce::int64 oneDayMs = 86400000LL;
    const juce::String unsupportedText { "Update manifest has an unsupported format." };

    /** The three numbers of a version as digit texts without their leading
        zeros ("0" for zero), so that they compare by value at any length. */
    bool versionParts (const juce::String& text, juce::String parts[3])
    {
        const auto trimmed = text.trim();
        juce::StringArray tokens;
        tokens.addTokens (trimmed, ".", "");

        if (tokens.size() != 3)
            return false;

        for (int i = 0; i < 3; ++i)
        {
            const auto& token = tokens[i];

            if (token.isEmpty() || ! token.containsOnly ("0123456789"))
                return false;

            const auto value = token.trimCharactersAtStart ("0");
            parts[i] = value.isEmpty() ? juce::String ("0") : value;
        }

        return true;
    }

    /** Compares two numbers given as digit texts without leading zeros. */
    int compareNumbers (const juce::String& a, const juce::String& b)
    {
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;

        return a.compare (b);
    }

    bool isHostCharacter (juce::juce_wchar c) noexcept
    {
        // Letters, digits, '-', '.', '_' (found in real host names) and any
        // non-ASCII character of an internationalised name.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c > 127;
    }

    /** Follows the strings of a JSON text one character at a time. The
        framework's JSON parser takes strings in single quotes as well as
        double quotes, so both delimit one here. */
    class JsonStrings
    {
    public:
        /** True when c lies inside a string that opened before it (its
            closing quote included). */
        bool continues (char c) noexcept
        {
            if (quote == 0)
                return false;

            if (escaped)          escaped = false;
            else if (c == '\\')   escaped = true;
            else if (c == quote)  quote = 0;
            return true;
        }

        /** True when c, outside every string, opens one. */
        bool opens (char c) noexcept
        {
            if (c != '"' && c != '\'')
                return false;

            quote = c;
            return true;
        }

    private:
        char quote = 0;
        bool escaped = false;
    };

    /** The framework's JSON reader multiplies digits into a 64-bit integer,
        and an exponent's digits into an int, without an overflow check. No
        number of ours has more than 18 digits or an exponent at all, so a
        longer run, or an exponent of more than four digits, outside the
        strings is refused before it gets there; so is a minus sign not
        followed by a digit, whose next character (a quote, say) the reader
        would take as a digit. */
    bool jsonNumbersFit (const char* text, size_t numBytes) noexcept
    {
        JsonStrings strings;
        bool exponent = false;
        int digits = 0;
        char previous = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            const auto c = text[i];

            if (strings.continues (c))
            {
                previous = c;
                continue;
            }

            strings.opens (c);

            // The reader takes whatever follows a minus sign as its first
            // digit, a quote included: a minus must lead to a digit.
            if (c == '-' && ! (exponent && (previous == 'e' || previous == 'E')))
            {
                auto next = i + 1;
                while (next < numBytes && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n'))
                    ++next;
                if (next >= numBytes || text[next] < '0' || text[next] > '9')
                    return false;
            }

            const bool digit = c >= '0' && c <= '9';

            if ((c == 'e' || c == 'E') && ((previous >= '0' && previous <= '9') || previous == '.'))
            {
                exponent = true;
                digits = 0;
            }
            else if (digit)
            {
                if (++digits > (exponent ? 4 : 18))
                    return false;
            }
            else if (! (exponent && (c == '+' || c == '-') && (previous == 'e' || previous == 'E')))
            {
                exponent = false;
                digits = 0;
            }

            previous = c;
        }

        return true;
    }
} // namespace

//==============================================================================
std::optional<StoredPreferences> readPreferences (const void* data, size_t numBytes)
{
    if (numBytes > maxPreferencesBytes)
        return std::nullopt;

    const auto* text = static_cast<const char*> (data);

    if (! jsonNestingWithin (text, numBytes, maxJsonNesting) || ! jsonNumbersFit (text, numBytes)
        || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return std::nullopt;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text, (int) numBytes));

    if (! parsed.isObject())
        return std::nullopt;

    // The framework's text-to-number conversions overflow on long digit
    // runs: a time is at most 18 digits (anything else reads as 0, never),
    // and the switch is a JSON true/false, a number, or "true"/"1".
    const auto timeOf = [&parsed] (const char* name) -> juce::int64
    {
        const auto text = parsed.getProperty (name, "0").toString().trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
            return 0;
        return text.getLargeIntValue();
    };
    const auto flag = parsed.getProperty ("automaticallyCheck", false);

    StoredPreferences p;
    if (flag.isBool())
        p.automaticallyCheck = (bool) flag;
    else if (flag.isInt() || flag.isInt64() || flag.isDouble())
        p.automaticallyCheck = (double) flag != 0.0;
    else if (flag.isString())
        p.automaticallyCheck = flag.toString().trim().equalsIgnoreCase ("true") || flag.toString().trim() == "1";
    p.lastAttemptMs = timeOf ("lastAttemptMs");
    p.lastSuccessMs = timeOf ("lastSuccessfulMs");
    p.availableVersion = parsed.getProperty ("availableVersion", {}).toString();
    p.availableUrl = parsed.getProperty ("availableUrl", {}).toString();
    return p;
}

bool automaticCheckDue (juce::int64 nowMs, juce::int64 lastAttemptMs,
                        juce::int64 lastSuccessMs, bool enabled) noexcept
{
    if (! enabled)
        return false;

    if (lastSuccessMs > 0 && nowMs - lastSuccessMs < thirtyDaysMs)
        return false;

    return lastAttemptMs <= 0 || nowMs - lastAttemptMs >= oneDayMs;
}

bool jsonNestingWithin (const char* text, size_t numBytes, int maxDepth) noexcept
{
    // A bracket inside a string of either kind does not nest, and one
    // outside every string always counts.
    JsonStrings strings;
    int depth = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if (strings.continues (c) || strings.opens (c))
            continue;

        if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

ManifestOutcome readManifest (const void* data, size_t numBytes,
                              const juce::String& productKey, const juce::String& displayName)
{
    ManifestOutcome outcome;
    outcome.error = unsupportedText;

    const auto* text = static_cast<const char*> (data);

    if (numBytes > (size_t) maxManifestBytes)
    {
        outcome.error = manifestTooLargeText;
        return outcome;
    }

    if (numBytes == 0 || ! jsonNestingWithin (text, numBytes, maxJsonNesting) || ! jsonNumbersFit (text, numBytes)
        || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return outcome;

    const auto manifest = juce::JSON::parse (juce::String::fromUTF8 (text, (int) numBytes));

    if (manifest.getProperty ("schemaVersion", {}).toString().getIntValue() != 1)
        return outcome;

    juce::var releases;

    if (auto* products = manifest.getProperty ("products", {}).getDynamicObject(); products != nullptr && productKey.isNotEmpty())
        releases = products->getProperty (productKey);

    if (! releases.isArray())
    {
        outcome.error = displayName + " is not listed in the update manifest.";
        return outcome;
    }

    outcome.listed = true;
    outcome.error.clear();

    const auto running = Kelmora::runningVersion();

    // What the service keeps goes into its preferences file: a stable
    // release whose fields are past their bounds makes the whole manifest
    // suspect, and it is refused with the reason before anything is chosen.
    for (const auto& release : *releases.getArray())
    {
        if (release.getProperty ("channel", {}).toString() != "stable")
            continue;

        for (const auto* field : { "downloadPage", "download" })
        {
            if (const auto problem = releaseFieldProblem (release.getProperty ("version", {}).toString(),
                                                          release.getProperty (field, {}).toString());
                problem.isNotEmpty())
            {
                outcome.listed = false;
                outcome.error = problem;
                return outcome;
            }
        }
    }

    for (const auto& release : *releases.getArray())
    {
        if (release.getProperty ("channel", {}).toString() != "stable")
            continue;

        const auto version = release.getProperty ("version", {}).toString().trim();
        auto address = release.getProperty ("downloadPage", {}).toString();

        if (! Service::isHttps (address))
            address = release.getProperty ("download", {}).toString();

        if (! Service::newerInSameMajor (version, running) || ! Service::isHttps (address))
            continue;

        if (outcome.version.isEmpty() || Service::newerInSameMajor (version, outcome.version))
        {
            outcome.version = version;
            outcome.address = address;
        }
    }

    return outcome;
}

bool Service::newerInSameMajor (const juce::String& candidate, const juce::String& reference)
{
    juce::String c[3], r[3];

    if (! versionParts (candidate, c) || ! versionParts (reference, r) || compareNumbers (c[0], r[0]) != 0)
        return false;

    const auto minor = compareNumbers (c[1], r[1]);
    return minor > 0 || (minor == 0 && compareNumbers (c[2], r[2]) > 0);
}

juce::String releaseFieldProblem (const juce::String& version, const juce::String& address)
{
    const auto trimmed = version.trim();

    if (trimmed.length() > maxVersionLength)
        return "Update manifest refused: a release version is longer than " + juce::String (maxVersionLength) + " characters.";

    juce::StringArray numbers;
    numbers.addTokens (trimmed, ".", "");

    for (const auto& number : numbers)
        if (number.length() > maxVersionPartDigits && number.containsOnly ("0123456789"))
            return "Update manifest refused: a release version has a number of more than "
                 + juce::String (maxVersionPartDigits) + " digits.";

    if (address.length() > maxAddressLength)
        return "Update manifest refused: a download address is longer than " + juce::String (maxAddressLength) + " characters.";

    return {};
}

bool Service::isHttps (const juce::String& address)
{
    // The browser is started without a shell, so any other character of the
    // address reaches it as plain text: only white space and the host matter.
    if (! address.startsWithIgnoreCase ("https://") || address.containsAnyOf (" \t\r\n"))
        return false;

    for (auto c : address)
        if (c < 0x20 || c == 0x7f)
            return false;

    const auto rest = address.substring (8);
    const auto authorityEnd = [&rest]
    {
        const auto end = rest.indexOfAnyOf ("/?#");
        return end < 0 ? rest.length() : end;
    }();

    // Authority: a host name, IPv4 or bracketed IPv6 address, and an optional
    // port. No user information.
    const auto authority = rest.substring (0, authorityEnd);
    juce::String host = authority, port;

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 2 || ! authority.substring (1, close).containsOnly ("0123456789abcdefABCDEF:."))
            return false;

        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);

        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return false;

            port = after.substring (1);
            if (port.isEmpty())
                return false;
        }
    }
    else
    {
        if (const auto colon = authority.indexOfChar (':'); colon >= 0)
        {
            host = authority.substring (0, colon);
            port = authority.substring (colon + 1);

            if (port.isEmpty())
                return false;
        }

        if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-') || host.contains (".."))
            return false;

        for (auto c : host)
            if (! isHostCharacter (c))
                return false;
    }

    return port.isEmpty() || (port.length() <= 5 && port.containsOnly ("0123456789"));
}
} // namespace KelmUpdate
