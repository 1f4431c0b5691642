// Files whose names the plug-in cannot use: names that are not UTF-8 (as old
// Latin-1 archives have them), in a folder so named, or holding characters
// no XML file holds. Each is refused where it arrives, with the reason and
// the name shown as text; what was loaded stays. References that earlier
// builds stored with such a name's bytes escaped beside its shown text never
// open another file. The files are made with the C library's own calls, and
// their paths stay bytes until the plug-in has judged them.

#include <gtest/gtest.h>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/NameBytes.h"
#include "core/PluginProcessor.h"
#include "core/PresetManager.h"
#include "midi/MidiMapStore.h"
#include "support/ContentTestFolders.h"
#include "support/PresetTestFiles.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/RawFileNames.h"
#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmTheme.h"
#include "ui/PresetBrowser.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace
{
using KelmoraTest::runMessageLoopFor;
using KelmoraTest::stateOf;
using KelmoraTest::treeOf;

juce::String shown (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

void writeSine (const juce::File& file)
{
    EXPECT_TRUE (KelmoraTest::writeAudioFile (file, KelmoraTest::makeSine (1, 11025, 44100.0, 330.0, 0.5f), 44100.0, 16).wasOk());
}

void writeResponse (const juce::File& file)
{
    EXPECT_TRUE (KelmoraTest::writeAudioFile (file, KelmoraTest::makeSine (2, 2400, 48000.0, 700.0, 0.5f), 48000.0, 16).wasOk());
}

/** Names the plug-in refuses, with the start of the reason it gives. */
struct Refused
{
    std::string relativeBytes;
    const char* shownRelative; // UTF-8
    const char* reason;
};

const char* const nameReason = "its name is in an encoding other than UTF-8";
const char* const folderReason = "a folder on its path is named in an encoding other than UTF-8";

const Refused refusedNames[] {
    { "caf\xe9.wav", "caf\xc3\xa9.wav", nameReason },
    { "voil\xe0 tout ce qui reste de la piste.wav", "voil\xc3\xa0 tout ce qui reste de la piste.wav", nameReason },
    { "a.\xaf" "b.wav", "a.\xc2\xaf" "b.wav", nameReason },
    { "\xae\xa0.wav", "\xc2\xae\xc2\xa0.wav", nameReason },
    { "caf\xe9 samples/tone.wav", "caf\xc3\xa9 samples/tone.wav", folderReason },
    { "fen\x08tre.wav", "fen\x08tre.wav", "its name holds the character U+0008" },
    { "one\x01.wav", "one\x01.wav", "its name holds the character U+0001" },
    { "esc\x1b.wav", "esc\x1b.wav", "its name holds the character U+001B" },
    { "not\xef\xbf\xbe.wav", "not\xef\xbf\xbe.wav", "its name holds the character U+FFFE" },
};

// Every test gets its own home and content folders.
class NamesOutsideUtf8 : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Anything the processors posted runs while this test's folders exist.
        runMessageLoopFor (20);
    }

    /** Makes folder/relativeBytes with the C library and removes it when the
        test ends; the path's bytes. */
    std::string make (const juce::File& folder, const std::string& relativeBytes,
                      const std::function<void (const juce::File&)>& write)
    {
        if (const auto slash = relativeBytes.find ('/'); slash != std::string::npos)
            removal.add (KelmoraTest::rawBytes (folder) + "/" + relativeBytes.substr (0, slash));

        const auto path = KelmoraTest::fileNamedInBytes (folder, relativeBytes, write);
        EXPECT_FALSE (path.empty()) << relativeBytes;
        removal.add (path);
        return path;
    }

    KelmoraTest::ScopedSharedUiState sharedUi;
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
    KelmoraTest::TemporaryFolder files;
    // Such names are removed with the C library, before the folders go.
    KelmoraTest::ScopedRawRemoval removal;
};
} // namespace

