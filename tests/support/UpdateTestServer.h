#pragma once

#include "support/TestAudioFiles.h"
#include "ui/settings/KelmUpdate.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>

/** Skips the test at once in a build whose update check ignores the manifest
    address override (the default configuration): there no check could reach
    the local server, and a test serving its manifest there cannot run. */
#define KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES()                                                        \
    do                                                                                                 \
    {                                                                                                  \
        if (! KelmUpdate::environmentOverridesHonoured)                                                \
            GTEST_SKIP() << "Needs a build configured with -DKELMORA_TEST_HOOKS=ON: without "            \
                            "it the update check never reads the local server's manifest.";            \
    } while (false)

namespace KelmoraTest
{

/** A local HTTPS server on 127.0.0.1 (tests/data/update_server.py) with a
    self-signed certificate made at start, plus a plain HTTP server beside it.
    Both record every request they receive. */
class UpdateTestServer
{
public:
    UpdateTestServer()
    {
        directory.getChildFile ("files").createDirectory();

        const auto script = juce::File (KELMORA_TEST_DATA_DIR).getChildFile ("update_server.py");
        started = process.start (juce::StringArray { "python3", script.getFullPathName(),
                                                     "--dir", directory.getFullPathName() }, 0);

        // Generous: key generation and interpreter start on a loaded machine.
        const auto portsFile = directory.getChildFile ("ports");

        for (int i = 0; started && i < 1200 && ! portsFile.existsAsFile(); ++i)
            juce::Thread::sleep (50);

        juce::StringArray tokens;
        tokens.addTokens (portsFile.loadFileAsString().trim(), " ", "");

        if (tokens.size() == 2)
        {
            httpsPort = tokens[0].getIntValue();
            httpPort = tokens[1].getIntValue();
        }
    }

    ~UpdateTestServer()
    {
        if (started)
            process.kill();
    }

    bool isReady() const { return httpsPort > 0 && httpPort > 0; }

    juce::String url (const juce::String& path) const   { return "https://127.0.0.1:" + juce::String (httpsPort) + path; }
    juce::String plainUrl (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (httpPort) + path; }
    juce::File certificate() const { return directory.getChildFile ("cert.pem"); }

    /** Serves text at /files/NAME. */
    void addFile (const juce::String& name, const juce::String& text) const
    {
        directory.getChildFile ("files").getChildFile (name).replaceWithText (text);
    }

    /** Every request so far, one "LABEL PATH" line each. */
    juce::StringArray hits() const
    {
        juce::StringArray lines;
        lines.addLines (directory.getChildFile ("hits").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    int countHits (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& line : hits())
            if (line.startsWith (prefix))
                ++n;
        return n;
    }

    /** Waits (generously) until a hit line with the prefix has been recorded. */
    bool waitForHit (const juce::String& prefix, int maxMilliseconds = 60000) const
    {
        for (int waited = 0; waited < maxMilliseconds; waited += 20)
        {
            if (countHits (prefix) > 0)
                return true;

            juce::Thread::sleep (20);
        }

        return countHits (prefix) > 0;
    }

private:
    TemporaryFolder folder;
    juce::File directory = folder.getFolder();
    juce::ChildProcess process;
    bool started = false;
    int httpsPort = 0, httpPort = 0;
};

/** Sets environment variables for its lifetime and restores the old values. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;

    ~ScopedEnvironment()
    {
        for (const auto& [name, old] : previous)
        {
            if (old.has_value)
                ::setenv (name.toRawUTF8(), old.value.toRawUTF8(), 1);
            else
                ::unsetenv (name.toRawUTF8());
        }
    }

    void set (const juce::String& name, const juce::String& value)
    {
        remember (name);
        ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
    }

    void unset (const juce::String& name)
    {
        remember (name);
        ::unsetenv (name.toRawUTF8());
    }

private:
    struct Old { bool has_value = false; juce::String value; };

    void remember (const juce::String& name)
    {
        if (previous.count (name) > 0)
            return;

        Old old;
        if (const auto* v = std::getenv (name.toRawUTF8()))
        {
            old.has_value = true;
            old.value = juce::String::fromUTF8 (v);
        }
        previous[name] = old;
    }

    std::map<juce::String, Old> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

} // namespace KelmoraTest
