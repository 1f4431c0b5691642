// The factory presets travel as an archive and are written into the factory
// presets folder once per host process, never over an existing file; the
// embedded resources are found by their file names.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/EmbeddedFiles.h"
#include "core/FactoryPresets.h"
#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/PresetTestFiles.h"
#include "support/TestAudioFiles.h"

#if KELMORA_HAS_BINARY_DATA
 #include "KelmoraBinaryData.h"
#endif

#include <thread>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
using Kelmora::FactoryPresets::deployMissing;

// A stand-in for the embedded archive, in place for one test.
class ScopedArchive
{
public:
    explicit ScopedArchive (const juce::MemoryBlock& archive) { Kelmora::FactoryPresets::detail::setArchiveForTesting (archive); }
    ~ScopedArchive() { Kelmora::FactoryPresets::detail::setArchiveForTesting ({}); }
    // A copy would run the destructor a second time and take the archive away while the first
    // object is still in scope.
    JUCE_DECLARE_NON_COPYABLE (ScopedArchive)
};

// File name and full text of each preset. The same list feeds makeZip and the comparisons, and the
// tests pick entries by index: the first test edits [0], deletes [1] and renames [2], and the
// listing test expects this alphabetical order.
const std::vector<std::pair<juce::String, juce::String>> presets {
    { "Factory - Glass Drone.kmpreset", KelmoraTest::presetText ("Factory - Glass Drone", { { ParamIDs::layer1::filter::cutoff, 800.0 } }) },
    { "Factory - Moth Choir.kmpreset", KelmoraTest::presetText ("Factory - Moth Choir", { { ParamIDs::global::outputGain, -6.0 } }) },
    { "Factory - Rust Bells.kmpreset", KelmoraTest::presetText ("Factory - Rust Bells", { { ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave) } }) },
};

// The result of the load is ignored, so a missing file reads as an empty string. Where the
// difference matters, check for existence as well.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

// Written onto a file as a marker: a later write would stamp the current time, so finding this
// time again shows that the file was left alone. It has whole seconds, which coarse file systems
// can store. The month counts from zero, so 2 is March.
juce::Time anOldTime()
{
    return juce::Time (2001, 2, 3, 4, 5, 6);
}

// The folder is looked up on each call and not kept, so the path follows the content folders in
// force at that moment.
juce::File factoryFile (const juce::String& name)
{
    return Kelmora::ContentPaths::factoryPresets().getChildFile (name);
}
} // namespace

TEST (FactoryPresets, AFreshFolderGetsEveryPresetOncePerHostProcess)
{
    KelmoraTest::ScopedContentFolders content;
    // Must be in place before the first deployMissing(), which otherwise would not see these three
    // presets.
    const ScopedArchive archive (KelmoraTest::makeZip (presets));

    deployMissing();
    for (const auto& [name, text] : presets)
    {
        ASSERT_TRUE (factoryFile (name).existsAsFile()) << name;
        EXPECT_EQ (bytesOf (factoryFile (name)), text) << name;
        // Dated back now, so that the edits and restarts below start from files whose time is
        // known.
        ASSERT_TRUE (factoryFile (name).setLastModificationTime (anOldTime()));
    }
    // The other content folders came with it.
    EXPECT_TRUE (Kelmora::ContentPaths::userPresets().isDirectory());
    EXPECT_TRUE (Kelmora::ContentPaths::root().getChildFile ("Factory Samples").isDirectory());

    // Deleted while the host runs: it stays away until the next start.
    ASSERT_TRUE (factoryFile (presets[1].first).deleteFile());
    // The second call in the same host process must not look at the folder again, or the deleted
    // file would return here.
    deployMissing();
    EXPECT_FALSE (factoryFile (presets[1].first).exists());

    // A user's edited copy and a renamed one; then the next host start.
    ASSERT_TRUE (factoryFile (presets[0].first).replaceWithText ("my own edit"));
    // replaceWithText has just stamped the current time. Dating the edit back lets the check after
    // the restart tell an untouched file from one rewritten with the same bytes.
    ASSERT_TRUE (factoryFile (presets[0].first).setLastModificationTime (anOldTime()));
    // Moving the file frees its original name. Presence is judged by file name and not by content,
    // so the next start has to write Rust Bells again beside the renamed copy.
    ASSERT_TRUE (factoryFile (presets[2].first).moveFileTo (factoryFile ("Bells, my way.kmpreset")));

    // Ends the once-per-process state. Without it the next deployMissing() would do nothing, as
    // the deleted preset showed above.
    content.restartHost();
    deployMissing();

    EXPECT_EQ (bytesOf (factoryFile (presets[0].first)), "my own edit");
    EXPECT_EQ (factoryFile (presets[0].first).getLastModificationTime(), anOldTime()) << "an existing file is not touched";
    EXPECT_EQ (bytesOf (factoryFile (presets[1].first)), presets[1].second) << "the deleted preset is back";
    EXPECT_EQ (bytesOf (factoryFile (presets[2].first)), presets[2].second) << "the renamed preset is back under its own name";
    EXPECT_TRUE (factoryFile ("Bells, my way.kmpreset").existsAsFile());

    // With every file present a new start writes nothing.
    for (const auto& [name, text] : presets)
        ASSERT_TRUE (factoryFile (name).setLastModificationTime (anOldTime()));
    content.restartHost();
    deployMissing();
    for (const auto& [name, text] : presets)
        EXPECT_EQ (factoryFile (name).getLastModificationTime(), anOldTime()) << name;
    // Four is the three presets plus the renamed "Bells, my way". Directories are counted too, so
    // a leftover temporary file or folder would raise the number.
    EXPECT_EQ (Kelmora::ContentPaths::factoryPresets().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 4)
        << "no scratch files left behind";
}

