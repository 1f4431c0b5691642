// Names a user types, or that come from a file name, joined to their folders:
// each is kept inside its folder as plain name parts, or refused with the
// reason and nothing created anywhere, for presets (the typed name and the
// chosen sub-folder), colour profiles, MIDI maps and collected samples.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/InstrumentDocument.h"
#include "support/MidiMapTestSupport.h"
#include "support/PresetBrowserRig.h"
#include "support/ProcessorSound.h"
#include "support/ThemeFixture.h"
#include "ui/settings/UiSettingsPage.h"

#include <set>

using namespace KelmoraTest;
using Kelmora::FileChecks::childInFolder;
using Mode = Kelmora::PresetBrowser::Mode;

namespace
{
/** A file named by a plain path below a folder, without getChildFile reading
    a leading "~" as a home folder. */
juce::File plainChild (const juce::File& folder, const juce::String& relative)
{
    // The joined path starts with the folder's full path, so a "~" after it is an ordinary
    // character. getChildFile() would take a relative path that begins with "~" as an absolute one
    // and leave the folder.
    return juce::File (folder.getFullPathName() + "/" + relative);
}

/** Every file and folder below the given folders (hidden ones too) as full
    paths, leaving out the per-user settings folder, which the instrument
    writes on its own. */
std::set<juce::String> everythingBelow (std::initializer_list<juce::File> folders)
{
    // Walks each folder recursively without the flag that skips hidden files, so a stray dot file
    // shows up too. The given folders themselves are not in the result, and a set keeps an entry
    // once even if two of the folders overlap.
    std::set<juce::String> paths;

    for (const auto& folder : folders)
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            if (! entry.getFile().getFullPathName().contains ("/.config"))
                paths.insert (entry.getFile().getFullPathName());

    return paths;
}

// Returns the paths in the second set that are missing from the first. Paths that disappeared are
// not reported, so this answers what was created and not what was deleted.
std::set<juce::String> added (const std::set<juce::String>& before, const std::set<juce::String>& after)
{
    std::set<juce::String> result;
    for (const auto& path : after)
        if (before.count (path) == 0)
            result.insert (path);
    return result;
}

/** The places the old joining wrote to: a home folder, another user's home
    folder and the working directory. */
struct OutsideWitnesses
{
    // The two lists run in parallel: existed[i] is the state of files[i] when the object was made.
    // Make it before the action under test.
    std::vector<juce::File> files;
    std::vector<bool> existed;

    explicit OutsideWitnesses (std::vector<juce::File> toWatch) : files (std::move (toWatch))
    {
        // Loops over the member, because the parameter has been moved from by now.
        for (const auto& f : files)
            existed.push_back (f.exists());
    }

    // Compares with the state at the start instead of demanding absence, so a file that the
    // machine already had at one of these places does not fail the test.
    void expectUntouched() const
    {
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (files[i].exists(), existed[i]) << files[i].getFullPathName();
    }
};

// 3334 parts of "ab/" are 10,002 characters, less the last slash. Split at the slashes it has 3334
// levels; with the slashes taken out it is one name of 6668 letters. The tests below use it both
// ways.
const juce::String tenThousandNested = juce::String::repeatedString ("ab/", 3334).dropLastCharacters (1);
} // namespace

