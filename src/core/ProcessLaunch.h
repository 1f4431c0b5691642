#pragma once

#include <juce_core/juce_core.h>

namespace Kelmora
{
/** Starts a program with the given argument vector, without a shell, and
    does not wait for it: no character of any argument is interpreted. The
    program is looked up on the PATH when its name has no slash. Returns
    false when it could not be started (no arguments, no such program, or
    the system refused). */
bool launchWithoutShell (const juce::StringArray& arguments);

/** Opens a folder in the system's file manager: created first when it is
    missing, then handed as a plain argument to the desktop's opener
    (xdg-open on Linux, without a shell). Returns false when the folder
    could not be made or the opener could not be started. */
bool openFolderInFileManager (const juce::File& folder);

/** Opens a file with the desktop's default application for it: on Linux
    xdg-open with the path as a plain argument (no shell). Returns false when
    the opener could not be started; it cannot tell whether the opener then
    found an application. */
bool openWithDefaultApplication (const juce::File& file);

/** Opens an address in the default web browser: on Linux xdg-open with the
    address as a plain argument (no shell), elsewhere the framework's launch.
    Returns false when nothing could be started. */
bool openInDefaultBrowser (const juce::String& address);
} // namespace Kelmora
