/*
 * Tests the update check from its plain rules up to whole checks over the network. The version,
 * address, timing and manifest rules run as tables with no server; the fixture tests build a
 * Service in a home folder of their own, and many of them point it at a local test server through
 * environment variables. The Service reads the preferences file and the manifest address as it is
 * built, so files and variables must be in place before that. Checks run on the update thread, so
 * the tests poll its flags and then compare the status text, the preferences file and the requests
 * the server counted.
 */
#include <gtest/gtest.h>

#include "ui/settings/KelmUpdate.h"
#include "support/UpdateTestServer.h"

#include <memory>

using KelmUpdate::Service;
using namespace KelmoraTest;

namespace
{
    // These texts are compared whole with what the service reports, so a change of wording there,
    // down to a full stop, has to be made here too.
    const juce::String noCheckText     = "No update check performed.";
    // Not expected as a result by any test here: waitUntilIdle uses it to tell that a check has
    // not yet put its outcome in the status line.
    const juce::String checkingText    = "Checking for updates...";
    const juce::String unavailableText = "Update service unavailable. Your plugin works normally offline.";
    const juce::String tooLargeText    = "Update manifest is too large.";
    const juce::String unsupportedText = "Update manifest has an unsupported format.";
    const juce::String notListedText   = "Kelmora is not listed in the update manifest.";
    // Holds the version and revision of the running build, so it must change with them. The tables
    // below also rest on 0.1.0 being the running version: 0.1.2 counts as newer, 0.1.0 and 0.0.9
    // do not.
    const juce::String upToDateText    = "Kelmora is up to date (v0.1.0 rev96).";
    const juce::String longVersionText = "Update manifest refused: a release version is longer than 32 characters.";
    const juce::String longNumberText  = "Update manifest refused: a release version has a number of more than 12 digits.";
    const juce::String longAddressText = "Update manifest refused: a download address is longer than 2048 characters.";

    // A version of 0.1. and n nines; an address of n characters.
    juce::String nines (int n) { return "0.1." + juce::String::repeatedString ("9", n); }
    juce::String addressOf (int n) { return "https://a.example/" + juce::String::repeatedString ("a", n - 18); }

    // One day in milliseconds, 24 * 60 * 60 * 1000, the unit of the stored times. It is 64 bits
    // wide because 30 * day is 2,592,000,000, more than a 32-bit int can hold.
    constexpr juce::int64 day = 86400000LL;

    // Builds one release as JSON by joining text, with no escaping: a quote or a backslash in an
    // argument would change the JSON itself. An empty download still writes the field, with an
    // empty string.
    juce::String release (const juce::String& version, const juce::String& page,
                          const juce::String& channel = "stable", const juce::String& download = {})
    {
        return "{\"channel\": \"" + channel + "\", \"version\": \"" + version + "\", \"downloadPage\": \"" + page
             + "\", \"download\": \"" + download + "\"}";
    }

    // The schema and the releases go in exactly as given, without quotes of their own. So "2"
    // becomes the number 2, "\"1\"" becomes the text "1", and a release of "42" puts a bare number
    // in the list, which lets the tables build odd manifests.
    juce::String manifest (const juce::StringArray& releases, const juce::String& schema = "1",
                           const juce::String& product = "Kelmora")
    {
        return "{\"schemaVersion\": " + schema + ", \"products\": {\"" + product + "\": ["
             + releases.joinIntoString (", ") + "]}}";
    }

    // The worked example: 1.0.0 is another major, "Stable" and "beta" do not count.
    const juce::String newerManifest = manifest ({ release ("0.1.2", "https://pallowen.example/0.1.2"),
                                                   release ("1.0.0", "https://pallowen.example/1.0.0"),
                                                   release ("0.3.0", "https://pallowen.example/0.3.0"),
                                                   release ("0.4.0", "https://pallowen.example/0.4.0", "Stable"),
                                                   release ("0.5.0", "https://pallowen.example/0.5.0", "beta") });
    // One release equal to the running 0.1.0 and one older: the product is listed, but nothing in
    // it is an update.
    const juce::String upToDateManifest = manifest ({ release ("0.1.0", "https://pallowen.example/0.1.0"),
                                                      release ("0.0.9", "https://pallowen.example/0.0.9") });

    // Reads a manifest as the running product would, without a service or a network.
    KelmUpdate::ManifestOutcome read (const juce::String& text)
    {
        // readManifest takes a pointer and a length in bytes, so the UTF-8 copy needs a name of
        // its own to stay alive through the call.
        const auto utf8 = text.toStdString();
        return KelmUpdate::readManifest (utf8.data(), utf8.size(), "Kelmora", "Kelmora");
    }

    /** Runs the test thread until the service has no check pending or running. */
    bool waitUntilIdle (const Service& service, int maxMilliseconds = 60000)
    {
        // Counts only the sleeps, so the limit is a lower bound on the real time waited: 6000
        // rounds of 10 ms make the default of 60 seconds.
        for (int waited = 0; waited < maxMilliseconds; waited += 10)
        {
            // The status text is tested along with the two flags because the callers compare it
            // next: without that, a caller could go on while the line still says that a check is
            // running.
            if (! service.checkPending.load() && ! service.checkInFlight.load()
                && service.statusText() != checkingText)
                return true;

            juce::Thread::sleep (10);
        }

        return false;
    }

