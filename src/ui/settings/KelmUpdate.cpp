// The update check's service: the running version, the manifest read over
// the network on the service's own thread, its status, and the preferences
// file. What it reads is parsed in KelmUpdateManifest.cpp.

#include "KelmUpdate.h"

#include "core/FileChecks.h"
#include "core/ProcessLaunch.h"

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifndef KELMORA_UPDATE_MANIFEST_URL
 #define KELMORA_UPDATE_MANIFEST_URL "https://www.pallowen.com/news/audio/kupdates.json"
#endif

namespace Kelmora
{

namespace
{
    constexpr const char* versionNumber = "0.1.0";
    constexpr int buildNumber = 96;
}

juce::String runningVersion()  { return versionNumber; }

juce::String displayVersion()
{
    return "v" + juce::String (versionNumber) + " rev" + juce::String (buildNumber);
}

} // namespace Kelmora

namespace KelmUpdate
{

namespace
{
    constexpr int connectTimeoutMs = 4500;
    constexpr int maxRedirects = 2;
    // A read that has not finished after this long is given up; without it a
    // stalled server would leave the check in flight for the instance's life.
    constexpr long transferTimeoutMs = 30000;
    constexpr int stopWaitMs = 6500;

    // Environment overrides, honoured only in builds made for tests. The
    // certificate file is honoured only together with an address override.
    constexpr const char* manifestUrlVariable = "KELMORA_UPDATE_MANIFEST_URL";
    constexpr const char* caFileVariable = "KELMORA_UPDATE_CA_FILE";

    const juce::String checkingText { "Checking for updates..." };
    const juce::String unavailableText { "Update service unavailable. Your plugin works normally offline." };
    const juce::String failedText { "Update check failed." };
    const juce::String newVersionText { "New version available: " };

    // Every instance in the process writes the same file: one lock for all.
    std::mutex& preferencesLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::optional<StoredPreferences> readPreferencesFile (const juce::File& file)
    {
        const auto read = Kelmora::FileChecks::readRegularFile (file, maxPreferencesBytes);

        if (! read.ok())
            return std::nullopt;

        return readPreferences (read.bytes.getData(), read.bytes.getSize());
    }

    bool isStillAnUpdate (const juce::String& version, const juce::String& address)
    {
        return Service::newerInSameMajor (version, Kelmora::runningVersion()) && Service::isHttps (address)
            && releaseFieldProblem (version, address).isEmpty();
    }

    //==========================================================================
    // The manifest read: libcurl's multi interface, polled in short steps so
    // that a shutdown cancels it within a fraction of a second.

    enum class FetchResult { ok, unavailable, tooLarge, cancelled };

    struct Download
    {
        std::string body;
        bool tooLarge = false;
        const juce::Thread* thread = nullptr;
    };

    size_t writeBody (char* data, size_t size, size_t count, void* user)
    {
        auto& d = *static_cast<Download*> (user);
        const auto bytes = size * count;

        if (d.thread->threadShouldExit())
            return 0;

        if (d.body.size() + bytes > (size_t) maxManifestBytes)
        {
            d.tooLarge = true;
            return 0;
        }

        d.body.append (data, bytes);
        return bytes;
    }

    int transferProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Download*> (user)->thread->threadShouldExit() ? 1 : 0;
    }

    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    FetchResult fetch (const juce::String& url, const juce::String& caFile, bool loopbackDirect,
                       const juce::Thread& thread, std::string& body)
    {
        // Without a cancellable read the stop time could not be kept: no read.
        if (! Service::isHttps (url) || ! networkReadIsCancellable())
            return FetchResult::unavailable;

        Download download;
        download.thread = &thread;

        auto* easy = curl_easy_init();
        auto* multi = curl_multi_init();

        if (easy == nullptr || multi == nullptr)
        {
            if (easy != nullptr) curl_easy_cleanup (easy);
            if (multi != nullptr) curl_multi_cleanup (multi);
            return FetchResult::unavailable;
        }

        const auto urlText = url.toStdString();
        const auto caText = caFile.toStdString();
        const auto agent = ("Kelmora/" + Kelmora::runningVersion()).toStdString();

        curl_easy_setopt (easy, CURLOPT_URL, urlText.c_str());
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects);
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, transferTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) maxManifestBytes);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, &download);
        curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, transferProgress);
        curl_easy_setopt (easy, CURLOPT_XFERINFODATA, &download);
        curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L);

       #if LIBCURL_VERSION_NUM >= 0x075700
        // A name lookup still running at shutdown is abandoned, not waited for.
        curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);
       #endif

        if (caText.size() > 0)
            curl_easy_setopt (easy, CURLOPT_CAINFO, caText.c_str());

        if (loopbackDirect)
            curl_easy_setopt (easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

        curl_multi_add_handle (multi, easy);

        CURLcode code = CURLE_OK;
        bool finished = false, cancelled = false;

        while (! finished)
        {
            if (thread.threadShouldExit())
            {
                cancelled = true;
                break;
            }

            int running = 0;

            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;

            int queued = 0;

            while (auto* message = curl_multi_info_read (multi, &queued))
            {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                {
                    code = message->data.result;
                    finished = true;
                }
            }

            if (! finished && running == 0)
                break;

            if (! finished)
                curl_multi_poll (multi, nullptr, 0, 100, nullptr);
        }

        long httpStatus = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &httpStatus);

        curl_multi_remove_handle (multi, easy);
        curl_easy_cleanup (easy);
        curl_multi_cleanup (multi);

        if (cancelled || thread.threadShouldExit())
            return FetchResult::cancelled;

        if (download.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            return FetchResult::tooLarge;

        if (! finished || code != CURLE_OK || httpStatus < 200 || httpStatus > 299)
            return FetchResult::unavailable;

        body = std::move (download.body);
        return FetchResult::ok;
    }
} // namespace