//==============================================================================
TEST (TypedNames, PartsJoinAsPlainNamesInsideTheirFolderOrAreRefusedWithTheReason)
{
    // This folder need not exist on disk: the test compares paths and error texts and writes
    // nothing.
    const juce::File folder ("/base/User");
    // One byte over the limit, so 241 with the 240 that the message names.
    const auto longPart = juce::String::repeatedString ("x", Kelmora::FileChecks::NameLimits::maxPartBytes + 1);
    // Each letter takes two bytes in UTF-8. 121 of them are well under 240 characters but come to
    // 242 bytes, which shows that the limit counts bytes.
    const auto wideLetters = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa4"), 121); // 242 bytes

    const juce::String onlyStops ("A name cannot be \".\", \"..\" or only full stops.");
    const juce::String tooLong ("A name or folder name is too long (at most 240 bytes).");

    // A row with an empty error must give the path; a row with an error leaves the path empty and
    // it is not looked at.
    struct Case { juce::StringArray parts; juce::String extension; juce::String path; juce::String error; };
    // The full-stop rule looks at the name before the extension, so ".." is refused even with
    // ".kmcolours" behind it, while "..x" passes. In the last row five parts of 200 with their
    // slashes make 1005 bytes, past the 1000 for a path, though no part and no level count is too
    // large. The literals with "\xa4" are split because a "c" straight after it would be read as
    // another hex digit.
    const Case cases[] = {
        { { "~", "x" },              {},          "/base/User/~/x",               {} },
        { { "~root", "x" },          ".kmpreset", "/base/User/~root/x.kmpreset",  {} },
        { { "Pads", "~" },           ".kmpreset", "/base/User/Pads/~.kmpreset",   {} },
        { { "..x" },                 ".kmcolours", "/base/User/..x.kmcolours",    {} },
        { { "Pads", "Warm Pad" },    {},          "/base/User/Pads/Warm Pad",     {} },
        { { juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbcne Fl\xc3\xa4" "che")) }, {},
          juce::CharPointer_UTF8 ("/base/User/Gr\xc3\xbcne Fl\xc3\xa4" "che"), {} },
        { { ".." },                  {},          {}, onlyStops },
        { { ".." },                  ".kmcolours", {}, onlyStops },
        { { "." },                   ".kmmidimap", {}, onlyStops },
        { { "Pads", "..." },         ".kmpreset", {}, onlyStops },
        { { "..", "x" },             {},          {}, onlyStops },
        { { "a/b" },                 {},          {}, "A name cannot contain \"/\" or \"\\\"." },
        { { "a\\b" },                {},          {}, "A name cannot contain \"/\" or \"\\\"." },
        { { "Tab\tName" },           {},          {}, "A name cannot contain control characters." },
        { { "Bell\x07", "x" },       {},          {}, "A name cannot contain control characters." },
        { { "Pads", "  " },          {},          {}, "A name or folder name is empty." },
        { {},                        {},          {}, "The name is empty." },
        { { longPart },              {},          {}, tooLong },
        { { wideLetters },           {},          {}, tooLong },
        { { longPart.substring (5) }, ".kmpreset", {}, tooLong }, // 236 bytes, 245 with the extension
        { juce::StringArray::fromTokens (tenThousandNested, "/", {}), {}, {}, "The name has too many folder levels (at most 31)." },
        { juce::StringArray::fromTokens (juce::String::repeatedString (juce::String::repeatedString ("y", 200) + "/", 5) + "z", "/", {}),
          {}, {}, "The full path would be too long (at most 1000 bytes)." },
    };

    for (const auto& c : cases)
    {
        // Cut to 80 characters, since some rows hold thousands and would swamp a failure message.
        SCOPED_TRACE (c.parts.joinIntoString ("|").substring (0, 80));
        const auto result = childInFolder (folder, c.parts, c.extension);
        EXPECT_EQ (result.error, c.error);

        if (c.error.isEmpty())
        {
            EXPECT_EQ (result.file.getFullPathName(), c.path);
            EXPECT_TRUE (result.file.isAChildOf (folder));
        }
        else
        {
            // On a refusal the result still holds a valid file, namely the folder, so a caller has
            // to look at the error and not at the file.
            EXPECT_EQ (result.file, folder) << "a refused name leads nowhere";
        }
    }

    // A default-made File has no path, and that is refused before the name matters.
    EXPECT_EQ (childInFolder (juce::File(), "x").error, "There is no folder to save into.");
    EXPECT_EQ (childInFolder (folder, "~").file.getFullPathName(), "/base/User/~") << "one name";
}

//==============================================================================
TEST (TypedNames, PresetNamesSaveInsideTheUserFolderOrAreRefusedLeavingNothing)
{
    ProcessorBrowser rig;
    auto& w = rig.openWindow();
    const auto user = rig.userFolder();
    // Deduced as an initializer_list of files, whose backing array lives as long as this variable,
    // so it can be handed to everythingBelow() again for each row.
    const auto wholeDisk = { rig.home.getHome(), rig.content.disk.getFolder() };
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // These are the files that would appear if a leading "~" were expanded or a name were resolved
    // against the working directory.
    const OutsideWitnesses outside ({ juce::File ("~/x.kmpreset"), juce::File ("~root/x.kmpreset"),
                                      plainChild (cwd, "x.kmpreset"), plainChild (cwd, "~.kmpreset") });

    // Twelve parts of 90 with their slashes and "end" make 12 x 91 + 3 = 1095 bytes. That breaks
    // the path limit alone: 13 levels and 90 bytes a part are both allowed.
    const auto tooLong = juce::String::repeatedString (juce::String::repeatedString ("w", 90) + "/", 12) + "end";

    // An empty savedAs marks a name that must be refused. The status is compared for those rows;
    // for a saved row the expected text is built from the file name.
    struct Case { juce::String label; juce::String typed; juce::String savedAs; juce::String status; };
    // The NUL row reaches the browser as plain "Null", because a string built from a UTF-8 pointer
    // ends at the first NUL. The messages quote the name with its outer blanks trimmed, and a long
    // one is cut to 60 characters followed by "...".
    const Case cases[] = {
        { "~/x",                  "~/x",                 "~/x.kmpreset",       {} },
        { "~root/x",              "~root/x",             "~root/x.kmpreset",   {} },
        { "Pads/~",               "Pads/~",              "Pads/~.kmpreset",    {} },
        { "plain nested",         "Pads/Warm Pad",       "Pads/Warm Pad.kmpreset", {} },
        { "unicode",              juce::CharPointer_UTF8 ("Gr\xc3\xbcne Fl\xc3\xa4" "che"),
                                  juce::CharPointer_UTF8 ("Gr\xc3\xbcne Fl\xc3\xa4" "che.kmpreset"), {} },
        { "a name ends at a NUL", juce::String (juce::CharPointer_UTF8 ("Null\0/../../x")), "Null.kmpreset", {} },
        { "..",                   "..",                  {}, "\"..\" cannot be saved: A name cannot be \".\", \"..\" or only full stops." },
        { ".",                    ".",                   {}, "\".\" cannot be saved: A name cannot be \".\", \"..\" or only full stops." },
        { "./..",                 " ./.. ",              {}, "\"./..\" cannot be saved: A name cannot be \".\", \"..\" or only full stops." },
        { "blank parts",          " / ",                 {}, "Enter a name for the preset." },
        { "...",                  "Pads/...",            {}, "\"Pads/...\" cannot be saved: A name cannot be \".\", \"..\" or only full stops." },
        { "a control character",  "Sub\x01/Name",        {}, "\"Sub\x01/Name\" cannot be saved: A name cannot contain control characters." },
        { "10,000 characters nested", tenThousandNested, {},
          "\"" + tenThousandNested.substring (0, 60) + "...\" cannot be saved: The name has too many folder levels (at most 31)." },
        { "a path too long",      tooLong, {},
          "\"" + tooLong.substring (0, 60) + "...\" cannot be saved: The full path would be too long (at most 1000 bytes)." },
    };

    auto& name = w.part<juce::TextEditor> ("name");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Taken anew for each row, since the rows share one disk and the files of earlier rows
        // stay. "Pads/Warm Pad" finds the folder that "Pads/~" made and adds just its file.
        const auto before = everythingBelow (wholeDisk);
        w.browser->showSave();
        // The last save's folder comes up chosen; every name here starts at the top.
        w.part<juce::ComboBox> ("saveFolder").setSelectedId (1, juce::sendNotificationSync);
        // The second argument sends the change message, so the browser hears the text as if it had
        // been typed.
        name.setText (c.typed, true);
        // The button called "load" confirms the dialog in save mode as well.
        w.click ("load");
        const auto created = added (before, everythingBelow (wholeDisk));

        if (c.savedAs.isNotEmpty())
        {
            const auto file = plainChild (user, c.savedAs);
            EXPECT_EQ (w.browser->getMode(), Mode::hidden);
            EXPECT_TRUE (file.existsAsFile());
            EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), file);
            EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Saved preset: " + file.getFileNameWithoutExtension());

            // The file and the folders it needed, all inside the User folder.
            EXPECT_GT (created.count (file.getFullPathName()), 0u);
            // Anything new must be the preset itself or a folder on the way to it. For "Pads/~"
            // that allows the folder Pads and the file in it, and nothing beside them.
            for (const auto& path : created)
                EXPECT_TRUE (juce::File (path) == file || file.isAChildOf (juce::File (path))) << path;
        }
        else
        {
            EXPECT_EQ (w.browser->getMode(), Mode::save) << "a refused name keeps the dialog open";
            EXPECT_EQ (w.browser->getStatusText(), c.status);
            // The streamed part is evaluated when the check fails, and then the set has a first
            // element; for an empty set begin() is not dereferenced.
            EXPECT_TRUE (created.empty()) << *created.begin();
            // The refused dialog is still open, so it is closed to let the next row start from a
            // hidden browser.
            w.browser->close();
        }
    }

    outside.expectUntouched();
}