    /** Waits until the update thread has woken after this call, looked for a
        request and gone back to sleep: had anything asked it for a check
        before, that check would have run by then. */
    bool waitUntilTheThreadLookedAgain (const Service& service, int maxMilliseconds = 60000)
    {
        // The count is taken before the first wait, so what follows is measured from the moment of
        // the call.
        const auto before = service.timesGoneToSleep();

        for (int waited = 0; waited < maxMilliseconds; waited += 10)
        {
            // One more sleep is not enough. If the count is 7 on entry, the thread may already
            // have looked for a request and be about to sleep, which makes it 8 without a new
            // look. To reach 9 it has to wake and look again after the call began.
            if (service.timesGoneToSleep() >= before + 2)
                return true;

            juce::Thread::sleep (10);
        }

        return false;
    }

    // Writes the same keys, order and spacing as the service's own file, which
    // PreferencesFileFormat compares byte for byte. The two times are JSON text, not numbers, and
    // nothing is escaped.
    juce::String preferencesJson (bool automatic, juce::int64 attempt, juce::int64 success,
                                  const juce::String& version, const juce::String& url)
    {
        return juce::String ("{\"automaticallyCheck\": ") + (automatic ? "true" : "false")
             + ", \"lastAttemptMs\": \"" + juce::String (attempt)
             + "\", \"lastSuccessfulMs\": \"" + juce::String (success)
             + "\", \"availableVersion\": \"" + version
             + "\", \"availableUrl\": \"" + url + "\"}";
    }
}