//==============================================================================
TEST_F (NamesOutsideUtf8, ASampleOrResponseThePluginCannotUseIsRefusedWhereChosen)
{
    const auto plainSample = files.getChildFile ("Plain.wav");
    const auto plainResponse = files.getChildFile ("Plain Hall.wav");
    writeSine (plainSample);
    writeResponse (plainResponse);

    KelmoraAudioProcessor p;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, plainSample));
    ASSERT_TRUE (p.getDocument().impulseResponse().loadFile (plainResponse, {}));
    const auto storedBefore = treeOf (stateOf (p)).getChildWithName ("ASSETS").createCopy();

    for (const auto& r : refusedNames)
    {
        SCOPED_TRACE (Kelmora::NameBytes::escape (r.relativeBytes));
        const auto path = make (files.getFolder(), r.relativeBytes, writeSine);
        const auto shownPath = "\"" + files.getFolder().getFullPathName() + "/" + shown (r.shownRelative) + "\": ";

        // Named as a drop names it (the framework hands over the path's
        // bytes), and as a dialog answers (a file the framework made).
        const auto named = Kelmora::NameBytes::named (KelmoraTest::stringOfBytes (path));
        EXPECT_FALSE (named.ok());

        p.getDocument().sample().loadNamed (named);
        EXPECT_FALSE (p.getDocument().sample().isLoading());
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Sample not loaded: " + shownPath + r.reason))
            << p.getDocument().getStatusText();

        EXPECT_FALSE (p.getDocument().impulseResponse().loadNamed (named));
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Impulse response not loaded: " + shownPath + r.reason))
            << p.getDocument().getStatusText();

        if (Kelmora::NameBytes::isUtf8 (path))
        {
            const juce::File file (juce::String::fromUTF8 (path.data(), (int) path.size()));
            p.getDocument().sample().loadAsync (file, {});
            EXPECT_FALSE (p.getDocument().sample().isLoading());
            EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Sample not loaded: " + shownPath + r.reason));
            EXPECT_FALSE (p.getDocument().impulseResponse().loadFile (file, {}));
            EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Impulse response not loaded: " + shownPath + r.reason));
        }

        // What was loaded stays, and so does what a save stores.
        EXPECT_EQ (p.getDocument().sample().getLoadedFile(), plainSample);
        EXPECT_EQ (p.getDocument().impulseResponse().getLoadedFile(), plainResponse);
        EXPECT_TRUE (treeOf (stateOf (p)).getChildWithName ("ASSETS").isEquivalentTo (storedBefore));
    }
}

//==============================================================================
TEST_F (NamesOutsideUtf8, ReferencesStoredWithEscapedBytesNeverOpenAnotherFile)
{
    // Earlier builds loaded such files and stored each name as its shown text
    // with its bytes escaped beside it. Each stored name's shown text is also
    // the name of a UTF-8 file that stands beside it: that other file must
    // never load in its place.
    struct Stored
    {
        std::string bytes;       // the file's own name
        const char* shownName;   // its shown form, UTF-8
        std::string escaped;     // as stored beside the shown text
        bool damaged;
    };

    const Stored stored[] {
        { "caf\xe9.wav", "caf\xc3\xa9.wav", "caf%E9.wav", false },
        { "a.\xaf" "b.wav", "a.\xc2\xaf" "b.wav", "a.%AFb.wav", false },
        { "x\xae" "y.wav", "x\xc2\xae" "y.wav", "x%AEy.wav", false },
        { "p\xa0q.wav", "p\xc2\xa0q.wav", "p%A0q.wav", false },
        { "caf\xe9.wav", "caf\xc3\xa9.wav", "caf%E9x.wav", true },
        { "caf\xe9.wav", "caf\xc3\xa9.wav", "caf%C3%A9.wav", true },
        { "caf\xe9.wav", "caf\xc3\xa9.wav", "caf%e9.wav", true },
    };

    const auto folder = files.getFolder();
    const auto folderEscaped = Kelmora::NameBytes::escape (KelmoraTest::rawBytes (folder));

    for (const auto& s : stored)
    {
        SCOPED_TRACE (s.escaped);
        make (folder, s.bytes, writeSine);
        const auto twin = folder.getChildFile (shown (s.shownName));
        writeSine (twin);
        const auto shownPath = twin.getFullPathName();

        const auto reference = [&] (const char* type, const char* kind)
        {
            juce::ValueTree tree (type);
            tree.setProperty ("kind", kind, nullptr);
            tree.setProperty ("absolutePath", shownPath, nullptr);
            tree.setProperty ("fileName", shown (s.shownName), nullptr);
            tree.setProperty ("absolutePathBytes", juce::String (folderEscaped + "/" + s.escaped), nullptr);
            tree.setProperty ("fileNameBytes", juce::String (s.escaped), nullptr);
            return tree;
        };

        const auto expectedStatus = [&] (const juce::String& refusedPrefix, const juce::String& missingPrefix)
        {
            return s.damaged ? missingPrefix + shown (s.shownName)
                             : refusedPrefix + "\"" + shownPath + "\": " + nameReason;
        };

        // A host state: the sample, then the response, each in a new instance;
        // then the state's older form, the sample's path at its root.
        KelmoraAudioProcessor source;
        const auto plain = treeOf (stateOf (source));

        for (const int form : { 0, 1, 2 })
        {
            auto state = plain.createCopy();
            state.removeChild (state.getChildWithName ("ASSETS"), nullptr);
            juce::ValueTree assets ("ASSETS");
            if (form == 0)
                assets.appendChild (reference ("SAMPLE", "sample"), nullptr);
            if (form == 1)
                assets.appendChild (reference ("IMPULSE_RESPONSE", "impulseResponse"), nullptr);
            state.appendChild (assets, nullptr);
            if (form == 2)
            {
                state.setProperty ("samplePath", shownPath, nullptr);
                state.setProperty ("samplePathBytes", juce::String (folderEscaped + "/" + s.escaped), nullptr);
            }

            KelmoraAudioProcessor p;
            KelmoraTest::restoreTree (p, state);

            // Decided as the state is restored: nothing is read.
            EXPECT_FALSE (p.getDocument().sample().isLoading());
            EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
            EXPECT_EQ (p.getDocument().impulseResponse().getLoadedFile(), juce::File());

            if (form == 1)
                EXPECT_TRUE (p.getDocument().getStatusText().startsWith (expectedStatus ("Impulse response not loaded: ", "Impulse response missing: ")))
                    << p.getDocument().getStatusText();
            else
                EXPECT_TRUE (p.getDocument().getStatusText().startsWith (expectedStatus ("Sample not loaded: ", "Missing preset sample: ")))
                    << p.getDocument().getStatusText();

            // Saved again, it is stored as it came: it still names no file.
            const auto again = treeOf (stateOf (p));
            const auto storedAgain = form == 1 ? again.getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE")
                                               : again.getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
            EXPECT_EQ (storedAgain["absolutePathBytes"].toString(), juce::String (folderEscaped + "/" + s.escaped));
            if (form == 0)
                EXPECT_EQ (again["samplePathBytes"].toString(), juce::String (folderEscaped + "/" + s.escaped));

            KelmoraAudioProcessor reopened;
            reopened.setStateInformation (stateOf (p).getData(), (int) stateOf (p).getSize());
            EXPECT_FALSE (reopened.getDocument().sample().isLoading());
            EXPECT_EQ (reopened.getDocument().impulseResponse().getLoadedFile(), juce::File());
        }

        // A preset file with the same reference, auditioned in the browser.
        const auto presetFile = Kelmora::ContentPaths::userPresets().getChildFile ("Old Archive.kmpreset");
        auto sampleXml = reference ("SAMPLE", "sample").createXml()->toString (juce::XmlElement::TextFormat().withoutHeader());
        KelmoraTest::writePresetText (presetFile, KelmoraTest::presetText ("Old Archive", {}, sampleXml));

        KelmoraAudioProcessor p;
        auto host = Kelmora::presetBrowserHost (p);
        const auto entries = host.scanPresets();
        const auto entry = std::find_if (entries.begin(), entries.end(), [] (const auto& e) { return e.name == "Old Archive"; });
        ASSERT_NE (entry, entries.end());
        host.beginAudition();
        EXPECT_TRUE (host.loadEntry (*entry));
        EXPECT_FALSE (p.getDocument().sample().isLoading());
        EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith (expectedStatus ("Sample not loaded: ", "Missing preset sample: ")))
            << p.getDocument().getStatusText();
        host.cancelAudition();

        presetFile.deleteFile();
        twin.deleteFile();
    }
}

