// File names that are not UTF-8, as old Latin-1 archives have them: a sample,
// an impulse response or a preset file so named is stored so that it reads
// back as the same file (host state, preset, preset list), or refused where
// it is chosen with a reason that names it. The files are made with the C
// library's own calls, since the framework's text functions would change
// their names.

#include <gtest/gtest.h>

#include "core/AssetReference.h"
#include "core/ContentPaths.h"
#include "core/BoundedXml.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/PresetTestFiles.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/RawFileNames.h"
#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/PresetBrowser.h"

#include <algorithm>
#include <functional>
#include <string>

namespace
{
using KelmoraTest::runMessageLoopFor;
using KelmoraTest::stateOf;
using KelmoraTest::treeOf;
using KelmoraTest::waitForSample;

/** The two names of the report, each with its shown form (UTF-8): an e-acute
    before a dot, whose announced continuation is missing (stored as a tab),
    and an e-grave before plain letters (stored as a backspace, which no XML
    file may hold). */
struct LatinName
{
    std::string bytes;
    juce::String shown;
};

const LatinName latinNames[] {
    { "caf\xe9", juce::String::fromUTF8 ("caf\xc3\xa9") },
    { "fen\xe8tre", juce::String::fromUTF8 ("fen\xc3\xa8tre") },
};

std::string bytes (const juce::File& file)
{
    return KelmoraTest::rawBytes (file);
}

juce::File fileNamedInBytes (const juce::File& folder, const std::string& relativeBytes,
                             const std::function<void (const juce::File&)>& write)
{
    const auto file = KelmoraTest::fileNamedInBytes (folder, relativeBytes, write);
    EXPECT_NE (file, juce::File()) << relativeBytes;
    return file;
}

void writeSine (const juce::File& file)
{
    EXPECT_TRUE (KelmoraTest::writeAudioFile (file, KelmoraTest::makeSine (1, 11025, 44100.0, 330.0, 0.5f), 44100.0, 16).wasOk());
}

void writeResponse (const juce::File& file)
{
    EXPECT_TRUE (KelmoraTest::writeAudioFile (file, KelmoraTest::makeSine (2, 2400, 48000.0, 700.0, 0.5f), 48000.0, 16).wasOk());
}

// Every test gets its own home and content folders.
class NamesOutsideUtf8 : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Anything the processors posted runs while this test's folders exist.
        runMessageLoopFor (20);
    }

    KelmoraTest::ScopedSharedUiState sharedUi;
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
    KelmoraTest::TemporaryFolder files;
};
} // namespace

//==============================================================================
TEST_F (NamesOutsideUtf8, HostStateFindsTheSameSampleAndResponseInAFreshProcessor)
{
    // Outside the content folders the stored absolute path finds them; inside
    // them, once the content folder has moved (another machine), the stored
    // relative paths and names do.
    for (const bool inContentFolders : { false, true })
    {
        for (const auto& name : latinNames)
        {
            SCOPED_TRACE (name.shown + (inContentFolders ? " in the content folders" : " elsewhere"));
            const auto sampleFolder = inContentFolders ? Kelmora::ContentPaths::userSamples() : files.getFolder();
            const auto responseFolder = inContentFolders ? Kelmora::ContentPaths::impulseResponses() : files.getFolder();
            const auto sample = fileNamedInBytes (sampleFolder, name.bytes + ".wav", writeSine);
            const auto response = fileNamedInBytes (responseFolder, "Hall " + name.bytes + ".wav", writeResponse);

            juce::MemoryBlock saved;
            {
                KelmoraAudioProcessor a;
                ASSERT_TRUE (KelmoraTest::loadSampleAndWait (a, sample));
                ASSERT_TRUE (a.getDocument().impulseResponse().loadFile (response, {}));
                EXPECT_TRUE (a.getDocument().getStatusText().contains ("Hall " + name.shown)) << a.getDocument().getStatusText();
                a.getStateInformation (saved);
            }

            // What the state holds is text that shows the name as the user sees it.
            const auto stored = treeOf (saved).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
            EXPECT_EQ (stored["fileName"].toString(), name.shown + ".wav");
            const auto storedPath = KelmoraTest::rawBytes (stored["absolutePath"].toString());
            EXPECT_TRUE (Kelmora::BoundedXml::isStrictUtf8 (storedPath.data(), storedPath.size()));

            auto movedRoot = content.documents;
            if (inContentFolders)
            {
                movedRoot = content.disk.getChildFile ("Other Documents");
                ASSERT_TRUE (content.documents.moveFileTo (movedRoot));
                KelmoraTest::imitateNewHostProcess (movedRoot, content.commonData);
            }

            KelmoraAudioProcessor b;
            b.setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_TRUE (waitForSample (b));

            const auto expectedSample = inContentFolders ? Kelmora::ContentPaths::userSamples() : sampleFolder;
            EXPECT_EQ (bytes (b.getDocument().sample().getLoadedFile()), bytes (expectedSample) + "/" + name.bytes + ".wav");
            EXPECT_TRUE (b.getDocument().getStatusText().startsWith (name.shown + "  ")) << b.getDocument().getStatusText();
            const auto expectedResponseFolder = inContentFolders ? Kelmora::ContentPaths::impulseResponses() : responseFolder;
            EXPECT_EQ (bytes (b.getDocument().impulseResponse().getLoadedFile()),
                       bytes (expectedResponseFolder) + "/Hall " + name.bytes + ".wav");
            EXPECT_EQ (b.getDocument().impulseResponse().getCurrentName(), "Hall " + name.shown);

            // Saved again, the state names the same files.
            const auto again = treeOf (stateOf (b)).getChildWithName ("ASSETS");
            EXPECT_EQ (KelmoraTest::rawBytes (Kelmora::AssetReference::fromValueTree (again.getChildWithName ("SAMPLE")).absolutePath),
                       bytes (b.getDocument().sample().getLoadedFile()));

            if (inContentFolders)
            {
                ASSERT_TRUE (movedRoot.moveFileTo (content.documents));
                content.restartHost();
            }
        }
    }
}