//==============================================================================
TEST (UpdateVersion, NewerInSameMajor)
{
    // The candidate is the offered version and the reference the installed one. The parts compare
    // as numbers: 0.10.0 beats 0.9.0 because 10 is more than 9, although as text "10" sorts before
    // "9". A text that is not three plain numbers makes the answer false on either side.
    struct Case { const char* candidate; const char* reference; bool newer; };
    const Case cases[] = {
        { "0.1.1", "0.1.0", true },
        { "0.2.0", "0.1.9", true },
        { "0.10.0", "0.9.0", true },
        { "0.1.0", "0.1.0", false },         // equal is not newer
        { "0.0.9", "0.1.0", false },
        { "1.0.0", "0.1.0", false },         // another major
        { " 0.2.0 ", "0.1.0", true },        // spaces around the whole text are trimmed
        { "0.2", "0.1.0", false },           // two parts
        { "0.2.0.1", "0.1.0", false },       // four parts
        { "0.2.0-beta", "0.1.0", false },
        { "0. 2.0", "0.1.0", false },        // space inside
        { "0.+2.0", "0.1.0", false },
        { "0.-2.0", "0.1.0", false },
        { "0..0", "0.1.0", false },
        { "", "0.1.0", false },
        { "0.2.0", "garbage", false },
        { "0.99999999999999999999.0", "0.1.0", true },   // long digit runs do not wrap
        // Numbers compare by value: leading zeros do not count, and a number
        // of any length compares correctly.
        { "0.0000000000.0", "0.1.0", false },
        { "0.01.0", "0.1.0", false },
        { "00.2.0", "0.1.0", true },
        { "0.0000000001.1", "0.1.0", true },
        { "0.1.0000000000000000000001", "0.1.0", true },
        { "0.99999999999999999999.0", "0.99999999999999999998.7", true },
        { "0.99999999999999999998.7", "0.99999999999999999999.0", false },
        { "0.100000000000000000000.0", "0.99999999999999999999.0", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Service::newerInSameMajor (c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
}

// The rule covers the scheme, the host, the port and white space or control characters; the rest
// of the path is left alone, so even the broken escape %zz passes. The scheme may be in capitals.
TEST (UpdateVersion, UsableAddresses)
{
    // Among the port rows, 99999999 is beyond the highest TCP port, 65535, "12a" is not a number,
    // and a colon with nothing after it is refused as well. A bracketed IPv6 host with a port is
    // accepted.
    struct Case { const char* address; bool usable; };
    const Case cases[] = {
        { "https://pallowen.example/kelmora", true },
        { "HTTPS://Pallowen.Example/Kelmora", true },
        { "https://pallowen.example:8443/a/b?x=1&y=2#top", true },
        { "https://127.0.0.1/x", true },
        { "https://[::1]:8443/x", true },
        { "https://pallowen.example/a%20b", true },
        { "https://pallowen.example", true },
        { "http://pallowen.example/x", false },
        { "ftp://pallowen.example/x", false },
        { "https://", false },
        { "https:///path", false },
        { "https://pallowen.example/a b", false },
        { "https://pallowen.example/a\tb", false },
        { "https://pallowen.example/a\nb", false },
        { "https://pallowen.example/a\rb", false },
        // The browser starts without a shell: these reach it as plain text.
        { "https://x/$(touch /tmp/kelmora-pwned)", false },  // the space
        { "https://x/$(touch${IFS}/tmp/kelmora-pwned)", true },
        { "https://x/`id`", true },
        { "https://x/a;b'c", true },
        { "https://x/a\"b", true },
        { "https://x/a|b", true },
        { "https://x/a\\b", true },
        { "https://x/a<b>", true },
        { "https://pallowen.example/Kelmora_(2026)!$'*.dmg", true },
        { "https://dl_cdn.pallowen.example/x", true },        // underscores in real host names
        { "https://pallowen.example/%zz", true },
        { "https://pallowen.example/a\x01b", false },          // control characters
        { "https://pallowen..example/", false },
        { "https://user@pallowen.example/", false },         // no user information
        { "https://pallowen.example:/x", false },
        { "https://pallowen.example:99999999/x", false },
        { "https://-pallowen.example/", false },
        { "https://.pallowen.example/", false },
        { "https://pallowen.example:12a/", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Service::isHttps (c.address), c.usable) << c.address;

    // The letters outside ASCII are given as UTF-8 bytes, hence fromUTF8. The literals are split
    // because a hex escape takes in every hex digit that follows: without the break, the "e" after
    // \x9f and the "c" after \xbc would become part of the escape.
    EXPECT_TRUE (Service::isHttps (juce::String::fromUTF8 ("https://pallowen.example/caf\xc3\xa9/Gr\xc3\xbc\xc3\x9f""e")));
    EXPECT_TRUE (Service::isHttps (juce::String::fromUTF8 ("https://b\xc3\xbc" "cher.example/")));
}

//==============================================================================
TEST (UpdatePolicy, AutomaticCheckTable)
{
    // A fixed time in place of the clock, so the rows can sit exactly on a limit or one
    // millisecond short of it.
    const juce::int64 now = 1800000000000LL;

    // Two waits apply: 30 days after a success and one day after an attempt. A success at now - 30
    // * day + 1 is one millisecond too young, while one at now - 30 * day is due. An attempt at
    // now - day / 12 is two hours old and holds the check back although the last success is 40
    // days old. A time of zero or below counts as never.
    struct Case { const char* name; juce::int64 attempt; juce::int64 success; bool optedIn; bool due; };
    const Case cases[] = {
        { "never checked, opted in",                 0,                0,                 true,  true },
        { "never checked, not opted in",             0,                0,                 false, false },
        { "success 10 days ago",                     now - 10 * day,   now - 10 * day,    true,  false },
        { "success just under 30 days ago",          now - 40 * day,   now - 30 * day + 1, true, false },
        { "success exactly 30 days ago",             now - 30 * day,   now - 30 * day,    true,  true },
        { "success 40 days ago, attempt 2 h ago",    now - day / 12,   now - 40 * day,    true,  false },
        { "success 40 days ago, attempt 1 day ago",  now - day,        now - 40 * day,    true,  true },
        { "no success, attempt 23 h ago",            now - day + 3600000, 0,              true,  false },
        { "no success, attempt 2 days ago",          now - 2 * day,    0,                 true,  true },
        { "negative attempt counts as never",        -5,               0,                 true,  true },
        { "old success, not opted in",               now - 90 * day,   now - 90 * day,    false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KelmUpdate::automaticCheckDue (now, c.attempt, c.success, c.optedIn), c.due) << c.name;
}

//==============================================================================
TEST (UpdateManifest, ReleaseChoice)
{
    // With 0.1.0 running, newerManifest leaves 0.1.2 and 0.3.0 to choose from, and 0.3.0 wins
    // whatever the order of the list. The version at its bound is 12 + 1 + 12 + 1 + 6 = 32
    // characters long; it compares as 0.2.1 but comes back with its zeros as written. Spaces
    // around a version, by contrast, are gone from the result.
    struct Case { const char* name; juce::String text; juce::String version; juce::String address; };
    const Case cases[] = {
        { "newest stable in the same major", newerManifest, "0.3.0", "https://pallowen.example/0.3.0" },
        { "nothing newer", upToDateManifest, "", "" },
        { "empty release list", manifest ({}), "", "" },
        { "first of equal versions wins",
          manifest ({ release ("0.2.0", "https://first.example/"), release ("0.2.0", "https://second.example/") }),
          "0.2.0", "https://first.example/" },
        { "unusable page falls back to download",
          manifest ({ release ("0.2.0", "https://pallowen.example/a b", "stable", "https://pallowen.example/dl") }),
          "0.2.0", "https://pallowen.example/dl" },
        { "no usable address at all",
          manifest ({ release ("0.2.0", "http://pallowen.example/", "stable", "https://x/a\tb") }), "", "" },
        { "not versions", manifest ({ release ("0.2", "https://a.example/"), release ("0.2.0-beta", "https://a.example/") }), "", "" },
        { "spaces around the version",
          manifest ({ release (" 0.2.1 ", "https://a.example/") }), "0.2.1", "https://a.example/" },
        { "schema as text", manifest ({ release ("0.2.0", "https://a.example/") }, "\"1\""), "0.2.0", "https://a.example/" },
        { "non-object releases are skipped",
          manifest ({ "42", "\"x\"", "[]", release ("0.2.0", "https://a.example/") }), "0.2.0", "https://a.example/" },
        { "fields at their bounds, the version compared by value",
          manifest ({ release ("000000000000.000000000002.000001", addressOf (2048)) }),
          "000000000000.000000000002.000001", addressOf (2048) },
        { "leading zeros are no higher number",
          manifest ({ release ("0.0000000000.0", "https://a.example/"), release ("0.01.0", "https://a.example/") }), "", "" },
        { "only stable releases are read, so only theirs are bounded",
          manifest ({ release (nines (40), addressOf (4000), "beta"), release ("0.2.0", "https://a.example/") }),
          "0.2.0", "https://a.example/" },
    };

    for (const auto& c : cases)
    {
        const auto outcome = read (c.text);
        // Listed means that the product's list was found and read, not that it holds an update:
        // the rows with an empty version expect true here as well. The service's "up to date" text
        // depends on that difference.
        EXPECT_TRUE (outcome.listed) << c.name;
        EXPECT_EQ (outcome.version, c.version) << c.name;
        EXPECT_EQ (outcome.address, c.address) << c.name;
    }
}

TEST (UpdateManifest, Failures)
{
    // The bounds are tried one step past the limit. "0.2." and 29 zeros make 33 characters against
    // 32, and 0000000000009 has 13 digits against 12 although its value is just 9, so digits are
    // counted, not size. The 300,000 nines break both version limits, and the length is the one
    // reported.
    struct Case { const char* name; juce::String text; juce::String error; };
    const Case cases[] = {
        { "schema 2", manifest ({ release ("0.2.0", "https://a.example/") }, "2"), unsupportedText },
        { "no schema", "{\"products\": {\"Kelmora\": []}}", unsupportedText },
        { "not JSON", "<html>hello</html>", unsupportedText },
        { "empty", "", unsupportedText },
        { "top-level array", "[1, 2, 3]", unsupportedText },
        { "deep nesting", juce::String::repeatedString ("[", 40000), unsupportedText },
        { "deep nesting inside a valid manifest",
          "{\"schemaVersion\": 1, \"products\": {\"Kelmora\": [], \"x\": " + juce::String::repeatedString ("{\"a\":", 100)
            + "1" + juce::String::repeatedString ("}", 100) + "}}", unsupportedText },
        { "product missing", manifest ({}, "1", "Other"), notListedText },
        { "product not an array", "{\"schemaVersion\": 1, \"products\": {\"Kelmora\": {}}}", notListedText },
        { "products not an object", "{\"schemaVersion\": 1, \"products\": [1]}", notListedText },
        // Fields past their bounds refuse the whole manifest, with the reason.
        { "a version of 300,000 nines", manifest ({ release (nines (300000), "https://a.example/") }), longVersionText },
        { "a version of 33 characters", manifest ({ release ("0.2." + juce::String::repeatedString ("0", 29), "https://a.example/") }),
          longVersionText },
        { "a version number of 13 digits", manifest ({ release ("0.1.0000000000009", "https://a.example/") }), longNumberText },
        { "a download page of 400 KB", manifest ({ release ("0.2.0", addressOf (400000)) }), longAddressText },
        { "a fallback address of 2049 characters",
          manifest ({ release ("0.2.0", "https://a.example/", "stable", addressOf (2049)) }), longAddressText },
        { "a hostile release after a good one",
          manifest ({ release ("0.2.0", "https://a.example/"), release (nines (40), "https://a.example/") }), longVersionText },
    };

    for (const auto& c : cases)
    {
        const auto outcome = read (c.text);
        EXPECT_FALSE (outcome.listed) << c.name;
        EXPECT_EQ (outcome.error, c.error) << c.name;
        // A refusal hands over no release at all, not even a good one that stood earlier in the
        // list, as in the last row.
        EXPECT_TRUE (outcome.version.isEmpty()) << c.name;
    }
}

TEST (UpdateManifest, NestingCountsOnlyStructure)
{
    // Opening brackets alone, one more than the limit of 32. They are never closed, which shows
    // that the depth is judged without the text having to be valid JSON.
    const auto brackets = juce::String::repeatedString ("[", 33).toStdString();
    EXPECT_FALSE (KelmUpdate::jsonNestingWithin (brackets.data(), brackets.size(), 32));

    // Brackets inside strings, escaped quotes included, are text.
    const std::string inString = "{\"a\": \"" + std::string (5000, '[') + "\\\"" + std::string (5000, '{') + "\"}";
    // The C++ text \\\" puts an escaped quote in the JSON. If that quote ended the string, the
    // 5000 braces after it would count as nesting and go far past 32; read correctly, the depth is
    // 1.
    EXPECT_TRUE (KelmUpdate::jsonNestingWithin (inString.data(), inString.size(), 32));

    // Six brackets open here, but no more than three at once: the outer list, then [[4]] inside
    // it. The limits of 3 and 2 show that a closing bracket lowers the depth again and that the
    // limit itself is still allowed.
    const std::string flat = "[[1],[2],[3],[[4]]]";
    EXPECT_TRUE (KelmUpdate::jsonNestingWithin (flat.data(), flat.size(), 3));
    EXPECT_FALSE (KelmUpdate::jsonNestingWithin (flat.data(), flat.size(), 2));
}

//==============================================================================
/** Each test gets its own configuration folder and no address override unless
    it starts a server. */
class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The preferences live under ~/.config: give each test a home of its own.
        home = homeFolder.getFolder();
        config = home.getChildFile (".config");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE (config.createDirectory());
        // Must come before a Service is built, as the preferences are looked up under HOME and
        // loaded during construction.
        environment.set ("HOME", home.getFullPathName());
        // Values left in the developer's own environment would otherwise send the tests without a
        // server to another address.
        environment.unset ("KELMORA_UPDATE_MANIFEST_URL");
        environment.unset ("KELMORA_UPDATE_CA_FILE");
    }

    // Spells out the path on its own instead of asking the service, so that
    // StartsQuietWithDefaults can compare the two.
    juce::File preferences() const
    {
        return config.getChildFile ("Pallowen").getChildFile ("Updates").getChildFile ("Kelmora.json");
    }

    // Call it before building the Service that should load the text. A failed assertion here
    // returns from this helper alone; the calling test runs on with the failure recorded.
    void writePreferences (const juce::String& text) const
    {
        ASSERT_TRUE (preferences().getParentDirectory().createDirectory());
        ASSERT_TRUE (preferences().replaceWithText (text));
    }

    // Has to run before serviceAt, which asks the server for its address.
    void startServer()
    {
        server = std::make_unique<UpdateTestServer>();
        ASSERT_TRUE (server->isReady());
        // Makes the service accept the test server's certificate; without it every check fails, as
        // RefusesAnUntrustedCertificate shows.
        environment.set ("KELMORA_UPDATE_CA_FILE", server->certificate().getFullPathName());
        server->addFile ("newer.json", newerManifest);
        server->addFile ("uptodate.json", upToDateManifest);
    }

    /** A service reading its manifest from the test server's path. */
    std::unique_ptr<Service> serviceAt (const juce::String& path)
    {
        // The variable is set before the constructor runs, and the service keeps the address it
        // found then. A later call for another path therefore does not move a service that already
        // exists.
        environment.set ("KELMORA_UPDATE_MANIFEST_URL", server->url (path));
        return std::make_unique<Service> ("Kelmora", "Kelmora", "Kelmora");
    }

    /** Runs one manual check against the path and returns the service. */
    std::unique_ptr<Service> checkAt (const juce::String& path)
    {
        auto service = serviceAt (path);
        service->requestManualCheck();
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a timeout the caller still gets the service, with the failure recorded.
        EXPECT_TRUE (waitUntilIdle (*service));
        return service;
    }

    // Reads the file anew at each call, so it shows what was really written and not what a service
    // holds in memory. A missing or broken file gives a void var, whose properties read as void
    // too.
    juce::var preferencesOnDisk() const { return juce::JSON::parse (preferences().loadFileAsString()); }

    // Members are destroyed in reverse order: first the server, then the environment, and last the
    // folder that HOME points into.
    TemporaryFolder homeFolder;
    juce::File home, config;
    ScopedEnvironment environment;
    std::unique_ptr<UpdateTestServer> server;
};

TEST_F (UpdateServiceTest, StartsQuietWithDefaults)
{
    Service service ("Kelmora", "Kelmora", "Kelmora");

    EXPECT_EQ (service.statusText(), noCheckText);
    EXPECT_FALSE (service.hasUpdate());
    EXPECT_FALSE (service.automaticEnabled.load());
    // With no release found there is no page to open, so the call returns false.
    EXPECT_FALSE (service.openDownloadPage());
    // The built-in address, used when no override is set. No check is requested in this test.
    EXPECT_EQ (service.manifestAddress(), "https://www.pallowen.com/news/audio/kupdates.json");
    EXPECT_EQ (service.preferencesFile(), preferences());
    EXPECT_FALSE (preferences().exists());   // nothing is written until something changes
}

TEST_F (UpdateServiceTest, BuildsAsAProcessorMember)
{
    // Builds the service in place through a default member initialiser, so it need not be copied
    // or moved.
    struct Owner
    {
        KelmUpdate::Service updateService { "Kelmora", "Kelmora", "Kelmora" };
    };

    // Many instances come and go quickly and offline, as in a host scanning plug-ins.
    for (int i = 0; i < 20; ++i)
    {
        // Constructed and destroyed within one pass, so the destructor of one instance has
        // finished before the next constructor starts.
        Owner owner;
        EXPECT_EQ (owner.updateService.statusText(), noCheckText);
    }
}

TEST_F (UpdateServiceTest, LoadsOnlyReleasesThatAreStillUpdates)
{
    // A stored release goes through the same rules as one from a manifest: newer in the same
    // major, a usable address, and the same length bounds. An old file may name a version that has
    // been installed since, which the "same version" row stands for.
    struct Case { const char* name; juce::String file; bool kept; };
    const Case cases[] = {
        { "newer with https", preferencesJson (false, 5, 6, "0.2.0", "https://pallowen.example/0.2.0"), true },
        { "same version", preferencesJson (false, 5, 6, "0.1.0", "https://pallowen.example/0.1.0"), false },
        { "plain http", preferencesJson (false, 5, 6, "0.2.0", "http://pallowen.example/0.2.0"), false },
        { "shell characters (plain text to a browser started without a shell)",
          preferencesJson (false, 5, 6, "0.2.0", "https://x/$(id)"), true },
        { "white space", preferencesJson (false, 5, 6, "0.2.0", "https://x/a b"), false },
        { "other major", preferencesJson (false, 5, 6, "1.2.0", "https://pallowen.example/1.2.0"), false },
        { "an address past 2048 characters", preferencesJson (false, 5, 6, "0.2.0", addressOf (2049)), false },
        { "a version number past 12 digits", preferencesJson (false, 5, 6, "0.0000000000002.0", "https://a.example/"), false },
    };

    for (const auto& c : cases)
    {
        writePreferences (c.file);
        Service service ("Kelmora", "Kelmora", "Kelmora");

        EXPECT_EQ (service.hasUpdate(), c.kept) << c.name;
        // The rows that are kept all hold 0.2.0, so one expected text serves the whole table.
        EXPECT_EQ (service.availableVersion(), c.kept ? "0.2.0" : "") << c.name;
        // A dropped release leaves the text of a first start, although the file does hold times of
        // an attempt and a success.
        EXPECT_EQ (service.statusText(), c.kept ? "New version available: 0.2.0" : noCheckText) << c.name;
    }
}

TEST_F (UpdateServiceTest, UnreadablePreferencesLeaveDefaults)
{
    // The last two go deep: 40,000 lists inside each other, and 5,000 inside a field the service
    // does read. A parser that calls itself for each level could use up the stack on them.
    const juce::String files[] = { "not json", "[1,2]", juce::String::repeatedString ("[", 40000),
                                   "{\"automaticallyCheck\": " + juce::String::repeatedString ("[", 5000) };

    for (const auto& text : files)
    {
        writePreferences (text);
        Service service ("Kelmora", "Kelmora", "Kelmora");
        EXPECT_FALSE (service.automaticEnabled.load());
        EXPECT_FALSE (service.hasUpdate());
        EXPECT_EQ (service.statusText(), noCheckText);
    }
}

TEST_F (UpdateServiceTest, PreferencesFileFormat)
{
    // The attempt is dated now and the success one day ago, so both waits of the automatic policy
    // are still running when the switch goes on.
    const auto now = juce::Time::currentTimeMillis();
    writePreferences (preferencesJson (false, now, now - day, "0.2.0", "https://pallowen.example/0.2.0"));

    {
        // A success one day ago: switching on runs no check, it only writes.
        Service service ("Kelmora", "Kelmora", "Kelmora");
        service.setAutomaticEnabled (true);
        EXPECT_EQ (service.statusText(), "New version available: 0.2.0");
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preferences().loadFileAsData (bytes));
    // The whole text is compared, so the order of the keys, the spaces and the times written as
    // text are all fixed. The one thing changed from the file written above is the switch, from
    // false to true.
    EXPECT_EQ (bytes.toString(), "{\"automaticallyCheck\": true, \"lastAttemptMs\": \"" + juce::String (now)
                                   + "\", \"lastSuccessfulMs\": \"" + juce::String (now - day)
                                   + "\", \"availableVersion\": \"0.2.0\", \"availableUrl\": \"https://pallowen.example/0.2.0\"}");
    // A UTF-8 byte-order mark starts with 0xef. Where char is signed that byte reads as -17 and
    // could not equal 0xef, so without the cast the test would pass even with a mark.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);   // no byte-order mark
}

//==============================================================================
TEST_F (UpdateServiceTest, ChecksAgainstALocalServer)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();

    // A complete manifest that the next two lines pad with spaces. White space after the JSON is
    // harmless, and the text is ASCII, so its length in characters is also its length in bytes:
    // one file has exactly maxManifestBytes and the other a single byte more.
    const auto exact = juce::String ("{\"schemaVersion\": 1, \"products\": {\"Kelmora\": [") + release ("0.2.0", "https://a.example/") + "]}}";
    server->addFile ("exact.json", exact + juce::String::repeatedString (" ", KelmUpdate::maxManifestBytes - exact.length()));
    server->addFile ("over.json", exact + juce::String::repeatedString (" ", KelmUpdate::maxManifestBytes + 1 - exact.length()));
    server->addFile ("schema2.json", manifest ({ release ("0.2.0", "https://a.example/") }, "2"));
    server->addFile ("other.json", manifest ({ release ("0.2.0", "https://a.example/") }, "1", "Other"));
    server->addFile ("deep.json", juce::String::repeatedString ("[", 40000));
    server->addFile ("longversion.json", manifest ({ release (nines (300000), "https://a.example/") }));
    server->addFile ("longaddress.json", manifest ({ release ("0.2.0", addressOf (400000)) }));
    // The version is 0.0.0 by value, below 0.1.0, so the check ends as up to date despite the ten
    // digits in the middle.
    server->addFile ("zeros.json", manifest ({ release ("0.0000000000.0", "https://a.example/") }));

    // The paths outside /files/ ask the server for special behaviour. An empty version means that
    // the check must leave no update on offer.
    struct Case { const char* path; juce::String status; juce::String version; };
    const Case cases[] = {
        { "/files/newer.json",         "New version available: 0.3.0", "0.3.0" },
        { "/files/uptodate.json",      upToDateText,    "" },
        { "/files/schema2.json",       unsupportedText, "" },
        { "/files/other.json",         notListedText,   "" },
        { "/files/deep.json",          unsupportedText, "" },
        { "/files/longversion.json",   longVersionText, "" },
        { "/files/longaddress.json",   longAddressText, "" },
        { "/files/zeros.json",         upToDateText,    "" },
        { "/files/exact.json",         "New version available: 0.2.0", "0.2.0" },
        { "/files/over.json",          tooLargeText,    "" },
        { "/declared-large",           tooLargeText,    "" },
        { "/endless",                  tooLargeText,    "" },
        { "/files/missing.json",       unavailableText, "" },
        { "/hop/2/files/newer.json",   "New version available: 0.3.0", "0.3.0" },   // two redirects are followed
        { "/hop/3/files/newer.json",   unavailableText, "" },                        // a third is not
        { "/to-http/files/newer.json", unavailableText, "" },                        // never down to http
    };

    for (const auto& c : cases)
    {
        // A release found by one row would be loaded by the next: after newer.json, the failure of
        // schema2.json would keep 0.3.0 where the table expects none.
        preferences().deleteFile();
        const auto service = checkAt (c.path);

        EXPECT_EQ (service->statusText(), c.status) << c.path;
        EXPECT_EQ (service->availableVersion(), c.version) << c.path;
        EXPECT_EQ (service->hasUpdate(), c.version.isNotEmpty()) << c.path;
        // Shows that the outcome comes from a request that reached the server. The failing rows
        // would otherwise also pass if no connection had been made.
        EXPECT_GT (server->countHits ("https " + juce::String (c.path)), 0) << c.path;
    }

    EXPECT_EQ (server->countHits ("http "), 0);   // the plain server never saw a request
}

TEST_F (UpdateServiceTest, RefusesAnUntrustedCertificate)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    // Undoes one step of startServer: the server and its files are as before, but its certificate
    // is no longer vouched for.
    environment.unset ("KELMORA_UPDATE_CA_FILE");

    const auto service = checkAt ("/files/newer.json");
    EXPECT_EQ (service->statusText(), unavailableText);
    EXPECT_FALSE (service->hasUpdate());
}

TEST_F (UpdateServiceTest, RefusesAPlainHttpManifestAddress)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    // Set by hand, and the service built directly below, because serviceAt would put the server's
    // https address in the variable.
    environment.set ("KELMORA_UPDATE_MANIFEST_URL", server->plainUrl ("/files/newer.json"));

    Service service ("Kelmora", "Kelmora", "Kelmora");
    service.requestManualCheck();
    ASSERT_TRUE (waitUntilIdle (service));

    EXPECT_EQ (service.statusText(), unavailableText);
    // The status text would be the same after a failed download. The count shows that the address
    // was refused before any request went out.
    EXPECT_EQ (server->countHits ("http "), 0);
}

