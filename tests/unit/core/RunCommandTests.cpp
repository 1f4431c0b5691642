// The run command's install of the factory samples and impulse responses
// (tools/kelmora.sh install-content, which "run" does before it starts the
// Standalone): a copy that fails is reported, leaves no partial file and
// makes the command fail.

#include <gtest/gtest.h>

#include "support/TestAudioFiles.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{
struct Outcome
{
    int status = -1;
    juce::String output;
};

// Runs the install with HOME, the build folder and a PATH that may put a
// stand-in cp first.
Outcome runInstall (const juce::File& home, const juce::File& build, const juce::File& commands)
{
    const auto command = "HOME=" + home.getFullPathName().quoted() + " KELMORA_BUILD_DIR=" + build.getFullPathName().quoted()
                         + " PATH=" + (commands.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "")).quoted()
                         + " bash " + juce::String (KELMORA_RUN_SCRIPT).quoted() + " install-content 2>&1";
    Outcome outcome;
    if (auto* pipe = ::popen (command.toRawUTF8(), "r"))
    {
        char chunk[512];
        while (auto n = std::fread (chunk, 1, sizeof (chunk), pipe))
            outcome.output += juce::String::fromUTF8 (chunk, (int) n);
        const int status = ::pclose (pipe);
        outcome.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return outcome;
}
} // namespace

TEST (RunCommand, FactoryContentInstallReportsAFailedCopyAndLeavesNoPartialFile)
{
    KelmoraTest::TemporaryFolder scratch;
    const auto root = scratch.getFolder();
    const auto build = root.getChildFile ("build");
    const auto samples = build.getChildFile ("factory-content/Factory Samples");
    ASSERT_TRUE (samples.createDirectory());
    ASSERT_TRUE (samples.getChildFile ("Glass.wav").replaceWithText (juce::String::repeatedString ("x", 4096)));
    ASSERT_TRUE (build.getChildFile ("factory-content/Impulse Responses").createDirectory());

    // A cp that writes half of the file and then fails, as a full disk would.
    const auto commands = root.getChildFile ("bin");
    ASSERT_TRUE (commands.createDirectory());
    const auto failingCopy = commands.getChildFile ("cp");
    ASSERT_TRUE (failingCopy.replaceWithText ("#!/bin/sh\nhead -c 100 \"$1\" > \"$2\"\nexit 1\n"));
    ASSERT_TRUE (failingCopy.setExecutePermission (true));

    const auto home = root.getChildFile ("home");
    const auto installed = home.getChildFile ("Documents/Pallowen Audio/Kelmora/Factory Samples/Glass.wav");

    const auto failed = runInstall (home, build, commands);
    EXPECT_NE (failed.status, 0) << failed.output;
    EXPECT_FALSE (failed.output.contains ("Installed")) << failed.output;
    EXPECT_TRUE (failed.output.contains ("Could not install")) << failed.output;
    EXPECT_FALSE (installed.exists());
    EXPECT_FALSE (installed.getSiblingFile ("Glass.wav.installing").exists()) << "the partial copy is removed";

    // With a working cp the same install succeeds and a second one copies nothing.
    ASSERT_TRUE (failingCopy.deleteFile());
    const auto done = runInstall (home, build, commands);
    EXPECT_EQ (done.status, 0) << done.output;
    EXPECT_TRUE (done.output.contains ("Installed")) << done.output;
    EXPECT_EQ (installed.getSize(), 4096);

    const auto again = runInstall (home, build, commands);
    EXPECT_EQ (again.status, 0) << again.output;
    EXPECT_FALSE (again.output.contains ("Installed")) << again.output;
}
