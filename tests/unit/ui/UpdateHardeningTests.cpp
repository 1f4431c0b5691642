// The update check under pressure: the user's switch against a write from the
// update thread, a write that adopts another instance's result, and a server
// that accepts the connection and then never answers the TLS handshake.

#include <gtest/gtest.h>

#include "support/TestAudioFiles.h"
#include "support/UpdateTestServer.h"
#include "ui/settings/KelmUpdate.h"

#include <atomic>
#include <thread>

using namespace KelmoraTest;
using KelmUpdate::Service;

namespace
{
bool waitUntilIdle (Service& service, int maxMilliseconds = 60000)
{
    for (int waited = 0; waited < maxMilliseconds; waited += 10)
    {
        if (! service.checkInFlight.load() && ! service.checkPending.load())
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

class UpdateHardening : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set ("HOME", homeFolder.getFolder().getFullPathName());
        environment.unset ("KELMORA_UPDATE_MANIFEST_URL");
        environment.unset ("KELMORA_UPDATE_CA_FILE");
    }

    juce::File preferences() const
    {
        return homeFolder.getFolder().getChildFile (".config/Pallowen/Updates/Kelmora.json");
    }

    juce::var preferencesOnDisk() const { return juce::JSON::parse (preferences().loadFileAsString()); }

    TemporaryFolder homeFolder;
    ScopedEnvironment environment;
};
} // namespace

#if KELMORA_UPDATE_TEST_OVERRIDES
TEST_F (UpdateHardening, SwitchFlippedDuringTheThreadsWriteIsKept)
{
    // A check that fails at once (nothing listens on port 1) still writes.
    environment.set ("KELMORA_UPDATE_MANIFEST_URL", "https://127.0.0.1:1/kupdates.json");
    Service service ("Kelmora", "Kelmora", "Kelmora");
    ASSERT_FALSE (service.automaticEnabled.load());

    // The user flips the switch on while the update thread is between
    // reading the file (still "off") and writing it.
    std::thread user;
    service.afterPreferencesReadForTests = [&]
    {
        service.afterPreferencesReadForTests = nullptr;
        user = std::thread ([&] { service.setAutomaticEnabled (true); });
        juce::Thread::sleep (200);
    };

    service.requestManualCheck();
    ASSERT_TRUE (waitUntilIdle (service));
    for (int i = 0; i < 500 && ! user.joinable(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (user.joinable());
    user.join();
    ASSERT_TRUE (waitUntilIdle (service));

    EXPECT_TRUE (service.automaticEnabled.load());
    EXPECT_TRUE ((bool) preferencesOnDisk()["automaticallyCheck"]);
}
#endif

TEST_F (UpdateHardening, AdoptedResultShowsInTheStatusLine)
{
    Service service ("Kelmora", "Kelmora", "Kelmora");
    ASSERT_EQ (service.statusText(), "No update check performed.");

    // Another instance finds a release and writes it after this one started.
    ASSERT_TRUE (preferences().getParentDirectory().createDirectory());
    ASSERT_TRUE (preferences().replaceWithText (
        "{\"automaticallyCheck\": false, \"lastAttemptMs\": \"" + juce::String (juce::Time::currentTimeMillis())
        + "\", \"lastSuccessfulMs\": \"" + juce::String (juce::Time::currentTimeMillis())
        + "\", \"availableVersion\": \"0.3.0\", \"availableUrl\": \"https://pallowen.example/0.3.0\"}"));

    service.setAutomaticEnabled (false);

    EXPECT_TRUE (service.hasUpdate());
    EXPECT_EQ (service.availableVersion(), "0.3.0");
    EXPECT_EQ (service.statusText(), "New version available: 0.3.0");
}

TEST (UpdateShutdown, TheNetworkLibraryCanAbandonEveryStepOfARead)
{
    // Debian's libcurl resolves names on a thread and has quick exit: the
    // checks below, and the stop time, rest on that.
    EXPECT_TRUE (KelmUpdate::networkReadIsCancellable());
}

#if KELMORA_UPDATE_TEST_OVERRIDES
TEST_F (UpdateHardening, ShutdownWithinTheLimitWhileTheHandshakeNeverAnswers)
{
    // Accepts every connection and then says nothing: the client waits in
    // its TLS handshake.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int port = listener.getBoundPort();
    ASSERT_GT (port, 0);

    std::atomic<int> accepted { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
    std::thread server ([&]
    {
        while (! stop.load())
        {
            if (listener.waitUntilReady (true, 50) == 1)
                if (auto* client = listener.waitForNextConnection())
                {
                    held.emplace_back (client);
                    ++accepted;
                }
        }
    });

    environment.set ("KELMORA_UPDATE_MANIFEST_URL", "https://127.0.0.1:" + juce::String (port) + "/kupdates.json");
    auto service = std::make_unique<Service> ("Kelmora", "Kelmora", "Kelmora");
    service->requestManualCheck();

    for (int i = 0; i < 3000 && accepted.load() == 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_GT (accepted.load(), 0);
    juce::Thread::sleep (300); // well inside the handshake
    EXPECT_TRUE (service->checkInFlight.load());

    EXPECT_TRUE (service->shutdown()); // finished inside the limit, never killed
    EXPECT_FALSE (service->checkInFlight.load());
    service.reset();

    stop = true;
    server.join();
    listener.close();
}
#endif