// The three blocks depend on their order: each builds a new service that loads what the one before
// it left in the file.
TEST_F (UpdateServiceTest, ResultsPersistAndFailuresKeepTheFoundRelease)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    server->addFile ("schema2.json", manifest ({}, "2"));

    juce::int64 firstSuccess = 0;
    {
        const auto service = checkAt ("/files/newer.json");
        EXPECT_EQ (service->downloadUrl(), "https://pallowen.example/0.3.0");

        const auto onDisk = preferencesOnDisk();
        EXPECT_EQ (onDisk["availableVersion"].toString(), "0.3.0");
        EXPECT_EQ (onDisk["availableUrl"].toString(), "https://pallowen.example/0.3.0");
        EXPECT_TRUE (onDisk["lastSuccessfulMs"].isString());
        // The time is text in the file and is read as a 64-bit number, since milliseconds since
        // 1970 no longer fit in 32 bits.
        firstSuccess = onDisk["lastSuccessfulMs"].toString().getLargeIntValue();
        EXPECT_GT (firstSuccess, 0);
    }
    {
        // A failure keeps the release and does not move the last success.
        const auto service = checkAt ("/files/schema2.json");
        EXPECT_EQ (service->statusText(), unsupportedText);
        // The status line tells of the failure, while the release loaded from the file is still on
        // offer.
        EXPECT_TRUE (service->hasUpdate());
        EXPECT_EQ (service->availableVersion(), "0.3.0");

        const auto onDisk = preferencesOnDisk();
        EXPECT_EQ (onDisk["availableVersion"].toString(), "0.3.0");
        EXPECT_EQ (onDisk["lastSuccessfulMs"].toString().getLargeIntValue(), firstSuccess);
        // Not strictly greater, because both checks can fall within the same millisecond.
        EXPECT_GE (onDisk["lastAttemptMs"].toString().getLargeIntValue(), firstSuccess);
    }
    {
        // A listed product with nothing newer clears the release.
        const auto service = checkAt ("/files/uptodate.json");
        EXPECT_EQ (service->statusText(), upToDateText);
        EXPECT_FALSE (service->hasUpdate());
        EXPECT_EQ (preferencesOnDisk()["availableVersion"].toString(), "");
    }
}