TEST (TypedNames, AUserSubFolderNamedTildeSavesIntoItself)
{
    ProcessorBrowser rig;
    // Built with plainChild() and created before the dialog opens, so that it is there to be
    // listed as a save folder.
    const auto tilde = plainChild (rig.userFolder(), "~");
    ASSERT_TRUE (tilde.createDirectory());
    const OutsideWitnesses outside ({ juce::File ("~/Deep.kmpreset") });

    auto& w = rig.openWindow();
    w.browser->showSave();
    auto& folderBox = w.part<juce::ComboBox> ("saveFolder");
    ASSERT_EQ (w.browser->getSaveFolders(), juce::StringArray ("~"));
    // Id 1 is the top of the User folder, as the test above uses it, so the first sub-folder has
    // id 2.
    folderBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (w.browser->getStatusText(), "Saves to:  " + tilde.getFullPathName());

    w.part<juce::TextEditor> ("name").setText ("Deep", true);
    w.click ("load");

    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    // The chosen folder and the typed name are joined, and the tilde has to survive as a plain
    // folder name through both the status line and the save.
    EXPECT_TRUE (plainChild (tilde, "Deep.kmpreset").existsAsFile());
    outside.expectUntouched();
}

TEST (TypedNames, AFailedPresetSaveTakesBackTheFoldersItMade)
{
    TemporaryFolder folder;
    RecordingHost host;
    host.userFolder = folder.getFolder();
    auto record = host.make();
    // Stands in for a disk that refuses the write. The save therefore fails after its folders have
    // been made, which is the case that needs tidying up.
    record.savePreset = [] (const juce::File&) { return false; };
    BrowserWindow w (std::move (record));

    // Pads exists beforehand, so for "Pads/New/Deeper/Name" the save has to make New and Deeper,
    // and just those two may be removed again.
    ASSERT_TRUE (folder.getChildFile ("Pads").createDirectory());
    w.browser->showSave();
    w.part<juce::TextEditor> ("name").setText ("Pads/New/Deeper/Name", true);
    w.click ("load");

    // The rest of the message depends on the temporary folder, so its start is compared.
    EXPECT_TRUE (w.browser->getStatusText().startsWith ("Could not save to "));
    EXPECT_TRUE (folder.getChildFile ("Pads").isDirectory()) << "a folder that was there stays";
    // Deeper lies inside New, so the absence of New covers both.
    EXPECT_FALSE (folder.getChildFile ("Pads/New").exists()) << "the folders made for the save go";
}

