#pragma once

// The manual's web view program as this build placed it (inside the VST3
// bundle, beside Kelmora.so), for the tests that run the real web view; and
// what the system says about processes (their state, their children) and
// this process's descriptors.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace KelmoraTest
{
inline juce::File builtManualViewProgram()
{
   #ifdef KELMORA_MANUAL_VIEW
    return juce::File (KELMORA_MANUAL_VIEW);
   #else
    return {};
   #endif
}

/** A file of /proc read to its end (those report no size), its NULs (the
    separators of cmdline) read as spaces; empty when it is not there. A
    process that ends while it is read reads as what was read so far (a
    stream would throw there). */
inline juce::String readProcFile (const juce::String& path)
{
    std::string text;
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    char chunk[4096];

    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got > 0)
            text.append (chunk, (size_t) got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }

    ::close (fd);
    std::replace (text.begin(), text.end(), '\0', ' ');
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The state letter of a process ('R', 'S', 'T' stopped, 'Z' ended but not
    collected), or 0 when there is no such process any more. */
inline char processState (int pid)
{
    if (pid <= 0)
        return 0;

    const auto state = readProcFile ("/proc/" + juce::String (pid) + "/stat").fromLastOccurrenceOf (")", false, false).trimStart();
    return state.isNotEmpty() ? (char) state[0] : 0;
}

/** True while the process runs (stopped counts as running). */
inline bool processRuns (int pid)
{
    const auto state = processState (pid);
    return state != 0 && state != 'Z' && state != 'X';
}

/** Every child of a process, by the system's records. */
inline std::vector<int> childrenOf (int pid)
{
    std::vector<int> children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        if (const int p = entry.getFile().getFileName().getIntValue(); p > 0)
        {
            const auto fields = juce::StringArray::fromTokens (readProcFile ("/proc/" + juce::String (p) + "/stat")
                                                                   .fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            if (fields.size() > 1 && fields[1].getIntValue() == pid)
                children.push_back (p);
        }

    return children;
}

/** How many descriptors this process has open. */
inline int openDescriptorCount()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}
} // namespace KelmoraTest