// A manifest whose fields are past their bounds is refused: the preferences
// file written after the check stays within what its reader takes, and a
// fresh instance reads back the opt-in, the times and the release found.
TEST_F (UpdateServiceTest, RefusedManifestsLeaveWhatTheUserSet)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    server->addFile ("longversion.json", manifest ({ release (nines (300000), "https://a.example/") }));
    server->addFile ("longaddress.json", manifest ({ release ("0.2.0", addressOf (400000)) }));

    // Kept outside the block so that both refusals can be compared with the one good check.
    juce::int64 success = 0;
    {
        const auto service = serviceAt ("/files/newer.json");
        service->setAutomaticEnabled (true);   // opts in; the check is due and runs
        ASSERT_TRUE (waitUntilIdle (*service));
        ASSERT_EQ (service->availableVersion(), "0.3.0");
        success = preferencesOnDisk()["lastSuccessfulMs"].toString().getLargeIntValue();
        ASSERT_GT (success, 0);
    }

    for (const auto& [path, status] : { std::pair { "/files/longversion.json", longVersionText },
                                        std::pair { "/files/longaddress.json", longAddressText } })
    {
        SCOPED_TRACE (path);
        {
            const auto service = checkAt (path);
            EXPECT_EQ (service->statusText(), status);
            EXPECT_EQ (service->availableVersion(), "0.3.0");
        }

        EXPECT_LE ((size_t) preferences().getSize(), KelmUpdate::maxPreferencesBytes);

        // The service that ran the check is gone by now, so what this one shows can come from the
        // file alone.
        const Service fresh ("Kelmora", "Kelmora", "Kelmora");
        EXPECT_TRUE (fresh.automaticEnabled.load());
        EXPECT_EQ (fresh.availableVersion(), "0.3.0");
        EXPECT_EQ (fresh.downloadUrl(), "https://pallowen.example/0.3.0");
        // The reason for the refusal is not stored: a new instance goes back to showing the
        // release.
        EXPECT_EQ (fresh.statusText(), "New version available: 0.3.0");
        EXPECT_EQ (preferencesOnDisk()["lastSuccessfulMs"].toString().getLargeIntValue(), success);
        EXPECT_GT (preferencesOnDisk()["lastAttemptMs"].toString().getLargeIntValue(), 0);
    }
}

