#pragma once

// Which file dialog a test opens. At every opening the plug-in looks for the
// desktop's dialog programs (zenity, kdialog) on the PATH and runs one when
// it finds it; else it opens the framework's own dialog, a window the test
// can read and click. Each of these fixes the PATH for as long as it lives.

#include "support/TestAudioFiles.h"
#include "ui/FileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace KelmoraTest
{

class ScopedDialogPath
{
public:
    /** A PATH of one folder of the test's own (holding what the caller puts
        there), before the rest of the PATH when keepRest is true. */
    explicit ScopedDialogPath (bool keepRest)
    {
        if (const char* old = std::getenv ("PATH"))
            previous = old;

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

    /** True when an opening now opens the framework's dialog. */
    bool isTheOne() const { return Kelmora::FileDialog::desktopProgram().isEmpty(); }

private:
    ScopedDialogPath path;
};

/** A stand-in for the desktop's dialog, first on the PATH under the name
    "zenity" (or "kdialog"), that answers as the real one does:
    - as zenity 4 and kdialog, with the chosen path's bytes and a line end;
    - as zenity 3 (Debian 12's), with the path as UTF-8 text and a line end:
      "(null)" for a path that is not UTF-8, and every character outside
      ASCII as "?" when its locale's character type is not UTF-8;
    - nothing at all for a cancel.
    Each run writes down how it was run: its arguments, its environment and
    its working folder. */
class ScopedDesktopFileDialog
{
public:
    enum class Answers
    {
        bytes, ///< zenity 4, kdialog
        text   ///< zenity 3
    };

    explicit ScopedDesktopFileDialog (const char* programName = "zenity")
        : path (true), kdeSession (std::string (programName) == "kdialog")
    {
        const auto program = path.bin.getChildFile (programName);
        program.replaceWithText (standIn, false, false, "\n");
        program.setExecutePermission (true);
        cancel();
    }

    /** True when an opening now runs the stand-in. */
    bool isTheOne() const { return Kelmora::FileDialog::desktopProgram() == path.bin.getChildFile (name()).getFileName(); }

    /** The next opening answers that this path (its bytes) was chosen. */
    void choose (const std::string& chosenBytes, Answers answers = Answers::bytes) const
    {
        folder().getChildFile ("chosen").replaceWithData (chosenBytes.data(), chosenBytes.size());
        folder().getChildFile ("answers").replaceWithText (answers == Answers::text ? "text" : "bytes");
    }

    /** The next opening answers as a cancel: nothing. */
    void cancel() const
    {
        folder().getChildFile ("chosen").deleteFile();
        folder().getChildFile ("answers").replaceWithText ("cancel");
    }

    /** How many times it has answered, and how it was run the last time. */
    int runs() const { return folder().getChildFile ("runs").loadFileAsString().length(); }
    std::vector<std::string> lastArguments() const { return entries ("arguments"); }
    std::vector<std::string> lastEnvironment() const { return entries ("environment"); }
    std::string lastWorkingFolder() const { return folder().getChildFile ("folder").loadFileAsString().toStdString(); }

    /** The value of a variable in its last environment; "<unset>" when it was not there. */
    std::string lastVariable (const std::string& name) const
    {
        for (const auto& entry : lastEnvironment())
            if (entry.compare (0, name.size() + 1, name + "=") == 0)
                return entry.substr (name.size() + 1);

        return "<unset>";
    }

private:
    static constexpr const char* standIn = R"(#!/usr/bin/env python3
import os, sys
here = os.path.dirname (os.path.realpath (sys.argv[0]))
def put (name, data):
    with open (os.path.join (here, name), 'wb') as f: f.write (data)
put ('arguments', b'\0'.join (os.fsencode (a) for a in sys.argv[1:]))
put ('environment', b'\0'.join (k + b'=' + v for k, v in os.environb.items()))
put ('folder', os.fsencode (os.getcwd()))
with open (os.path.join (here, 'runs'), 'ab') as f: f.write (b'.')
answers = open (os.path.join (here, 'answers')).read()
if answers == 'cancel':
    sys.exit (1)
chosen = open (os.path.join (here, 'chosen'), 'rb').read()
if answers == 'text':
    env = os.environ
    locale = env.get ('LC_ALL') or env.get ('LC_CTYPE') or env.get ('LANG') or ''
    try:
        text = chosen.decode ('utf-8')
        if 'utf-8' not in locale.lower() and 'utf8' not in locale.lower():
            text = ''.join (c if ord (c) < 128 else '?' for c in text)
        chosen = text.encode ('utf-8')
    except UnicodeDecodeError:
        chosen = b'(null)'
sys.stdout.buffer.write (chosen + b'\n')
)";

    juce::File folder() const { return path.bin.getFolder(); }

    juce::String name() const
    {
        return path.bin.getChildFile ("kdialog").existsAsFile() ? "kdialog" : "zenity";
    }

    std::vector<std::string> entries (const char* file) const
    {
        juce::MemoryBlock data;
        folder().getChildFile (file).loadFileAsData (data);
        const std::string all (static_cast<const char*> (data.getData()), data.getSize());
        std::vector<std::string> out;

        for (size_t start = 0; start <= all.size() && ! all.empty();)
        {
            const auto end = all.find ('\0', start);
            out.push_back (all.substr (start, end - start));

            if (end == std::string::npos)
                break;

            start = end + 1;
        }

        return out;
    }

    /** A KDE session (kdialog is its dialog, whatever else is installed), or none. */
    struct ScopedSession
    {
        explicit ScopedSession (bool kde)
        {
            if (const char* old = std::getenv ("KDE_FULL_SESSION"))
                previous = old;

            if (kde)
                ::setenv ("KDE_FULL_SESSION", "true", 1);
            else
                ::unsetenv ("KDE_FULL_SESSION");
        }

        ~ScopedSession()
        {
            if (previous.has_value())
                ::setenv ("KDE_FULL_SESSION", previous->c_str(), 1);
            else
                ::unsetenv ("KDE_FULL_SESSION");
        }

        std::optional<std::string> previous;
    };

    ScopedDialogPath path;
    ScopedSession kdeSession;
};

} // namespace KelmoraTest