//==============================================================================
TEST (TypedNames, ColourProfileNamesAreKeptInTheirFolderOrRefusedWithTheReason)
{
    // The home and the content folders stand outside the inner block, so they are still there when
    // the page and the manager are destroyed and when the posted calls are flushed.
    ScopedFreshHome home;
    ScopedContentFolders content;
    {
        // Declared before the page, so the page is destroyed first and can still reach the manager
        // while it goes.
        ThemeManagerPointer manager;
        Kelmora::UiSettingsPage page;
        const auto folder = KelmTheme::Manager::colourProfileFolder();
        const OutsideWitnesses outside ({ juce::File ("~/x.kmcolours"), juce::File ("~root/x.kmcolours") });
        // The page shows the reason in capitals, while the success texts below repeat the name
        // just as it was typed.
        const auto refused = juce::String ("THE COLOUR PROFILE COULD NOT BE SAVED: A NAME CANNOT BE \".\", \"..\" OR ONLY FULL STOPS");

        struct Case { juce::String typed; juce::String listedAs; juce::String status; };
        // A profile name is one flat name, not a path: slashes, tildes and control characters are
        // dropped, so "~root/x" is stored as "rootx" and "Pads/~" as "Pads". The long name keeps
        // its first 80 letters, "ab" forty times. " ... " is still only full stops once trimmed
        // and is refused.
        const Case cases[] = {
            { "~/x",             "x",      "SAVED COLOUR PROFILE: ~/x" },
            { "~root/x",         "rootx",  "SAVED COLOUR PROFILE: ~root/x" },
            { "Pads/~",          "Pads",   "SAVED COLOUR PROFILE: Pads/~" },
            { "..",              {},       refused },
            { ".",               {},       refused },
            { " ... ",           {},       refused },
            { "Bell\x07 Tone",   "Bell Tone", "SAVED COLOUR PROFILE: Bell\x07 Tone" },
            { tenThousandNested, juce::String::repeatedString ("ab", 40), "SAVED COLOUR PROFILE: " + tenThousandNested },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.typed.substring (0, 40));
            const auto before = everythingBelow ({ content.disk.getFolder(), home.getHome() });
            page.getProfileNameEditor().setText (c.typed, false);
            page.saveProfile();
            EXPECT_EQ (page.getStatusLabel().getText(), c.status);
            const auto created = added (before, everythingBelow ({ content.disk.getFolder(), home.getHome() }));

            if (c.listedAs.isEmpty())
            {
                EXPECT_TRUE (created.empty()) << *created.begin();
                continue;
            }

            const auto file = plainChild (folder, c.listedAs + ".kmcolours");
            // Exact equality means one new file and no new folder. Each accepted row therefore
            // needs a stored name of its own, since a repeated one would overwrite a file and
            // create nothing.
            EXPECT_EQ (created, std::set<juce::String> { file.getFullPathName() });
            EXPECT_TRUE (KelmTheme::Manager::colourProfileNames().contains (c.listedAs));
            // Loads by the listed name and not by the typed one, because the two differ after
            // cleaning.
            EXPECT_TRUE (manager->loadListedColourProfile (c.listedAs)) << "its own list loads it";
        }

        EXPECT_FALSE (KelmTheme::Manager::colourProfileNames().contains (".."));
        EXPECT_FALSE (KelmTheme::Manager::colourProfileNames().contains ("."));
        outside.expectUntouched();
    }
    flushPostedCalls();
}

