#pragma once

#include "core/NameBytes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Kelmora
{
/** The dialog that asks the user for one file to open (LOAD SAMPLE, LOAD
    USER IR).

    On a desktop with zenity or kdialog (looked for on the PATH at every
    opening) it is that program, the desktop's own dialog, run as the
    framework would run it (the same arguments) but started here
    (core/ProcessLaunch: no shell, nothing of this process but its output
    pipe) and read here: the framework reads the answer into a String, makes
    a File of it, a URL of that and a File again, and every one of those
    steps misreads a name that is not well-formed UTF-8 (an overlong C0 80
    ends the text and the copy overruns; C0 AF reads as "/"), trims it, and
    changes the host's working folder and environment on the way. Here the
    answer's bytes, less the one line end the program adds, go to NameBytes
    before any String or File is made of them. The program gets the start
    folder as an argument (the host's working folder stays as it is), and
    WINDOWID and, when the host runs without a UTF-8 locale, a UTF-8 one in
    its own environment only: without that zenity answers "caf?.wav" for
    café.wav. Its output is read without waiting, on a timer, while it runs.

    Without either program it is the framework's own file dialog, whose
    listing leaves out the names the plug-in cannot use.

    Message thread only. */
class FileDialog : private juce::Timer
{
public:
    struct Request
    {
        juce::String title;
        /** The folder it opens in; the user's home when it is not one. */
        juce::File startFolder;
        /** The file patterns offered, separated by ";" ("*.wav;*.aif"). */
        juce::String patterns;
    };

    /** The dialog's answer: nothing when it was cancelled (or could not be
        opened), else the chosen file or why the plug-in refuses it. Called
        on the message thread, never after this object has gone. */
    using Callback = std::function<void (const std::optional<NameBytes::Named>&)>;

    FileDialog();
    /** Closes an open dialog without answering: the desktop's program is
        killed, the framework's dialog closed. */
    ~FileDialog() override;

    /** Opens the dialog, closing one this object still has open (which then
        never answers), and returns at once. */
    void open (const Request&, Callback);

    /** Closes an open dialog without answering. */
    void close();

    /** True from open() until the dialog answered or was closed. */
    bool isOpen() const noexcept;

    //==========================================================================
    /** The desktop's dialog program an opening now would run, as the
        framework chooses it: kdialog in a KDE session or when zenity is
        missing, else zenity; its path on the PATH, or empty when there is
        neither (the framework's own dialog then). */
    static juce::String desktopProgram();

    /** The arguments the desktop's dialog program is run with. */
    static std::vector<std::string> desktopArguments (const juce::String& program, const Request&, juce::uint64 windowId);

    /** The program's environment: this process's, with WINDOWID set to the
        window's id when there is one, and a UTF-8 character type when the
        given one has none (LC_ALL, else LC_CTYPE, else LANG). */
    static std::vector<std::string> desktopEnvironment (std::vector<std::string> environment, juce::uint64 windowId);

    /** What the desktop's dialog answered, from the bytes it printed: one
        line end (its own) is dropped and nothing else. Nothing printed is a
        cancel; anything but an absolute path ("(null)", printed by zenity 3
        for a name it cannot show as UTF-8) says that the dialog could not
        name the chosen file; a path is judged by NameBytes. */
    static std::optional<NameBytes::Named> answerFrom (std::string_view output);

    /** The most of the desktop's dialog's answer that is kept: more than
        the longest path NameBytes takes and its line end, so that a longer
        one is refused as too long. */
    static constexpr size_t maxAnswerBytes = NameBytes::maxPathBytes + 2;

    /** How often the output of the running program is read. */
    static constexpr int pollMilliseconds = 100;

    /** How long a program that has answered may take to end before it is killed. */
    static constexpr int endingMilliseconds = 2000;

    /** The framework's own dialog while it is open, else null. */
    juce::FileChooser* getFrameworkChooser() const noexcept { return frameworkChooser.get(); }

    /** The process id of the desktop's dialog program while it runs, else 0. */
    int getProgramPid() const noexcept;

private:
    void timerCallback() override;
    void openFrameworkDialog (const Request&);
    void finishProgram();
    void answer (const std::optional<NameBytes::Named>&);

    Callback callback;
    Request request;
    std::unique_ptr<juce::FileChooser> frameworkChooser;
    std::shared_ptr<std::atomic<int>> program; ///< the desktop's dialog: its id, 0 while starting, -1 if it could not
    int output = -1;
    std::string answerBytes;
    bool awaiting = false;

    JUCE_DECLARE_NON_COPYABLE (FileDialog)
};
} // namespace Kelmora
