#pragma once

// A stand-in for the desktop's opener ("xdg-open"), first on the PATH for its
// lifetime: it records the argument it was given instead of opening anything
// (the last one, and every one in order).

#include "support/TestAudioFiles.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace KelmoraTest
{

class FakeOpener
{
public:
    FakeOpener()
    {
        const auto script = bin.getFolder().getChildFile ("xdg-open");
        // The record appears whole: written aside, then renamed into place.
        script.replaceWithText ("#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                                "printf '%s\\n' \"$1\" >> \"$d/calls.txt\"\n"
                                "printf '%s' \"$1\" > \"$d/opened.tmp\" && mv -f \"$d/opened.tmp\" \"$d/opened.txt\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (bin.getFolder().getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~FakeOpener() { setenv ("PATH", previousPath.toRawUTF8(), 1); }

    /** What the opener was given, once it ran; empty when it did not run
        within a minute (a busy machine can be slow to start a shell). */
    juce::String opened() const
    {
        const auto record = bin.getFolder().getChildFile ("opened.txt");

        for (int i = 0; i < 6000 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        return record.loadFileAsString();
    }

    /** Every argument the opener was given so far, in order (without waiting). */
    juce::StringArray calls() const
    {
        juce::StringArray lines;
        lines.addLines (bin.getFolder().getChildFile ("calls.txt").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Waits (a minute at most) until the opener has run count times. */
    juce::StringArray waitForCalls (int count) const
    {
        for (int i = 0; i < 6000 && calls().size() < count; ++i)
            juce::Thread::sleep (10);

        return calls();
    }

private:
    TemporaryFolder bin;
    juce::String previousPath;

    JUCE_DECLARE_NON_COPYABLE (FakeOpener)
};

} // namespace KelmoraTest