//==============================================================================
class TypedMapNames : public MidiMapFixture {};

TEST_F (TypedMapNames, MapNamesAreKeptInTheirFolderOrRefusedWithTheReason)
{
    // The content folders come with the maps folder; what follows adds only maps.
    ASSERT_EQ (manager->library().mapFolder(), mapsFolder());
    // Taken after the maps folder has been asked for, so that the folders which come with it count
    // as already present.
    const auto before = everythingBelow ({ home.getHome() });
    const OutsideWitnesses outside ({ juce::File ("~/x.kmmidimap"), juce::File ("~root/x.kmmidimap") });
    const juce::String onlyStops ("A name cannot be \".\", \"..\" or only full stops.");

    struct Case { juce::String typed; juce::String listedAs; juce::String error; };
    // Map names are flattened in the same way as colour profiles. "/./" loses its slashes, leaves
    // "." and is refused.
    const Case cases[] = {
        { "~/x",             "x",      {} },
        { "~root/x",         "rootx",  {} },
        { "Pads/~",          "Pads",   {} },
        { "..",              {},       onlyStops },
        { ".",               {},       onlyStops },
        { "/./",             {},       onlyStops },
        { "Bell\x07 Tone",   "Bell Tone", {} },
        { tenThousandNested, juce::String::repeatedString ("ab", 40), {} },
    };

    juce::StringArray listed;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 40));
        juce::String error;
        EXPECT_EQ (manager->library().saveMap (c.typed, true, error), c.error.isEmpty());
        EXPECT_EQ (error, c.error);
        // A refused name must not be reported as an existing map either; for accepted names this
        // line checks nothing.
        EXPECT_FALSE (manager->library().mapExists (c.typed) && c.error.isNotEmpty());

        if (c.error.isEmpty())
        {
            // Skips repeats, so two typed names that clean to the same stored name would still
            // give a correct expected list.
            listed.addIfNotAlreadyThere (c.listedAs);
            EXPECT_TRUE (plainChild (mapsFolder(), c.listedAs + ".kmmidimap").existsAsFile());
            EXPECT_TRUE (manager->library().loadMap (c.listedAs, error)) << error;
        }
    }

    // The list comparison depends on the order, so the expected names are sorted before they are
    // compared with savedMapNames().
    listed.sortNatural();
    EXPECT_EQ (manager->library().savedMapNames(), listed) << "every saved map is listed under its name, and nothing else";

    // Nothing but the maps themselves (and their folder) appeared.
    for (const auto& path : added (before, everythingBelow ({ home.getHome() })))
        EXPECT_EQ (juce::File (path).getParentDirectory(), mapsFolder()) << path;

    outside.expectUntouched();
}