//==============================================================================
TEST_F (NamesOutsideUtf8, PresetFilesSoNamedAreListedAndRefusedWithTheReason)
{
    const auto user = Kelmora::ContentPaths::userPresets();
    const auto write = [] (const juce::File& f) { KelmoraTest::writePresetText (f, KelmoraTest::presetText ("Old", {})); };

    struct Listed
    {
        std::string relativeBytes;
        const char* name;
        const char* folder;
        const char* reason;
    };

    const Listed listed[] {
        { "Caf\xe9.kmpreset", "Caf\xc3\xa9", "", nameReason },
        { "Voil\xe0 tout.kmpreset", "Voil\xc3\xa0 tout", "", nameReason },
        { "Pads/Fen\xe8tre.kmpreset", "Fen\xc3\xa8tre", "Pads", nameReason },
        { "Caf\xe9/Pad.kmpreset", "Pad", "Caf\xc3\xa9", folderReason },
        { "Back\x08space.kmpreset", "Back\x08space", "", "its name holds the character U+0008" },
    };

    for (const auto& l : listed)
        make (user, l.relativeBytes, write);

    KelmoraAudioProcessor p;
    auto host = Kelmora::presetBrowserHost (p);
    const auto entries = host.scanPresets();

    for (const auto& l : listed)
    {
        SCOPED_TRACE (shown (l.name));
        const auto entry = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.name == shown (l.name); });
        ASSERT_NE (entry, entries.end()) << "listed";
        EXPECT_EQ (entry->folder, shown (l.folder));
        EXPECT_EQ (entry->file, juce::File());

        EXPECT_FALSE (host.loadEntry (*entry));
        const auto shownPath = user.getFullPathName() + "/" + (entry->folder.isEmpty() ? juce::String() : entry->folder + "/")
                             + entry->name + ".kmpreset";
        EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Preset load failed: The preset file cannot be used: \""
                                                                 + shownPath + "\": " + l.reason))
            << p.getDocument().getStatusText();
        EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Init");
    }
}

