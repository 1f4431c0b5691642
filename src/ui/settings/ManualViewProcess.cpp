#include "ui/settings/ManualViewProcess.h"

#include "ui/settings/ManualViewProtocol.h"

#include "core/ProcessLaunch.h"

#include <juce_events/juce_events.h>

#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace Kelmora
{
namespace Protocol = ManualViewProtocol;

#if JUCE_LINUX || JUCE_BSD
namespace
{
void closeDescriptor (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

juce::String systemError (const char* what, int error)
{
    return juce::String (what) + ": " + juce::String (std::strerror (error));
}
} // namespace
#endif

//==============================================================================
ManualViewProcess::~ManualViewProcess()
{
    end();
}

juce::File ManualViewProcess::programBesideThisCode()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (Protocol::programName);
}

juce::Result ManualViewProcess::start (const juce::File& program, const juce::String& address)
{
    end();
    outputEnded = false;
    droppingLongLine = false;
    pending.clear();

   #if JUCE_LINUX || JUCE_BSD
    if (! program.existsAsFile())
        return juce::Result::fail ("the manual view program " + program.getFullPathName() + " is missing");

    // Both pipes close on exec: only the program gets them, as its 0 and 1.
    int toProgram[2] = { -1, -1 };
    int fromProgram[2] = { -1, -1 };

    if (::pipe2 (toProgram, O_CLOEXEC) != 0)
        return juce::Result::fail (systemError ("no pipe", errno));

    if (::pipe2 (fromProgram, O_CLOEXEC) != 0)
    {
        const int error = errno;
        closeDescriptor (toProgram[0]);
        closeDescriptor (toProgram[1]);
        return juce::Result::fail (systemError ("no pipe", error));
    }

    // Our ends never block.
    ::fcntl (fromProgram[0], F_SETFL, ::fcntl (fromProgram[0], F_GETFL) | O_NONBLOCK);
    ::fcntl (toProgram[1], F_SETFL, ::fcntl (toProgram[1], F_GETFL) | O_NONBLOCK);

    std::vector<std::string> arguments { program.getFullPathName().toStdString(), Protocol::parentOption,
                                         std::to_string (::getpid()), address.toStdString() };

    // A plug is embedded on X11 only: GDK_BACKEND=wayland (set by some Wayland
    // sessions, where the host runs under XWayland) would leave the program
    // without a display. Whatever it says, the program gets x11.
    std::vector<std::string> environment;

    for (auto& variable : currentEnvironment())
        if (variable.compare (0, 12, "GDK_BACKEND=") != 0)
            environment.push_back (std::move (variable));

    environment.emplace_back ("GDK_BACKEND=x11");

    // The program's ends of the pipes are closed once it started (or failed to).
    starting = spawnProgramInBackground (std::move (arguments), std::move (environment), toProgram[0], fromProgram[1]);

    input = toProgram[1];
    output = fromProgram[0];
    return juce::Result::ok();
   #else
    juce::ignoreUnused (program, address);
    return juce::Result::fail ("the manual view program runs on Linux only");
   #endif
}

int ManualViewProcess::getPid() const noexcept
{
    const int pid = starting != nullptr ? starting->load (std::memory_order_acquire) : 0;
    return pid > 0 ? pid : 0;
}

std::vector<ManualViewProcess::Event> ManualViewProcess::read()
{
    std::vector<Event> events;

   #if JUCE_LINUX || JUCE_BSD
    if (output < 0)
        return events;

    // What is there now, and no more than a few lines' worth per call.
    char chunk[4096];

    for (int round = 0; round < 16; ++round)
    {
        const auto got = ::read (output, chunk, sizeof (chunk));

        if (got > 0)
        {
            pending.append (chunk, (size_t) got);
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        // The end of its output, or an error reading it: either way it says no more.
        closeOutput();
        outputEnded = true;
        break;
    }

    size_t start = 0;

    for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n', start))
    {
        const auto line = pending.substr (start, newline - start);
        start = newline + 1;

        // A line too long for the protocol is not taken, not even in part:
        // its end may be missing (an address cut short must not be opened).
        if (std::exchange (droppingLongLine, false) || line.size() >= (size_t) Protocol::maxLineBytes)
            continue;

        const auto text = juce::String::fromUTF8 (line.data(), (int) line.size());
        const auto word = text.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf (" ", false, false);

        if (word == Protocol::window)
        {
            const auto id = (unsigned long) rest.trim().getLargeIntValue();

            if (id != 0 && rest.trim().containsOnly ("0123456789"))
                events.push_back ({ Event::Kind::window, {}, id });
        }
        else if (word == Protocol::loaded)
        {
            events.push_back ({ Event::Kind::loaded, rest, 0 });
        }
        else if (word == Protocol::failed)
        {
            events.push_back ({ Event::Kind::failed, rest, 0 });
        }
        else if (word == Protocol::link)
        {
            events.push_back ({ Event::Kind::link, rest, 0 });
        }
    }

    pending.erase (0, start);

    // A line already too long is dropped as it goes, and the rest of it with it.
    if (pending.size() >= (size_t) Protocol::maxLineBytes)
    {
        pending.clear();
        droppingLongLine = true;
    }
   #endif

    return events;
}

void ManualViewProcess::closeOutput()
{
   #if JUCE_LINUX || JUCE_BSD
    closeDescriptor (output);
   #endif
}

void ManualViewProcess::end()
{
   #if JUCE_LINUX || JUCE_BSD
    closeDescriptor (input);
    closeOutput();

    if (starting != nullptr)
        ChildReaper::collectOrKill (std::move (starting), graceMilliseconds);
   #endif

    starting = nullptr;
    pending.clear();
}

int ManualViewProcess::numEnding()
{
   #if JUCE_LINUX || JUCE_BSD
    return ChildReaper::numEnding();
   #else
    return 0;
   #endif
}
} // namespace Kelmora