TEST_F (NamesOutsideUtf8, PresetSavedWithSuchFilesLoadsThemInAFreshInstance)
{
    for (const auto& name : latinNames)
    {
        SCOPED_TRACE (name.shown);
        const auto sample = fileNamedInBytes (files.getFolder(), name.bytes + ".wav", writeSine);
        const auto response = fileNamedInBytes (files.getFolder(), "Room " + name.bytes + ".wav", writeResponse);
        const auto preset = Kelmora::ContentPaths::userPresets().getChildFile ("Old Archive.kmpreset");

        {
            KelmoraAudioProcessor a;
            ASSERT_TRUE (KelmoraTest::loadSampleAndWait (a, sample));
            ASSERT_TRUE (a.getDocument().impulseResponse().loadFile (response, {}));
            ASSERT_TRUE (a.getDocument().presets().save (preset)) << a.getDocument().getStatusText();
            EXPECT_EQ (a.getDocument().getStatusText(), "Saved preset: Old Archive");
        }

        KelmoraAudioProcessor b;
        ASSERT_TRUE (b.getDocument().presets().load (preset, true)) << b.getDocument().getStatusText();
        ASSERT_TRUE (waitForSample (b));
        EXPECT_EQ (bytes (b.getDocument().sample().getLoadedFile()), bytes (sample));
        EXPECT_TRUE (b.getDocument().getStatusText().startsWith (name.shown + "  ")) << b.getDocument().getStatusText();
        EXPECT_EQ (bytes (b.getDocument().impulseResponse().getLoadedFile()), bytes (response));
    }
}

TEST_F (NamesOutsideUtf8, PresetFilesSoNamedAreListedAndLoad)
{
    // Without a "name" attribute, so the preset takes its file's name.
    auto text = KelmoraTest::presetText ("unused", {});
    text = text.replace (" name=\"unused\"", "");
    const auto write = [&text] (const juce::File& file) { KelmoraTest::writePresetText (file, text); };

    const auto user = Kelmora::ContentPaths::userPresets();
    const auto cafe = fileNamedInBytes (user, "Caf\xe9.kmpreset", write);
    const auto window = fileNamedInBytes (user, "Pads/Fen\xe8tre.kmpreset", write);

    KelmoraAudioProcessor p;
    const auto listed = p.getDocument().presets().getAvailable();

    const auto find = [&listed] (const juce::File& file) -> const Kelmora::PresetDescriptor*
    {
        for (const auto& d : listed)
            if (bytes (d.file) == bytes (file))
                return &d;
        return nullptr;
    };

    struct Expected
    {
        juce::File file;
        juce::String name, folder;
    };

    for (const auto& e : { Expected { cafe, juce::String::fromUTF8 ("Caf\xc3\xa9"), {} },
                           Expected { window, juce::String::fromUTF8 ("Fen\xc3\xa8tre"), "Pads" } })
    {
        SCOPED_TRACE (e.name);
        const auto* entry = find (e.file);
        ASSERT_NE (entry, nullptr) << "listed";
        EXPECT_EQ (entry->name, e.name);
        EXPECT_EQ (entry->folder, e.folder);

        ASSERT_TRUE (p.getDocument().presets().load (entry->file, true)) << p.getDocument().getStatusText();
        EXPECT_EQ (p.getDocument().getStatusText(), "Loaded preset: " + e.name);
        EXPECT_EQ (p.getDocument().presets().getCurrentName(), e.name);
        EXPECT_EQ (bytes (p.getDocument().presets().getCurrentFile()), bytes (e.file));
        EXPECT_EQ (treeOf (stateOf (p))["currentPresetName"].toString(), e.name);
    }
}