//==============================================================================
TEST_F (UpdateServiceTest, NoNetworkUnlessRequestedOrDue)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    // The real clock, because the service measures the ages of these times against it.
    const auto now = juce::Time::currentTimeMillis();

    {
        // Not opted in: construction, waiting and the automatic policy stay offline.
        const auto service = serviceAt ("/files/newer.json");
        // No preferences exist yet, so the switch is off and the policy has nothing to start,
        // although the product has never been checked.
        service->maybeAutomaticCheck();
        EXPECT_FALSE (service->checkPending.load());   // decided inside the call
        ASSERT_TRUE (waitUntilTheThreadLookedAgain (*service));
        EXPECT_EQ (service->statusText(), noCheckText);
    }

    // The switch is on in both rows, so the times alone hold the check back: the first by a
    // success within 30 days, the second by an attempt two hours ago.
    struct Case { const char* name; juce::int64 attempt; juce::int64 success; };
    const Case quiet[] = {
        { "success 10 days ago", now - 10 * day, now - 10 * day },
        { "attempt 2 hours ago", now - day / 12, now - 40 * day },
    };

    for (const auto& c : quiet)
    {
        writePreferences (preferencesJson (true, c.attempt, c.success, {}, {}));
        const auto service = serviceAt ("/files/newer.json");
        EXPECT_TRUE (service->automaticEnabled.load()) << c.name;
        service->maybeAutomaticCheck();
        EXPECT_FALSE (service->checkPending.load()) << c.name;
        ASSERT_TRUE (waitUntilTheThreadLookedAgain (*service)) << c.name;
        EXPECT_EQ (service->statusText(), noCheckText) << c.name;
    }

    // Takes in every request over all three services, plain or encrypted, and prints the list if
    // there was one.
    EXPECT_EQ (server->hits().size(), 0) << server->hits().joinIntoString ("\n");
}