//==============================================================================
bool networkReadIsCancellable() noexcept
{
    // A blocking name lookup (a libcurl without its threaded resolver) could
    // not be cancelled at all, and before 7.87 a cancelled read still waited
    // for a running lookup while the handle was cleaned up.
    const auto* info = curl_version_info (CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_ASYNCHDNS) != 0 && info->version_num >= 0x075700;
}


//==============================================================================
Service::Service (juce::String productKeyToUse, juce::String preferencesNameToUse, juce::String displayNameToUse)
    : juce::Thread ("KelmUpdate-" + displayNameToUse),
      productKey (std::move (productKeyToUse)),
      preferencesName (std::move (preferencesNameToUse)),
      displayName (std::move (displayNameToUse)),
      wakeEvent (false)
{
    initialiseCurlOnce();

    // Settings are read here, on the constructing thread, once.
    manifestUrl = KELMORA_UPDATE_MANIFEST_URL;

    if (environmentOverridesHonoured)
    {
        if (const auto overrideUrl = juce::SystemStats::getEnvironmentVariable (manifestUrlVariable, {}); overrideUrl.isNotEmpty())
        {
            manifestUrl = overrideUrl;
            caFile = juce::SystemStats::getEnvironmentVariable (caFileVariable, {});
            loopbackOverride = true;
        }
    }

    preferencesPath = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Pallowen")
                          .getChildFile ("Updates")
                          .getChildFile (preferencesName + ".json");

    status = "No update check performed.";
    loadPreferences();
    startThread (juce::Thread::Priority::low);
}

Service::~Service()
{
    shutdown();
}

bool Service::shutdown()
{
    if (stopped)
        return stoppedCleanly;

    stopped = true;
    signalThreadShouldExit();
    wakeEvent.signal();

    // The read polls the exit flag every 100 ms, so the thread ends well inside
    // the limit. It is never killed: a killed thread would leave the network
    // library's state and the locks it holds behind.
    stoppedCleanly = waitForThreadToExit (stopWaitMs);

    if (! stoppedCleanly)
    {
        DBG ("KelmUpdate: the update thread outlived its stop time; still waiting");
        waitForThreadToExit (-1);
    }

    return stoppedCleanly;
}

void Service::requestManualCheck()
{
    requestCheck (true);
}

void Service::requestCheck (bool manual)
{
    if (checkInFlight.load() || checkPending.load())
        return;

    manualRequest = manual;
    checkPending = true;

    {
        const juce::ScopedLock sl (stateLock);
        statusBeforeRequest = status;
        status = checkingText;
    }

    wakeEvent.signal();
}

void Service::maybeAutomaticCheck()
{
    if (! automaticEnabled.load() || checkInFlight.load() || checkPending.load())
        return;

    const auto now = juce::Time::currentTimeMillis();
    juce::int64 attempt, success;

    {
        const juce::ScopedLock sl (stateLock);
        attempt = lastAttemptMs;
        success = lastSuccessMs;
    }

    if (automaticCheckDue (now, attempt, success, true))
        requestCheck (false);
}

void Service::setAutomaticEnabled (bool enabled)
{
    // The flag is stored inside the write, under the preferences lock: a
    // write from the update thread in progress cannot put the old value back.
    persistPreferences (enabled);

    if (enabled)
        maybeAutomaticCheck();
}

bool Service::hasUpdate() const
{
    const juce::ScopedLock sl (stateLock);
    return foundVersion.isNotEmpty() && isHttps (foundAddress);
}

juce::String Service::statusText() const
{
    const juce::ScopedLock sl (stateLock);
    return status;
}

juce::String Service::availableVersion() const
{
    const juce::ScopedLock sl (stateLock);
    return foundVersion;
}

juce::String Service::downloadUrl() const
{
    const juce::ScopedLock sl (stateLock);
    return foundAddress;
}

bool Service::openDownloadPage() const
{
    const auto address = downloadUrl();

    if (! isHttps (address))
        return false;

    return Kelmora::openInDefaultBrowser (address);
}


//==============================================================================
void Service::loadPreferences()
{
    const auto stored = readPreferencesFile (preferencesPath);

    if (! stored)
        return;

    automaticEnabled = stored->automaticallyCheck;

    const juce::ScopedLock sl (stateLock);
    lastAttemptMs = stored->lastAttemptMs;
    lastSuccessMs = stored->lastSuccessMs;

    if (isStillAnUpdate (stored->availableVersion, stored->availableUrl))
    {
        foundVersion = stored->availableVersion;
        foundAddress = stored->availableUrl;
        status = newVersionText + foundVersion;
    }
}

