#include "ui/FileDialog.h"

#include "core/ProcessLaunch.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <strings.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace Kelmora
{
namespace
{
constexpr const char* couldNotName =
    "the file dialog could not name the chosen file (a name that is not UTF-8, its own or a folder's, is one cause); "
    "rename it to use it";

/** Whether a program of this name is on the PATH, as a file this process
    may run. Empty entries of the PATH (the working folder) are passed over. */
bool isOnThePath (const char* name)
{
   #if JUCE_LINUX || JUCE_BSD
    const char* path = std::getenv ("PATH");
    std::string_view rest (path != nullptr ? path : "");

    while (! rest.empty())
    {
        const auto colon = rest.find (':');
        const auto folder = rest.substr (0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr (colon + 1);

        if (folder.empty())
            continue;

        const auto candidate = std::string (folder) + "/" + name;
        struct stat info {};

        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return true;
    }
   #else
    juce::ignoreUnused (name);
   #endif

    return false;
}

/** The value of NAME in entries of the form "NAME=value"; null when it is not there. */
const std::string* valueIn (const std::vector<std::string>& environment, std::string_view name)
{
    for (const auto& entry : environment)
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.compare (0, name.size(), name) == 0)
            return &entry;

    return nullptr;
}

std::string_view valueOf (const std::string* entry, std::string_view name)
{
    return entry != nullptr ? std::string_view (*entry).substr (name.size() + 1) : std::string_view();
}

void removeFrom (std::vector<std::string>& environment, const std::function<bool (std::string_view name)>& unwanted)
{
    environment.erase (std::remove_if (environment.begin(), environment.end(), [&] (const std::string& entry)
                                       { return unwanted (std::string_view (entry).substr (0, entry.find ('='))); }),
                       environment.end());
}

bool namesUtf8 (std::string_view locale)
{
    std::string lower (locale);
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; });
    return lower.find ("utf-8") != std::string::npos || lower.find ("utf8") != std::string::npos;
}

/** The folder the dialog opens in: the one asked for, else the user's home. */
juce::File startFolderOf (const FileDialog::Request& request)
{
    return request.startFolder.isDirectory() ? request.startFolder
                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The window the dialog belongs to, as the framework finds it: the active
    top-level window of this process; 0 when there is none. */
juce::uint64 ownerWindowId()
{
    if (auto* top = juce::TopLevelWindow::getActiveTopLevelWindow())
        return (juce::uint64) (juce::pointer_sized_uint) top->getWindowHandle();

    return 0;
}
} // namespace

//==============================================================================
FileDialog::FileDialog() = default;

FileDialog::~FileDialog()
{
    close();
}

bool FileDialog::isOpen() const noexcept
{
    return awaiting;
}

int FileDialog::getProgramPid() const noexcept
{
    const int pid = program != nullptr ? program->load (std::memory_order_acquire) : 0;
    return pid > 0 ? pid : 0;
}

juce::String FileDialog::desktopProgram()
{
    const bool kdialog = isOnThePath ("kdialog");
    const bool zenity = isOnThePath ("zenity");
    const char* session = std::getenv ("KDE_FULL_SESSION");
    const bool kdeSession = session != nullptr && ::strcasecmp (session, "true") == 0;

    if (kdialog && (kdeSession || ! zenity))
        return "kdialog";

    return zenity ? "zenity" : juce::String();
}

std::vector<std::string> FileDialog::desktopArguments (const juce::String& programName, const Request& r, juce::uint64 windowId)
{
    const auto folder = startFolderOf (r).getFullPathName();
    std::vector<std::string> arguments { programName.toStdString() };

    if (programName == "kdialog")
    {
        if (r.title.isNotEmpty())
            arguments.push_back (("--title=" + r.title).toStdString());

        if (windowId != 0)
        {
            arguments.emplace_back ("--attach");
            arguments.push_back (std::to_string (windowId));
        }

        arguments.emplace_back ("--getopenfilename");
        arguments.push_back (folder.toStdString());
        arguments.push_back (("(" + r.patterns.replaceCharacter (';', ' ') + ")").toStdString());
        return arguments;
    }

    arguments.emplace_back ("--file-selection");

    if (r.title.isNotEmpty())
        arguments.push_back (("--title=" + r.title).toStdString());

    if (r.patterns.isNotEmpty() && r.patterns != "*" && r.patterns != "*.*")
    {
        juce::StringArray tokens;
        tokens.addTokens (r.patterns, ";,|", "\"");
        arguments.push_back (("--file-filter=" + tokens.joinIntoString (" ")).toStdString());
    }

    // The folder itself, by its path ending in "/": the dialog opens in it
    // with nothing chosen, and nobody's working folder changes.
    arguments.push_back (("--filename=" + folder + (folder.endsWithChar ('/') ? "" : "/")).toStdString());
    return arguments;
}