TEST_F (UpdateServiceTest, AutomaticCheckRunsWhenDueThenNotAgain)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    // Opted in with both times at zero, which counts as never checked, so the first call is due at
    // once.
    writePreferences (preferencesJson (true, 0, 0, {}, {}));

    const auto service = serviceAt ("/files/newer.json");
    service->maybeAutomaticCheck();
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_EQ (service->statusText(), "New version available: 0.3.0");

    service->maybeAutomaticCheck();   // attempted a moment ago
    EXPECT_FALSE (service->checkPending.load());
    ASSERT_TRUE (waitUntilTheThreadLookedAgain (*service));
    ASSERT_TRUE (waitUntilIdle (*service));
    // The answer takes no redirect, so one check is one request and a second check would make it
    // two.
    EXPECT_EQ (server->countHits ("https "), 1);
}

TEST_F (UpdateServiceTest, TwoQuickRequestsMakeOneCheck)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    const auto service = serviceAt ("/files/uptodate.json");

    // Called back to back, so that the second request meets the first while it is still waiting or
    // running.
    service->requestManualCheck();
    service->requestManualCheck();
    ASSERT_TRUE (waitUntilIdle (*service));

    // Had the second request been kept for later, its check would have started by now; the wait
    // after this one lets it finish, so the count below would show it.
    ASSERT_TRUE (waitUntilTheThreadLookedAgain (*service));
    ASSERT_TRUE (waitUntilIdle (*service));
    EXPECT_EQ (server->countHits ("https "), 1);
    EXPECT_EQ (service->statusText(), upToDateText);
}