TEST (FactoryPresets, TheFirstProcessorDeploysBeforeItIsBuilt)
{
    KelmoraTest::ScopedContentFolders content;
    const ScopedArchive archive (KelmoraTest::makeZip (presets));

    // The test makes no deployMissing() call of its own: building the processor has to trigger it,
    // with the folders and the archive already set up.
    KelmoraAudioProcessor processor;
    EXPECT_TRUE (factoryFile (presets[0].first).existsAsFile());

    const auto listed = processor.getDocument().presets().getAvailable();
    // An ASSERT, since the lines below index into the list and would read past its end if it were
    // short.
    ASSERT_EQ (listed.size(), presets.size());
    // The list shows the name without its "Factory - " prefix, while the current name after
    // loading, checked below, keeps it.
    EXPECT_EQ (listed[0].name, "Glass Drone");
    EXPECT_TRUE (listed[0].factory);
    EXPECT_TRUE (processor.getDocument().presets().load (listed[1].file, false));
    EXPECT_EQ (processor.getDocument().presets().getCurrentName(), "Factory - Moth Choir");
}

TEST (FactoryPresets, EntriesThatAreNotPresetFilesAreSkipped)
{
    KelmoraTest::TemporaryFolder folder;
    // The target does not exist yet and lies one level below the temporary folder. From there
    // "../../Escape.kmpreset" would land beside the temporary folder, which is why both that place
    // and the temporary folder itself are checked afterwards.
    const auto target = folder.getChildFile ("Factory");

    // The good entry comes last, so it is written only if the folder entry, the path with dots and
    // the damaged entry do not end the loop over the archive.
    auto archive = KelmoraTest::makeZip ({ { "Sub/", "" },
                                           { "../../Escape.kmpreset", "escaped" },
                                           { "Damaged.kmpreset", juce::String::repeatedString ("a long preset text ", 200) },
                                           { "Good.kmpreset", "good" } });

    // Damage the deflated data of one entry: its first block becomes invalid.
    {
        auto* bytes = static_cast<char*> (archive.getData());
        const juce::String name ("Damaged.kmpreset");
        // A local file header has 30 fixed bytes followed by the name, so the bound keeps both
        // comparisons inside the block. Looking for the local signature together with the name
        // avoids the central directory, which repeats the name under another signature.
        for (size_t i = 0; i + 30 + (size_t) name.length() < archive.getSize(); ++i)
        {
            if (std::memcmp (bytes + i, "PK\x03\x04", 4) == 0 && std::memcmp (bytes + i + 30, name.toRawUTF8(), (size_t) name.length()) == 0)
            {
                // Length of the extra field, two bytes with the low one first. The casts to
                // unsigned matter: a plain char of 0xff could count as -1 and spoil the sum.
                const auto extra = (unsigned char) bytes[i + 28] | ((unsigned char) bytes[i + 29] << 8);
                // The data starts after header, name and extra field. Deflate reads the lowest
                // bits first: 0xff gives a final block of type 3, which is reserved, so inflating
                // fails at once.
                bytes[i + 30 + (size_t) name.length() + (size_t) extra] = (char) 0xff;
                break;
            }
        }
    }

    // Called directly with its own target, so neither the once-per-process state nor the content
    // folders play a part.
    Kelmora::FactoryPresets::detail::writeMissing (archive.getData(), archive.getSize(), target);

    EXPECT_EQ (bytesOf (target.getChildFile ("Good.kmpreset")), "good");
    EXPECT_FALSE (target.getChildFile ("Damaged.kmpreset").exists()) << "a damaged entry leaves no partial file";
    EXPECT_EQ (bytesOf (target.getChildFile ("Escape.kmpreset")), "escaped") << "stays inside the folder";
    EXPECT_FALSE (folder.getChildFile ("Escape.kmpreset").exists());
    EXPECT_FALSE (folder.getFolder().getParentDirectory().getChildFile ("Escape.kmpreset").exists());

    // Bytes that are no archive, and no bytes, write nothing.
    const auto other = folder.getChildFile ("Other");
    const juce::String junk ("not a zip archive at all");
    Kelmora::FactoryPresets::detail::writeMissing (junk.toRawUTF8(), (size_t) junk.length(), other);
    Kelmora::FactoryPresets::detail::writeMissing (nullptr, 0, other);
    // Not even the folder may appear when there is nothing to write into it.
    EXPECT_FALSE (other.exists());
}

