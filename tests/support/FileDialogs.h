#pragma once

// Which file dialog a test process opens. The framework decides once per
// process, at its first file chooser, by asking `which` for zenity and
// kdialog on the PATH: found, it starts the desktop's dialog (a program of
// its own, out of the test's reach); else it opens its own dialog, a window
// the test can read and click. Each test runs in a process of its own, so
// the test that holds one of these before its first chooser decides it.

#include "support/TestAudioFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <unistd.h>

namespace KelmoraTest
{

class ScopedDialogPath
{
public:
    /** A PATH of one folder holding only `which` (and what the caller adds). */
    ScopedDialogPath (bool keepRest)
    {
        if (const char* old = std::getenv ("PATH"))
            previous = old;

        (void) ::symlink ("/usr/bin/which", bin.getChildFile ("which").getFullPathName().toRawUTF8());
        const auto path = bin.getFolder().getFullPathName() + (keepRest && previous.isNotEmpty() ? ":" + previous : juce::String());
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~ScopedDialogPath()
    {
        ::setenv ("PATH", previous.toRawUTF8(), 1);
    }

    const TemporaryFolder bin;

private:
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedDialogPath)
};

/** The framework's own dialog, whatever the machine has installed. */
class ScopedFrameworkFileDialog
{
public:
    ScopedFrameworkFileDialog() : path (false) {}

    /** True when this process opens the framework's dialog. */
    bool isTheOne() const { return ! juce::FileChooser::isPlatformDialogAvailable(); }

private:
    ScopedDialogPath path;
};

/** A stand-in for the desktop's dialog: a "zenity" first on the PATH that
    answers every chooser with the bytes in answerFile, as the real one
    prints the chosen path's bytes. */
class ScopedDesktopFileDialog
{
public:
    ScopedDesktopFileDialog() : path (true)
    {
        const auto zenity = path.bin.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\nexec cat '" + answerFile.getFullPathName() + "'\n", false, false, "\n");
        zenity.setExecutePermission (true);
    }

    /** True when this process opens the stand-in. */
    bool isTheOne() const { return juce::FileChooser::isPlatformDialogAvailable(); }

    /** What the next chooser answers with. */
    void answer (const std::string& bytes) const
    {
        answerFile.replaceWithData (bytes.data(), bytes.size());
    }

private:
    ScopedDialogPath path;
    const juce::File answerFile { path.bin.getChildFile ("answer") };
};

} // namespace KelmoraTest
