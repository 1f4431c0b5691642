#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Kelmora
{
/** The manual's web view program (see ManualViewProtocol.h), run for one
    showing of the manual.

    It is started as spawnProgram() starts programs (core/ProcessLaunch.h:
    posix_spawn, no shell, its arguments as a list, nothing of this process
    but its pipes), with GDK_BACKEND=x11 in its environment, by a
    process-wide thread that does nothing else: posix_spawn returns only once
    the system has taken the new process up to the program, which a busy
    machine can make slow, so start() only hands the request over. Its
    standard input and output are pipes made close-on-exec, so no other
    program started from this process inherits them. Its output is read
    without ever waiting: read() takes what is there and returns; a program
    that could not be started reads as one whose output ended at once.
    Nothing is ever written to it (a write to a program that died would end
    this process with SIGPIPE): end() closes its input, its word to go, and
    our end of its output, and hands it to the process-wide reaper
    (ChildReaper) that collects it without waiting (waitpid with WNOHANG
    from a timer) and kills it when it outstays a grace period. That reaper
    outlives the object, so a program that is slow to end never holds anyone
    up.

    Message thread only (the starting thread is this class's own business). */
class ManualViewProcess
{
public:
    struct Event
    {
        enum class Kind
        {
            window, ///< the X11 window to embed is windowId
            loaded, ///< a page finished loading; text is its address
            failed, ///< a page failed; text says why
            link    ///< the page asked for the web or mail address in text
        };

        Kind kind = Kind::window;
        juce::String text;
        unsigned long windowId = 0;
    };

    ManualViewProcess() = default;
    ~ManualViewProcess();

    /** The program beside the code file this runs in: the plug-in's library
        inside the VST3 bundle, or the Standalone program. */
    static juce::File programBesideThisCode();

    /** Starts the program on the address, without waiting for it to start;
        a failure to set that going says why. Ends a program this object
        still runs first. */
    juce::Result start (const juce::File& program, const juce::String& address);

    /** Everything the program reported since the last call, complete lines
        only, in order; a line longer than the protocol's is dropped whole.
        Never waits. */
    std::vector<Event> read();

    /** True once the program's output has ended (it ended, or closed its
        output); read() has handed out everything before that. */
    bool hasEnded() const noexcept { return outputEnded; }

    /** Lets the program go: see above. Never waits; safe to call again. */
    void end();

    /** Its process id once it has started, while this object runs it; else 0. */
    int getPid() const noexcept;

    /** How long an ended program may take to go before it is killed. */
    static constexpr int graceMilliseconds = 2000;

    /** How many programs let go by any object have not been collected yet. */
    static int numEnding();

private:
    void closeOutput();

    std::shared_ptr<std::atomic<int>> starting; ///< its id once started, -1 if it could not be
    int input = -1;
    int output = -1;
    bool outputEnded = false;
    bool droppingLongLine = false;
    std::string pending;

    JUCE_DECLARE_NON_COPYABLE (ManualViewProcess)
};
} // namespace Kelmora