TEST (FactoryPresets, InstancesStartingTogetherWaitForOneDeploy)
{
    KelmoraTest::ScopedContentFolders content;
    std::vector<std::pair<juce::String, juce::String>> many;
    for (int i = 0; i < 30; ++i)
        many.push_back ({ "Factory - Preset " + juce::String (i) + ".kmpreset", KelmoraTest::presetText ("P" + juce::String (i), {}) });
    const ScopedArchive archive (KelmoraTest::makeZip (many));

    // Counts the threads that found all presets. It is atomic because four threads may raise it at
    // the same time.
    std::atomic<int> complete { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&]
        {
            deployMissing();
            // Whoever returns finds every preset in place.
            int present = 0;
            // Counted straight after the return. A call that came back while another thread was
            // still writing would find fewer than 30 files and leave the total below 4.
            for (const auto& entry : many)
                present += factoryFile (entry.first).existsAsFile() ? 1 : 0;
            if (present == (int) many.size())
                ++complete;
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (complete.load(), 4);
}

//==============================================================================
TEST (EmbeddedFiles, LookupIsByExactOriginalName)
{
    // Near misses: an empty name, the generated identifier, two changes of case, a missing
    // extension and an unknown file. Each must give a null pointer and size 0.
    for (const char* name : { "", "KelmoraBanner_png", "kelmorabanner.png", "KELMORABANNER.PNG", "Kelmora-Frenn-FactoryPresets",
                              "no such file.png" })
    {
        const auto found = Kelmora::findEmbeddedFile (name);
        EXPECT_EQ (found.data, nullptr) << name;
        EXPECT_EQ (found.size, 0) << name;
    }
    EXPECT_EQ (Kelmora::findEmbeddedFile (nullptr).data, nullptr);

#if KELMORA_HAS_BINARY_DATA
    // Every resource is found by its original name, and only by its identifier
    // through the generated table.
    const char* tableOrder[] { "KelmoraBanner.png", "KelmMoth_open.png", "KelmMoth_rest.png", "circle_heat.svg", "dice_2.svg",
                               "help_question_normal.svg", "help_question_active.svg", "undo_left_square.svg",
                               "undo_right_round_square.svg", "Kelmora-Frenn-User-Manual.html", "Kelmora-Frenn-FactoryPresets.zip" };
    std::vector<juce::String> present;
    for (int i = 0; i < KelmoraBinaryData::namedResourceListSize; ++i)
    {
        // The two generated arrays run in parallel, so one index gives the identifier and the
        // original name of the same resource.
        const juce::String identifier (KelmoraBinaryData::namedResourceList[i]);
        const juce::String original (KelmoraBinaryData::originalFilenames[i]);
        present.push_back (original);

        int size = -1;
        const auto* data = KelmoraBinaryData::getNamedResource (identifier.toRawUTF8(), size);
        const auto found = Kelmora::findEmbeddedFile (original.toRawUTF8());
        // Compares pointers, not contents: the lookup has to return the embedded bytes themselves
        // and not a copy.
        EXPECT_EQ (found.data, data) << original;
        EXPECT_EQ (found.size, size) << original;
        EXPECT_GT (size, 0) << original;

        // The identifier is the name without dashes, its last dot made "_".
        const auto expectedIdentifier = original.upToLastOccurrenceOf (".", false, false).removeCharacters ("-")
                                        + "_" + original.fromLastOccurrenceOf (".", false, false);
        // For example, "Kelmora-Frenn-User-Manual.html" becomes "KelmoraFrennUserManual_html",
        // while "dice_2.svg" keeps its underscore and becomes "dice_2_svg".
        EXPECT_EQ (identifier, expectedIdentifier);
        EXPECT_EQ (juce::String (KelmoraBinaryData::getNamedResourceOriginalFilename (identifier.toRawUTF8())), original);

        // Starts at -1 so that the 0 expected below proves the failed lookup wrote the size.
        int byName = -1;
        EXPECT_EQ (KelmoraBinaryData::getNamedResource (original.toRawUTF8(), byName), nullptr) << original;
        EXPECT_EQ (byName, 0);
    }

    // The known resources come in the table's order.
    std::vector<juce::String> known;
    // Two filtered lists are compared: the table's names that are present, in table order, and the
    // present names that are in the table, in resource order. They differ only if the order does,
    // so a build that lacks some resources or has extra ones still passes.
    for (const char* name : tableOrder)
        if (std::find (present.begin(), present.end(), juce::String (name)) != present.end())
            known.push_back (name);
    std::vector<juce::String> presentKnown;
    for (const auto& name : present)
        if (std::find (std::begin (tableOrder), std::end (tableOrder), name) != std::end (tableOrder))
            presentKnown.push_back (name);
    EXPECT_EQ (presentKnown, known);
#endif
}