//==============================================================================
namespace
{
class CollectedSampleNames : public ::testing::Test
{
protected:
    // Runs queued messages while the processor and the folders still exist. TearDown() comes
    // before the members are destroyed, so a late call still finds them.
    void TearDown() override { runMessageLoopUntilQueuedMessagesRan(); }

    // The order matters: the processor is last, so it is built after the home and content folders
    // and destroyed before them.
    ScopedFreshHome home;
    ScopedContentFolders content;
    TemporaryFolder files;
    KelmoraAudioProcessor processor;
};

// Reads the SAMPLE entry under ASSETS from a saved preset. The file must be valid XML. A missing
// child gives an invalid tree whose properties read as empty strings, so the comparisons below
// then fail instead of crashing.
juce::ValueTree savedSample (const juce::File& preset)
{
    return juce::ValueTree::fromXml (*juce::parseXML (preset)).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
}
} // namespace

TEST_F (CollectedSampleNames, ASampleNamedWithATildeIsCopiedIntoTheSamplesFolder)
{
    const auto samples = Kelmora::ContentPaths::root().getChildFile ("Samples");
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const OutsideWitnesses outside ({ plainChild (cwd, "~take.wav"), plainChild (cwd, "Bell\x07take.wav") });

    // A control character cannot be written in a preset's XML, so a sample
    // so named could never be stored: it is refused where it is chosen, and
    // no preset comes to name it.
    const auto bell = plainChild (files.getFolder(), "Bell\x07take.wav");
    // The file is really written as playable audio, so the refusal that follows comes from its
    // name and not from its content.
    ASSERT_TRUE (writeAudioFile (bell, makeSine (1, 22050, 44100.0, 220.0, 0.5f), 44100.0, 16).wasOk());
    EXPECT_FALSE (loadSampleAndWait (processor, bell));
    EXPECT_EQ (processor.getDocument().getStatusText(),
               "Sample not loaded: \"" + bell.getFullPathName() + "\": its name holds the character U+0007, which presets "
               "cannot store; rename the file to use it.");

    const auto source = plainChild (files.getFolder(), "~take.wav");
    ASSERT_TRUE (writeAudioFile (source, makeSine (1, 22050, 44100.0, 220.0, 0.5f), 44100.0, 16).wasOk());
    ASSERT_TRUE (loadSampleAndWait (processor, source));
    // Collecting has to be switched on before the save, because it is the save that copies the
    // sample into the Samples folder.
    processor.getTheme().setCollectSamples (true);

    const auto preset = Kelmora::ContentPaths::userPresets().getChildFile ("Take.kmpreset");
    ASSERT_TRUE (processor.getDocument().presets().save (preset));
    const auto copy = plainChild (samples, "~take.wav");
    EXPECT_EQ (processor.getDocument().getStatusText(), "Saved preset: Take");
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));
    // The preset must name the copy and not the file it was loaded from, so it still finds its
    // sample when the source is gone. The second property holds the same place relative to the
    // content root.
    EXPECT_EQ (savedSample (preset)["absolutePath"].toString(), copy.getFullPathName());
    EXPECT_EQ (savedSample (preset)["factoryRelativePath"].toString(), "Samples/~take.wav");
    EXPECT_TRUE (juce::File::isAbsolutePath (savedSample (preset)["absolutePath"].toString()));
    EXPECT_FALSE (plainChild (samples, "Bell\x07take.wav").exists());

    outside.expectUntouched();
}
