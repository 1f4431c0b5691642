#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace KelmoraTest
{
/** CTest runs every test as a process of its own, many side by side, and
    gives them all the same HOME, a folder of the build tree. What one test
    does under HOME (the settings files it writes, or removes again when it
    found none, the content folders) would reach the tests running beside it,
    and on a fresh build, where no settings file exists yet, a test could see
    the file appear or vanish under it. So each test process takes a home of
    its own, a new empty folder in the temporary folder, which it removes as
    it ends (the developer's own home is never used, not even while the
    build lists the tests). Every test thus starts from a home as a new
    user's machine has it. Make one first thing in main. */
class ScopedProcessHome
{
public:
    ScopedProcessHome()
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

        // A name of its own: another process may be choosing one at the same time.
        do
            folder = temp.getChildFile ("kelmora-home-" + juce::Uuid().toString());
        while (folder.exists());

        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedProcessHome()
    {
        folder.deleteRecursively (false);
    }

    ScopedProcessHome (const ScopedProcessHome&) = delete;
    ScopedProcessHome& operator= (const ScopedProcessHome&) = delete;

private:
    juce::File folder;
};
} // namespace KelmoraTest