std::vector<std::string> FileDialog::desktopEnvironment (std::vector<std::string> environment, juce::uint64 windowId)
{
    const auto* all = valueIn (environment, "LC_ALL");
    const auto* type = valueIn (environment, "LC_CTYPE");
    const auto* language = valueIn (environment, "LANG");
    const auto characterType = ! valueOf (all, "LC_ALL").empty()       ? valueOf (all, "LC_ALL")
                             : ! valueOf (type, "LC_CTYPE").empty()    ? valueOf (type, "LC_CTYPE")
                                                                       : valueOf (language, "LANG");

    if (! namesUtf8 (characterType))
    {
        // LC_ALL stood for every category: it goes on standing for all but
        // the character type, as LANG with nothing to override it.
        if (const auto everything = std::string (valueOf (all, "LC_ALL")); ! everything.empty())
        {
            removeFrom (environment, [] (std::string_view name) { return name == "LANG" || name.substr (0, 3) == "LC_"; });
            environment.push_back ("LANG=" + everything);
        }

        removeFrom (environment, [] (std::string_view name) { return name == "LC_ALL" || name == "LC_CTYPE"; });
        environment.emplace_back ("LC_CTYPE=C.UTF-8");
    }

    // zenity makes itself the dialog of the window it finds here.
    if (windowId != 0)
    {
        removeFrom (environment, [] (std::string_view name) { return name == "WINDOWID"; });
        environment.push_back ("WINDOWID=" + std::to_string (windowId));
    }

    return environment;
}

std::optional<NameBytes::Named> FileDialog::answerFrom (std::string_view output)
{
    if (! output.empty() && output.back() == '\n')
        output.remove_suffix (1);

    if (output.empty())
        return std::nullopt;

    if (output.front() != '/')
        return NameBytes::Named { {}, couldNotName };

    return NameBytes::named (output);
}

//==============================================================================
void FileDialog::open (const Request& r, Callback newCallback)
{
    close();
    request = r;
    callback = std::move (newCallback);
    awaiting = true;

   #if JUCE_LINUX || JUCE_BSD
    const auto programName = desktopProgram();

    if (programName.isNotEmpty())
    {
        int ends[2] = { -1, -1 };

        if (openReadablePipe (ends))
        {
            const auto windowId = ownerWindowId();
            answerBytes.clear();
            output = ends[0];
            program = spawnProgramInBackground (desktopArguments (programName, request, windowId),
                                                desktopEnvironment (currentEnvironment(), windowId), -1, ends[1]);
            startTimer (pollMilliseconds);
            return;
        }
    }
   #endif

    openFrameworkDialog (request);
}

void FileDialog::openFrameworkDialog (const Request& r)
{
    frameworkChooser = std::make_unique<juce::FileChooser> (r.title, startFolderOf (r), r.patterns, false, false);
    frameworkChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [this] (const juce::FileChooser& chooser)
                                   {
                                       // Its listing holds only names the plug-in can read, and a
                                       // typed name is text already: the result is judged as text.
                                       const auto result = chooser.getResult();

                                       if (result == juce::File())
                                           answer (std::nullopt);
                                       else
                                           answer (NameBytes::named (result.getFullPathName()));
                                   });
}

void FileDialog::timerCallback()
{
   #if JUCE_LINUX || JUCE_BSD
    char chunk[4096];

    // What is there now, and no more than a few reads' worth a tick: a
    // program that writes without end never holds the message thread.
    for (int round = 0; round < 16; ++round)
    {
        const auto got = ::read (output, chunk, sizeof (chunk));

        if (got > 0)
        {
            answerBytes.append (chunk, std::min ((size_t) got, maxAnswerBytes - std::min (answerBytes.size(), maxAnswerBytes)));
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        // The end of its output (it has answered), or an error reading it.
        finishProgram();
        return;
    }
   #endif
}

void FileDialog::finishProgram()
{
    stopTimer();

   #if JUCE_LINUX || JUCE_BSD
    ::close (output);
    output = -1;

    // Its id is stored before its end of the pipe is closed: at the end of
    // its output it is known whether it ever started.
    const bool started = program->load (std::memory_order_acquire) != -1;
    ChildReaper::collectOrKill (std::exchange (program, nullptr), endingMilliseconds);

    if (! started)
    {
        openFrameworkDialog (request);
        return;
    }
   #endif

    answer (answerFrom (answerBytes));
}

void FileDialog::answer (const std::optional<NameBytes::Named>& result)
{
    awaiting = false;

    // The call may open the dialog again.
    if (auto toCall = std::exchange (callback, nullptr))
        toCall (result);
}

void FileDialog::close()
{
    stopTimer();
    awaiting = false;
    callback = nullptr;
    frameworkChooser.reset();

   #if JUCE_LINUX || JUCE_BSD
    if (output >= 0)
        ::close (output);

    output = -1;

    // A dialog nobody waits for any more goes at once.
    if (program != nullptr)
        ChildReaper::collectOrKill (std::exchange (program, nullptr), 0);
   #endif
}
} // namespace Kelmora
