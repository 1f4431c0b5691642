#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Kelmora
{
/** Starts a program with the given argument vector, without a shell, and
    does not wait for it: no character of any argument is interpreted. The
    program is looked up on the PATH when its name has no slash. Returns
    false when it could not be started (no arguments, no such program, or
    the system refused).

    On Linux it is started as spawnProgram() starts one (this process is
    never forked, and the program gets nothing of it but standard input,
    output and error), and the reaper below collects it whenever it ends; it
    is never killed (an opener may keep a browser in the foreground for
    hours). */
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

#if JUCE_LINUX || JUCE_BSD
/** Starts a program the way every program started here is started: with
    posix_spawn (so this process, a host with all its memory and threads, is
    never forked), its arguments as a list and no shell, the program looked
    up on the PATH when its name has no slash. It gets nothing of this
    process's descriptors but standard input, output and error (input and
    output replaced by the given ones when they are not -1), and starts with
    no signal blocked and every signal at its default handling, whatever
    this process set for itself. environment: the program's, or null for
    this process's own. Returns its process id, or minus the error number
    when it could not be started (a program that cannot be run is reported
    here, not by a child that ends at once). Any thread; it returns once the
    system has taken the new process up to the program.

    The caller collects the child: see ChildReaper. */
int spawnProgram (const std::vector<std::string>& arguments, const std::vector<std::string>* environment,
                  int input = -1, int output = -1);

/** Starts a program as spawnProgram() starts one, from a process-wide
    thread that does nothing else: posix_spawn returns only once the system
    has taken the new process up to the program, which a busy machine can
    stretch to a good part of a second, so the caller (the message thread)
    only hands the request over and goes on. input and output (-1 for none)
    become the program's standard input and output and are closed here once
    it has started or failed to: a program that could not be started reads as
    one whose output ended at once. The environment is the program's whole
    environment, made by the caller (nothing here reads this process's
    environment while another thread may change it).

    Returns the program's process id as it will be: 0 until the thread got to
    it, then the id, or -1 when it could not be started. Hand it to
    ChildReaper::collectOrKill once done with the program.

    The thread is made on first use, waits while there is nothing to start,
    and is ended and joined when the framework shuts down in this process;
    requests it never got to are dropped then, their descriptors closed. A
    program that sets PR_SET_PDEATHSIG ends when that thread ends, so it
    lives until the framework shuts down. Message thread. */
std::shared_ptr<std::atomic<int>> spawnProgramInBackground (std::vector<std::string> arguments,
                                                            std::vector<std::string> environment,
                                                            int input, int output);

/** This process's environment as it is now, one "NAME=value" per entry. */
std::vector<std::string> currentEnvironment();

/** A pipe whose both ends close on exec (only a program given one of them
    as its standard input or output gets it), with the read end made
    non-blocking: ends[0] is read, ends[1] written. False, with errno set,
    when the system has no pipe to give. */
bool openReadablePipe (int ends[2]);

/** The process-wide collector of the children this process started and let
    go, so none is left a zombie and nobody ever waits on one: a timer on the
    message thread collects what ended (waitpid with WNOHANG), every 50 ms
    while a child is in its first seconds, then once a second, and stops when
    nothing is left. A child handed over with a grace period is killed when
    it outstays it; one handed over without is never killed. What is left
    when the framework shuts down in this process: those with a grace period
    are killed, the others left to run, and the system collects them all
    once this process has gone. Without a message loop in this process
    nothing is collected before it ends. */
namespace ChildReaper
{
/** A child to collect whenever it ends; never killed. Any thread. */
void collect (int pid);

/** A child told to end, to be collected once it ends and killed when it
    outstays the grace period. The id may still be 0 (being started: looked
    at again once it is set) or become -1 (it could not be started:
    forgotten). Message thread. */
void collectOrKill (std::shared_ptr<std::atomic<int>> pid, int graceMilliseconds);

/** Children handed over with a grace period (told to end) not collected
    yet. Message thread, as are the next two. */
int numEnding();

/** Children handed over without one (openers) not collected yet. */
int numRunning();

/** The reaper's timer period now; 0 when it is stopped. */
int tickMilliseconds();

/** The two periods of its timer, and how long a child counts as new. */
inline constexpr int fastTickMilliseconds = 50;
inline constexpr int slowTickMilliseconds = 1000;
inline constexpr int newChildMilliseconds = 2000;
} // namespace ChildReaper
#endif
} // namespace Kelmora
