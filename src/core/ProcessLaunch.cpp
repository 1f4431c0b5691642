#include "core/ProcessLaunch.h"

#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace Kelmora
{
bool launchWithoutShell (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // Everything the children need is prepared before forking.
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int report[2];
    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    // Double fork: the program is re-parented to init, so no zombie is left
    // behind in the host. The close-on-exec pipe tells whether exec worked.
    const auto child = fork();

    if (child < 0)
    {
        close (report[0]);
        close (report[1]);
        return false;
    }

    if (child == 0)
    {
        const auto grandChild = fork();

        if (grandChild == 0)
        {
            execvp (argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] auto written = write (report[1], &error, sizeof (error));
            _exit (127);
        }

        _exit (grandChild < 0 ? 1 : 0);
    }

    close (report[1]);

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int execError = 0;
    ssize_t got = 0;
    while ((got = read (report[0], &execError, sizeof (execError))) < 0 && errno == EINTR) {}
    close (report[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
   #else
    juce::ChildProcess process;
    return process.start (arguments, 0);
   #endif
}

bool openFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    return openWithDefaultApplication (folder);
}

bool openWithDefaultApplication (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    return launchWithoutShell ({ "xdg-open", file.getFullPathName() });
   #else
    return file.startAsProcess();
   #endif
}

bool openInDefaultBrowser (const juce::String& address)
{
    if (address.isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    return launchWithoutShell ({ "xdg-open", address });
   #else
    return juce::URL (address).launchInDefaultBrowser();
   #endif
}
} // namespace Kelmora