TEST_F (NamesOutsideUtf8, NamesThePluginCannotCarryAreRefusedWhereChosen)
{
    // A Latin-1 a-grave before a blank reads to the framework as the end of
    // the text (its copy of the name overruns), and a folder named in Latin-1
    // misleads its path functions (File::isAChildOf recurses without end).
    struct Case
    {
        std::string relativeBytes;
        juce::String shownName;
        const char* reason;
    };

    const Case cases[] {
        { "voil\xe0 tout.wav", juce::String::fromUTF8 ("voil\xc3\xa0 tout.wav"), "its name is in an encoding other than UTF-8" },
        { "Caf\xe9/take.wav", juce::String::fromUTF8 ("Caf\xc3\xa9/take.wav"), "a folder on its path is named in an encoding other than UTF-8" },
    };

    const auto plainSample = files.getChildFile ("Plain.wav");
    const auto plainResponse = files.getChildFile ("Plain Hall.wav");
    writeSine (plainSample);
    writeResponse (plainResponse);

    KelmoraAudioProcessor p;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, plainSample));
    ASSERT_TRUE (p.getDocument().impulseResponse().loadFile (plainResponse, {}));
    const auto storedBefore = treeOf (stateOf (p)).getChildWithName ("ASSETS").createCopy();

    // Such names are removed here, not by the framework's recursive delete.
    KelmoraTest::ScopedRawRemoval removal;
    const auto madeInBytes = [&removal] (const juce::File& folder, const std::string& relativeBytes,
                                         const std::function<void (const juce::File&)>& write)
    {
        if (const auto slash = relativeBytes.find ('/'); slash != std::string::npos)
            removal.add (bytes (folder) + "/" + relativeBytes.substr (0, slash));
        const auto file = fileNamedInBytes (folder, relativeBytes, write);
        removal.add (bytes (file));
        return file;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shownName);
        const auto file = madeInBytes (files.getFolder(), c.relativeBytes, writeSine);
        const auto shownPath = "\"" + files.getFolder().getFullPathName() + "/" + c.shownName + "\": ";

        p.getDocument().sample().loadAsync (file, {});
        EXPECT_FALSE (p.getDocument().sample().isLoading());
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Sample not loaded: " + shownPath + c.reason))
            << p.getDocument().getStatusText();

        EXPECT_FALSE (p.getDocument().impulseResponse().loadFile (file, {}));
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Impulse response not loaded: " + shownPath + c.reason))
            << p.getDocument().getStatusText();

        // What was loaded stays, and so does what a save stores.
        EXPECT_EQ (p.getDocument().sample().getLoadedFile(), plainSample);
        EXPECT_EQ (p.getDocument().impulseResponse().getLoadedFile(), plainResponse);
        EXPECT_TRUE (treeOf (stateOf (p)).getChildWithName ("ASSETS").isEquivalentTo (storedBefore));
    }

    // Preset files so named are listed under their shown names, and choosing
    // one in the browser shows why it cannot be loaded.
    const auto user = Kelmora::ContentPaths::userPresets();
    const auto write = [] (const juce::File& f) { KelmoraTest::writePresetText (f, KelmoraTest::presetText ("Old", {})); };
    madeInBytes (user, "Voil\xe0 tout.kmpreset", write);
    madeInBytes (user, "Caf\xe9/Pad.kmpreset", write);

    auto host = Kelmora::presetBrowserHost (p);
    const auto entries = host.scanPresets();

    struct Listed
    {
        juce::String name, folder, shownPath;
        const char* reason;
    };

    const Listed listed[] {
        { juce::String::fromUTF8 ("Voil\xc3\xa0 tout"), {}, juce::String::fromUTF8 ("Voil\xc3\xa0 tout.kmpreset"), cases[0].reason },
        { "Pad", juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9/Pad.kmpreset"), cases[1].reason },
    };

    for (const auto& l : listed)
    {
        SCOPED_TRACE (l.shownPath);
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.name == l.name; });
        ASSERT_NE (entry, entries.end()) << "listed";
        EXPECT_EQ (entry->folder, l.folder);
        EXPECT_EQ (entry->file, juce::File());

        EXPECT_FALSE (host.loadEntry (*entry));
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Preset load failed: The preset file cannot be used: \""
                                                                 + user.getFullPathName() + "/" + l.shownPath + "\": " + l.reason))
            << p.getDocument().getStatusText();
        EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Init");
    }
}
