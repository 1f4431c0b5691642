#pragma once

#include "core/TestHooks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace Kelmora
{
/** The version text shown to the user: "v0.1.0 rev96". */
juce::String displayVersion();

/** The running release the update check compares against: "0.1.0". */
juce::String runningVersion();
}

namespace KelmUpdate
{

/** Whether this build honours KELMORA_UPDATE_MANIFEST_URL and
    KELMORA_UPDATE_CA_FILE: only builds made for tests do (the CMake option
    KELMORA_TEST_HOOKS); a shipped build reads the address it was built with
    and nothing else. */
inline constexpr bool environmentOverridesHonoured = KELMORA_TEST_HOOKS != 0;

/** The longest manifest the service reads, in bytes. */
inline constexpr int maxManifestBytes = 524288;

/** The status a manifest longer than maxManifestBytes gives. */
inline constexpr const char* manifestTooLargeText = "Update manifest is too large.";

/** The deepest nesting of arrays and objects a manifest or preferences file
    may have; anything deeper is refused before it reaches the JSON parser. */
inline constexpr int maxJsonNesting = 32;

/** The longest preferences file the service reads, in bytes. */
inline constexpr size_t maxPreferencesBytes = 65536;

/** The bounds of what a manifest may say about a release, so that what the
    service keeps always fits its preferences file: the longest version text
    (trimmed), the most digits in one of its three numbers, and the longest
    download address. A manifest whose stable releases go past any of them is
    refused whole, with the reason. */
inline constexpr int maxVersionLength = 32;
inline constexpr int maxVersionPartDigits = 12;
inline constexpr int maxAddressLength = 2048;

/** Why a release's version or address is past those bounds; empty when both
    are within them. */
juce::String releaseFieldProblem (const juce::String& version, const juce::String& address);

/** What a preferences file holds. */
struct StoredPreferences
{
    bool automaticallyCheck = false;
    juce::int64 lastAttemptMs = 0, lastSuccessMs = 0;
    juce::String availableVersion, availableUrl;
};

/** Reads a preferences file's bytes (size cap, nesting guard, UTF-8 check,
    then the JSON parser); nothing when they are unusable. */
std::optional<StoredPreferences> readPreferences (const void* data, size_t numBytes);

/** True when an automatic check should run: the user opted in, no check has
    succeeded in the last 30 days and none was attempted in the last day.
    Times are milliseconds since 1970; 0 means never. */
bool automaticCheckDue (juce::int64 nowMs, juce::int64 lastAttemptMs,
                        juce::int64 lastSuccessMs, bool automaticEnabled) noexcept;

/** True when the arrays and objects of the JSON text nest no deeper than
    maxDepth (brackets inside strings, in double or single quotes, do not count). */
bool jsonNestingWithin (const char* text, size_t numBytes, int maxDepth) noexcept;

/** What one manifest says about the product. */
struct ManifestOutcome
{
    bool listed = false;        // the product has an array of releases
    juce::String error;         // set when not listed
    juce::String version;       // best newer release, or empty
    juce::String address;       // its download address, or empty
};

/** Reads a fetched manifest (raw bytes) and picks the newest stable release
    newer than the running version within its major version. */
ManifestOutcome readManifest (const void* data, size_t numBytes,
                              const juce::String& productKey,
                              const juce::String& displayName);

/** True when the network library in use can abandon every step of a read
    (name lookup, connection, TLS handshake, transfer) at once: it resolves
    names on a thread of its own and can leave a running lookup behind when a
    read is cancelled. Without that the service makes no read at all, so its
    stop time always holds. */
bool networkReadIsCancellable() noexcept;

/** Finds out whether a newer release exists. One per plug-in instance; it runs
    its own low-priority thread, which is the only place the network is used,
    and only when a check was requested or is due. */
class Service : private juce::Thread
{
public:
    Service (juce::String productKey, juce::String preferencesName, juce::String displayName);
    ~Service() override;

    /** The CHECK FOR UPDATES button. */
    void requestManualCheck();

    /** Runs a check when the user opted in and one is due. */
    void maybeAutomaticCheck();

    /** The opt-in switch: stores it, writes the preferences and, when now on,
        runs the automatic policy. */
    void setAutomaticEnabled (bool enabled);

    bool hasUpdate() const;
    juce::String statusText() const;
    juce::String availableVersion() const;
    juce::String downloadUrl() const;

    /** Opens the found release's download page in the default web browser. */
    bool openDownloadPage() const;

    /** Stops the thread: cancels a running read and waits for the thread to
        finish. Returns true when it finished within 6.5 seconds; it is never
        killed, so a later return means the wait went on longer. Called by
        the destructor; calling it again does nothing. */
    bool shutdown();

    /** The manifest address this instance uses. */
    const juce::String& manifestAddress() const noexcept { return manifestUrl; }

    /** The preferences file this instance reads and writes. */
    const juce::File& preferencesFile() const noexcept { return preferencesPath; }

    /** True when both are versions with the same major number and the
        candidate's minor, or its patch at an equal minor, is higher. The
        numbers are compared by value: leading zeros do not count, and a
        number of any length compares correctly. */
    static bool newerInSameMajor (const juce::String& candidate, const juce::String& reference);

    /** A usable download address: "https://" in any letter case, no space,
        tab, line break or other control character anywhere, and a host that
        parses (a name, an IPv4 or bracketed IPv6 address, an optional port,
        no user information). Everything after the host is passed on as it is:
        the browser is started without a shell. */
    static bool isHttps (const juce::String& address);

    /** How many times the update thread has gone to sleep to wait for a
        request; it wakes when one comes and at least once a second. Once this
        has risen by two after a call returned, the thread has woken since,
        looked for a request and gone back to sleep. Any thread. */
    std::uint64_t timesGoneToSleep() const noexcept { return sleeps.load(); }

    // Read directly by the UPDATES page.
    std::atomic<bool> automaticEnabled { false };
    std::atomic<bool> checkInFlight { false };
    std::atomic<bool> checkPending { false };
    std::atomic<bool> manualRequest { false };

   #if KELMORA_TEST_HOOKS
    /** Called by the update thread's write between reading the file and
        writing it (tests only). */
    std::function<void()> afterPreferencesReadForTests;

    /** How many of this instance's writes found the preferences file's lock
        held by another write and waited for it (tests only). */
    std::atomic<int> writesThatWaitedForTests { 0 };
   #endif

private:
    void run() override;

    void loadPreferences();
    /** Writes the preferences file. optIn, when given, is the user's switch:
        stored under the file lock, so no other write can revert it. */
    void persistPreferences (std::optional<bool> optIn);
    void requestCheck (bool manual);

    const juce::String productKey, preferencesName, displayName;
    juce::String manifestUrl, caFile;
    bool loopbackOverride = false;
    juce::File preferencesPath;

    juce::CriticalSection stateLock;
    juce::WaitableEvent wakeEvent;
    std::atomic<std::uint64_t> sleeps { 0 };
    bool stopped = false;
    bool stoppedCleanly = true;

    // Guarded by stateLock.
    juce::String status { "No update check performed." };
    juce::String statusBeforeRequest;
    juce::String foundVersion, foundAddress;
    juce::int64 lastAttemptMs = 0, lastSuccessMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Service)
};

} // namespace KelmUpdate