void Service::persistPreferences (std::optional<bool> optIn)
{
    std::unique_lock<std::mutex> fileLock (preferencesLock(), std::defer_lock);
   #if KELMORA_TEST_HOOKS
    if (! fileLock.try_lock())
    {
        writesThatWaitedForTests.fetch_add (1);
        fileLock.lock();
    }
   #else
    fileLock.lock();
   #endif

    // Another instance (in this host or another) may have written since this
    // one last did: its opt-in and any newer result win over this instance's
    // older copy, so nothing it recorded is reverted. The user's own switch,
    // passed in here, wins over everything.
    const auto onDisk = readPreferencesFile (preferencesPath);

   #if KELMORA_TEST_HOOKS
    if (! optIn && afterPreferencesReadForTests)
        afterPreferencesReadForTests();
   #endif

    if (optIn)
        automaticEnabled = *optIn;
    else if (onDisk)
        automaticEnabled = onDisk->automaticallyCheck;

    auto* object = new juce::DynamicObject();
    juce::var document (object);
    object->setProperty ("automaticallyCheck", automaticEnabled.load());

    {
        const juce::ScopedLock sl (stateLock);

        if (onDisk)
        {
            lastAttemptMs = juce::jmax (lastAttemptMs, onDisk->lastAttemptMs);

            if (onDisk->lastSuccessMs > lastSuccessMs)
            {
                lastSuccessMs = onDisk->lastSuccessMs;

                if (isStillAnUpdate (onDisk->availableVersion, onDisk->availableUrl))
                {
                    foundVersion = onDisk->availableVersion;
                    foundAddress = onDisk->availableUrl;
                }
                else
                {
                    foundVersion.clear();
                    foundAddress.clear();
                }

                // The status line tells what the adopted result says, unless it
                // is showing this instance's own check (running, or just ended).
                if (optIn && ! checkInFlight.load() && ! checkPending.load())
                    status = foundVersion.isNotEmpty() ? newVersionText + foundVersion
                                                       : displayName + " is up to date (" + Kelmora::displayVersion() + ").";
            }
        }

        object->setProperty ("lastAttemptMs", juce::String (lastAttemptMs));
        object->setProperty ("lastSuccessfulMs", juce::String (lastSuccessMs));
        object->setProperty ("availableVersion", foundVersion);
        object->setProperty ("availableUrl", foundAddress);
    }

    // Never a file its own reader would refuse: the release kept is bounded
    // (releaseFieldProblem), and this holds for anything added later.
    juce::MemoryOutputStream text;
    text.writeText (juce::JSON::toString (document, true), false, false, "\r\n");

    if (text.getDataSize() > maxPreferencesBytes)
        return;

    // Replaced in one step; a folder standing in the file's place is left
    // alone at once.
    if (Kelmora::FileChecks::createFolder (preferencesPath.getParentDirectory()))
        Kelmora::FileChecks::replaceFileAtomically (preferencesPath, text.getData(), text.getDataSize());
}

//==============================================================================
void Service::run()
{
    if (threadShouldExit())
        return;

    while (! threadShouldExit())
    {
        sleeps.fetch_add (1);
        wakeEvent.wait (1000);

        if (threadShouldExit() || ! checkPending.load())
            continue;

        // In flight before the pending flag falls, so no request slips in between.
        checkInFlight = true;

        if (! checkPending.exchange (false))
        {
            checkInFlight = false;
            continue;
        }

        if (! manualRequest.load() && ! automaticEnabled.load())
        {
            // The user switched automatic checks off before this one started.
            const juce::ScopedLock sl (stateLock);
            status = statusBeforeRequest;
            checkInFlight = false;
            continue;
        }

        {
            const juce::ScopedLock sl (stateLock);
            lastAttemptMs = juce::Time::currentTimeMillis();
        }

        std::string body;
        const auto result = fetch (manifestUrl, caFile, loopbackOverride, *this, body);

        if (result == FetchResult::cancelled)
        {
            checkInFlight = false;
            return;
        }

        ManifestOutcome outcome;

        if (result == FetchResult::unavailable)
            outcome.error = unavailableText;
        else if (result == FetchResult::tooLarge)
            outcome.error = manifestTooLargeText;
        else
            outcome = readManifest (body.data(), body.size(), productKey, displayName);

        {
            const juce::ScopedLock sl (stateLock);

            if (outcome.listed)
            {
                lastSuccessMs = juce::Time::currentTimeMillis();
                foundVersion = outcome.version;
                foundAddress = outcome.address;
                status = outcome.version.isNotEmpty()
                           ? newVersionText + outcome.version
                           : displayName + " is up to date (" + Kelmora::displayVersion() + ").";
            }
            else
            {
                status = outcome.error.isNotEmpty() ? outcome.error : failedText;
            }
        }

        persistPreferences (std::nullopt);
        checkInFlight = false;
    }
}

} // namespace KelmUpdate
