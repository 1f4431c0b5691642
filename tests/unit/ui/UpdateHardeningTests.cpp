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
template <typename Condition>
bool waitFor (Condition&& condition, int maxMilliseconds = 60000)
{
    for (int waited = 0; waited < maxMilliseconds; waited += 10)
    {
        if (condition())
            return true;
        juce::Thread::sleep (10);
    }
    return condition();
}

bool waitUntilIdle (Service& service)
{
    return waitFor ([&] { return ! service.checkInFlight.load() && ! service.checkPending.load(); });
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

#if KELMORA_TEST_HOOKS
TEST_F (UpdateHardening, SwitchFlippedDuringTheThreadsWriteIsKept)
{
    // A check that fails at once (nothing listens on port 1) still writes;
    // the file it reads says "off".
    environment.set ("KELMORA_UPDATE_MANIFEST_URL", "https://127.0.0.1:1/kupdates.json");
    ASSERT_TRUE (preferences().getParentDirectory().createDirectory());
    ASSERT_TRUE (preferences().replaceWithText ("{\"automaticallyCheck\": false}"));
    Service service ("Kelmora", "Kelmora", "Kelmora");
    ASSERT_FALSE (service.automaticEnabled.load());

    // The user flips the switch on while the update thread is between
    // reading the file (still "off") and writing it. The thread's write goes
    // on only once the user's write has come and waits for the file, or,
    // were the file not locked, has been made.
    std::thread user;
    std::atomic<bool> hooked { false }, userDone { false }, userWriteCame { false };
    service.afterPreferencesReadForTests = [&]
    {
        if (hooked.exchange (true))
            return;

        user = std::thread ([&] { service.setAutomaticEnabled (true); userDone = true; });
        userWriteCame = waitFor ([&] { return service.writesThatWaitedForTests.load() > 0 || userDone.load(); });
    };

    service.requestManualCheck();
    EXPECT_TRUE (waitUntilIdle (service));
    ASSERT_TRUE (hooked.load());
    user.join();
    EXPECT_TRUE (userWriteCame.load());
    ASSERT_TRUE (waitUntilIdle (service));
    service.afterPreferencesReadForTests = nullptr;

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

#if KELMORA_TEST_HOOKS
TEST_F (UpdateHardening, ShutdownWithinTheLimitWhileTheHandshakeNeverAnswers)
{
    // Accepts every connection and then says nothing: the client waits in
    // its TLS handshake.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int port = listener.getBoundPort();
    ASSERT_GT (port, 0);

    // The client's first handshake message arriving shows it has begun the
    // handshake and now waits for the answer.
    std::atomic<bool> stop { false }, helloArrived { false };
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
    std::thread server ([&]
    {
        while (! stop.load())
        {
            if (listener.waitUntilReady (true, 50) == 1)
                if (auto* client = listener.waitForNextConnection())
                    held.emplace_back (client);

            for (const auto& client : held)
                if (client->waitUntilReady (true, 0) == 1)
                    helloArrived = true;
        }
    });

    environment.set ("KELMORA_UPDATE_MANIFEST_URL", "https://127.0.0.1:" + juce::String (port) + "/kupdates.json");
    auto service = std::make_unique<Service> ("Kelmora", "Kelmora", "Kelmora");
    service->requestManualCheck();

    EXPECT_TRUE (waitFor ([&] { return helloArrived.load(); }));
    EXPECT_TRUE (service->checkInFlight.load());

    EXPECT_TRUE (service->shutdown()); // finished inside the limit, never killed
    EXPECT_FALSE (service->checkInFlight.load());
    service.reset();

    stop = true;
    server.join();
    listener.close();
}
#endif