//==============================================================================
TEST_F (NamesOutsideUtf8, EveryListingLeavesOutOrRefusesWhatThePluginCannotUse)
{
    // One folder of each kind, holding the same names: two the plug-in uses
    // and the ones it refuses.
    const auto fill = [this] (const juce::File& folder, const juce::String& extension)
    {
        const auto write = [] (const juce::File& f) { EXPECT_TRUE (f.replaceWithText ("<x/>")); };
        folder.createDirectory();
        write (folder.getChildFile ("plain" + extension));
        write (folder.getChildFile (shown ("caf\xc3\xa9") + extension));
        for (const auto& r : refusedNames)
        {
            auto name = r.relativeBytes;
            name.replace (name.rfind (".wav"), 4, extension.toStdString());
            make (folder, name, write);
        }
    };

    const std::set<juce::String> usable { "plain", shown ("caf\xc3\xa9") };
    const auto namesOf = [] (const juce::StringArray& names) { return std::set<juce::String> (names.begin(), names.end()); };

    // The framework's own listing (its file dialog's, in a mended build).
    fill (files.getFolder(), ".wav");
    juce::StringArray listed;
    for (const auto& f : files.getFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        listed.add (f.getFileNameWithoutExtension());
    for (const auto& entry : juce::RangedDirectoryIterator (files.getFolder(), true, "*.wav"))
        EXPECT_TRUE (listed.contains (entry.getFile().getFileNameWithoutExtension())) << entry.getFile().getFullPathName();
    EXPECT_EQ (namesOf (listed), (std::set<juce::String> { "plain", shown ("caf\xc3\xa9"), "fen\x08tre", "one\x01", "esc\x1b",
                                                           shown ("not\xef\xbf\xbe") }));

    // The plug-in's own walk: what it can use, and each other one with its reason.
    juce::StringArray visited, refusedReasons;
    Kelmora::FileChecks::forEachRegularFile (files.getFolder(), "*.wav", true,
        [&] (const juce::File& f) { visited.add (f.getFileNameWithoutExtension()); return true; },
        [&] (std::string_view path, const juce::String& why) { refusedReasons.add (Kelmora::NameBytes::describeUnusable (path, why)); return true; });
    EXPECT_EQ (namesOf (visited), usable);
    EXPECT_EQ (refusedReasons.size(), (int) std::size (refusedNames));

    // Colour profiles and MIDI maps.
    fill (Kelmora::ContentPaths::colourPresets(), ".kmcolours");
    EXPECT_EQ (namesOf (KelmTheme::Manager::colourProfileNames()), usable);

    fill (Kelmora::ContentPaths::midiMaps(), ".kmmidimap");
    EXPECT_EQ (namesOf (KelmoraMidi::MapStore ("Kelmora").names()), usable);
}

//==============================================================================
TEST_F (NamesOutsideUtf8, APresetIsNeverSavedWithAReferenceThatWouldNotReadBack)
{
    // A reference whose path is past the reader's cap (no file system opens
    // such a path, but a reference can still hold one) would read back as
    // empty: the save says why, and writes nothing.
    KelmoraAudioProcessor p;
    Kelmora::ContentLocator locator;
    Kelmora::PresetManager manager (locator);
    const auto target = Kelmora::ContentPaths::userPresets().getChildFile ("Long.kmpreset");
    Kelmora::ContentPaths::ensureFolders();

    Kelmora::AssetReference longPath;
    longPath.absolutePath = "/" + juce::String::repeatedString ("x", (int) Kelmora::AssetReference::maxTextBytes) + ".wav";
    longPath.fileName = "x.wav";

    for (const bool sample : { true, false })
    {
        SCOPED_TRACE (sample ? "sample" : "response");
        auto reference = longPath;
        reference.kind = sample ? Kelmora::AssetKind::sample : Kelmora::AssetKind::impulseResponse;
        const auto result = manager.savePreset (target, "Long", p.getParameterState(), sample ? reference : Kelmora::AssetReference(),
                                                sample ? Kelmora::AssetReference() : reference);
        EXPECT_EQ (result.getErrorMessage(), "The preset could not be loaded again (its sample or impulse response would not "
                                             "read back as the file it names). Nothing was written.");
        EXPECT_FALSE (target.exists());
    }

    // Within the cap it is written, and reads back as it was.
    longPath.absolutePath = longPath.absolutePath.substring (0, 4000) + ".wav";
    ASSERT_TRUE (manager.savePreset (target, "Long", p.getParameterState(), longPath, {}).wasOk());
    Kelmora::LoadedPreset loaded;
    ASSERT_TRUE (manager.loadPreset (target, loaded).wasOk());
    EXPECT_EQ (loaded.sample, longPath);
}