TEST_F (UpdateServiceTest, SwitchingOnRunsTheAutomaticPolicy)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    const auto service = serviceAt ("/files/newer.json");

    // The file does not exist yet, so turning the switch on makes a first check due. The call both
    // stores the choice and starts that check.
    service->setAutomaticEnabled (true);
    ASSERT_TRUE (waitUntilIdle (*service));

    EXPECT_EQ (service->statusText(), "New version available: 0.3.0");
    EXPECT_TRUE ((bool) preferencesOnDisk()["automaticallyCheck"]);
}

//==============================================================================
TEST_F (UpdateServiceTest, InstancesDoNotRevertEachOthersPreferences)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    server->addFile ("schema2.json", manifest ({}, "2"));

    // Both start before either has written anything.
    const auto finder = serviceAt ("/files/newer.json");
    // The variable now holds the other path, but finder keeps the address it was built with: its
    // check below still reads newer.json.
    const auto failing = serviceAt ("/files/schema2.json");

    finder->setAutomaticEnabled (true);   // opts in and checks
    ASSERT_TRUE (waitUntilIdle (*finder));
    ASSERT_TRUE (finder->hasUpdate());

    // This instance loaded its state before there was a file, so in its memory the switch is off
    // and no release is known. Writing that state back as it stands would wipe out what finder
    // stored.
    failing->requestManualCheck();
    ASSERT_TRUE (waitUntilIdle (*failing));
    // The text tells of this instance's own failed check, even though it has just taken over the
    // other's release.
    EXPECT_EQ (failing->statusText(), unsupportedText);

    const auto onDisk = preferencesOnDisk();
    EXPECT_TRUE ((bool) onDisk["automaticallyCheck"]);
    EXPECT_EQ (onDisk["availableVersion"].toString(), "0.3.0");
    EXPECT_EQ (onDisk["availableUrl"].toString(), "https://pallowen.example/0.3.0");
    EXPECT_GT (onDisk["lastSuccessfulMs"].toString().getLargeIntValue(), 0);

    // The failing instance takes the newer shared result as its own.
    EXPECT_TRUE (failing->automaticEnabled.load());
    EXPECT_EQ (failing->availableVersion(), "0.3.0");
}

//==============================================================================
TEST_F (UpdateServiceTest, ShutdownCancelsAStalledRead)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    auto service = serviceAt ("/slow");

    service->requestManualCheck();
    // Waits until the server has the request and holds back its answer. Shutting down earlier
    // could end the check before there was a read to cancel.
    ASSERT_TRUE (server->waitForHit ("stalled /slow"));
    EXPECT_TRUE (service->checkInFlight.load());

    EXPECT_TRUE (service->shutdown());   // finished inside the limit, never killed
    // The server sees the connection close, so the read was really given up and not left open
    // behind the returned call.
    EXPECT_TRUE (server->waitForHit ("closed /slow"));
    EXPECT_FALSE (service->checkInFlight.load());
    service.reset();
}

TEST_F (UpdateServiceTest, DestroyingDuringAReadReturns)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    startServer();
    auto service = serviceAt ("/slow");

    service->requestManualCheck();
    ASSERT_TRUE (server->waitForHit ("stalled /slow"));

    // The destructor alone has to end the read here, with no call to shutdown before it.
    service.reset();
    EXPECT_TRUE (server->waitForHit ("closed /slow"));
    EXPECT_FALSE (preferences().exists());   // a cancelled check records nothing
}
