// The thirty factory presets: shipped inside the plug-in as an archive of the
// committed preset files, written into a new user's factory folder in their
// own form, pointing at the factory samples and impulse responses by their
// true hashes, and every one of them loading and sounding.

#include <gtest/gtest.h>

#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/EmbeddedFiles.h"
#include "core/FactoryContentRegistry.h"
#include "core/FactoryPresets.h"
#include "core/ParamIDs.h"
#include "core/ParameterStateTools.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "support/ContentTestFolders.h"
#include "support/FactoryContentFiles.h"
#include "support/TestMessageLoop.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
// The folder is compiled in as a macro, so tests built on it read the committed files themselves
// and not the copies that deployMissing() writes.
juce::File committedPresets() { return juce::File (KELMORA_FACTORY_PRESETS_DIR); }

juce::Array<juce::File> committedPresetFiles()
{
    // Only the top level is searched. Sorting matters because a folder scan promises no order and
    // the parameterised tests at the end are created in the order of this list.
    auto files = committedPresets().findChildFiles (juce::File::findFiles, false, "*.kmpreset");
    files.sort();
    return files;
}

// Raw bytes, with no line-end or encoding conversion, since the tests compare files byte for byte.
// A missing file gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** The compression method of every entry, read from the archive's central directory. */
std::vector<int> compressionMethods (const void* data, int size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // ZIP numbers are little-endian. Putting them together byte by byte works on any host and at
    // odd addresses: the bytes 08 00 give 8.
    auto u16 = [bytes] (int at) { return (int) bytes[at] | ((int) bytes[at + 1] << 8); };
    // Each byte is widened to unsigned before the shift, so a high top byte does not run into a
    // sign bit.
    auto u32 = [bytes] (int at) { return (juce::uint32) bytes[at] | ((juce::uint32) bytes[at + 1] << 8) | ((juce::uint32) bytes[at + 2] << 16) | ((juce::uint32) bytes[at + 3] << 24); };

    std::vector<int> methods;
    // The end record is at least 22 bytes long and may be followed by a comment, so its place is
    // not fixed. The search starts at the last position where it could fit and walks back. Data
    // shorter than 22 bytes skips the loop.
    for (int end = size - 22; end >= 0; --end)
    {
        // The signature that opens the end-of-central-directory record.
        if (u32 (end) != 0x06054b50)
            continue;
        // The end record gives the start of the central directory at offset 16 and the number of
        // entries at offset 10.
        int at = (int) u32 (end + 16);
        // 46 bytes is the fixed part of a directory entry; the second condition stops the walk
        // before it would read a header past the end of the data.
        for (int i = 0; i < u16 (end + 10) && at + 46 <= size; ++i)
        {
            // Offset 10 holds the method: 0 is stored, 8 is deflated.
            methods.push_back (u16 (at + 10));
            // Behind the fixed part come name, extra field and comment, whose lengths stand at
            // offsets 28, 30 and 32. An entry with a 24-character name and neither of the others
            // is 70 bytes long.
            at += 46 + u16 (at + 28) + u16 (at + 30) + u16 (at + 32);
        }
        break;
    }
    // Stays empty when no end record was found, which the caller notices because it expects thirty
    // values.
    return methods;
}

// A set, so that the names used by the presets can later be compared with it as a whole,
// regardless of order and repetition.
std::set<juce::String> currentFactorySampleNames()
{
    std::set<juce::String> names;
    for (const auto& renamed : Kelmora::ContentLocator::renamedFactorySamples())
        names.insert (renamed.currentName);
    return names;
}
} // namespace

//==============================================================================
TEST (FactoryPresetArchive, HoldsTheThirtyCommittedPresetsDeflatedAtTheTopLevel)
{
    const auto archive = Kelmora::findEmbeddedFile ("Kelmora-Frenn-FactoryPresets.zip");
    ASSERT_NE (archive.data, nullptr);
    ASSERT_GT (archive.size, 0);

    // The false means the bytes are not copied, so the stream reads the embedded data in place.
    // The archive object only refers to the stream, which therefore has to be declared before it
    // and outlive it.
    juce::MemoryInputStream stream (archive.data, (size_t) archive.size, false);
    juce::ZipFile zip (stream);
    ASSERT_EQ (zip.getNumEntries(), 30);
    // Read from the raw directory because inflating the entries below would succeed for merely
    // stored ones too. The round brackets matter: they make thirty eights, where braces would make
    // the two numbers 30 and 8.
    EXPECT_EQ (compressionMethods (archive.data, archive.size), std::vector<int> (30, 8));

    const auto committed = committedPresetFiles();
    // The loop below goes from the archive to the folder only. The equal count on this side is
    // what reveals a committed preset that was not packed.
    ASSERT_EQ (committed.size(), 30);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        ASSERT_NE (entry, nullptr);
        SCOPED_TRACE (entry->filename);
        EXPECT_TRUE (entry->filename.startsWith ("Factory - "));
        EXPECT_TRUE (entry->filename.endsWith (".kmpreset"));
        EXPECT_FALSE (entry->filename.containsAnyOf ("/\\"));

        // The entry is the committed file, byte for byte.
        const auto source = committedPresets().getChildFile (entry->filename);
        ASSERT_TRUE (source.existsAsFile());
        // The caller owns the stream that createStreamForEntry() returns, hence the unique_ptr.
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        ASSERT_NE (in, nullptr);
        juce::MemoryBlock inflated;
        in->readIntoMemoryBlock (inflated);
        EXPECT_TRUE (inflated == bytesOf (source));
    }
}

TEST (FactoryPresets, ANewUserGetsThirtyInTheFactoryForm)
{
    // Has to exist before the presets are deployed: the exact count below holds only if the
    // factory folder starts out empty.
    KelmoraTest::ScopedContentFolders content;
    Kelmora::FactoryPresets::deployMissing();

    // Searches subfolders and takes every extension, so a stray file of any kind breaks the count.
    auto files = Kelmora::ContentPaths::factoryPresets().findChildFiles (juce::File::findFiles, true);
    ASSERT_EQ (files.size(), 30);

    const auto sampleNames = currentFactorySampleNames();
    // These collect over all files and are judged after the loop, where the set as a whole must be
    // right and not just each preset.
    std::set<juce::String> samplesUsed, titles;
    int withImpulse = 0;
    std::map<juce::String, int> engines;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = bytesOf (file);
        const juce::String text (static_cast<const char*> (bytes.getData()), bytes.getSize());

        // UTF-8 without byte-order mark, the framework's declaration, LF line ends.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
        EXPECT_FALSE (text.containsChar ('\r'));

        // Each file is looked at twice. The preset parser shows that the plug-in accepts it, and
        // the plain XML shows details that the parsed result does not reveal, such as the order of
        // the attributes.
        Kelmora::LoadedPreset loaded;
        ASSERT_TRUE (Kelmora::PresetFile::parse (bytes.getData(), bytes.getSize(), {}, loaded).wasOk());

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "KELMORA_PRESET");
        // An ASSERT, because the next lines fetch attributes by index. The count and the four
        // names together fix the exact set and its order.
        ASSERT_EQ (xml->getNumAttributes(), 4);
        EXPECT_EQ (xml->getAttributeName (0), "presetVersion");
        EXPECT_EQ (xml->getAttributeName (1), "product");
        EXPECT_EQ (xml->getAttributeName (2), "name");
        EXPECT_EQ (xml->getAttributeName (3), "savedUtc");
        EXPECT_EQ (xml->getIntAttribute ("presetVersion"), 1);
        EXPECT_EQ (xml->getStringAttribute ("product"), "Kelmora");
        // The name stored inside must equal the file's name, so a file renamed without its content
        // being updated fails.
        EXPECT_EQ (xml->getStringAttribute ("name"), file.getFileNameWithoutExtension());
        EXPECT_TRUE (file.getFileName().startsWith ("Factory - "));
        titles.insert (file.getFileNameWithoutExtension());

        // The state: 196 or 197 parameters, each known and listed once; no
        // MIDI map, no colours.
        const auto* state = xml->getChildByName ("KELMORA_STATE");
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getNumAttributes(), 0);
        std::set<juce::String> ids;
        for (const auto* child : state->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            const auto id = child->getStringAttribute ("id");
            EXPECT_NE (std::find (Kelmora::ParamIDs::allParameterIDs.begin(), Kelmora::ParamIDs::allParameterIDs.end(), id),
                       Kelmora::ParamIDs::allParameterIDs.end()) << id;
            // insert() reports false in second when the id was already there, which is how a
            // parameter listed twice shows up.
            EXPECT_TRUE (ids.insert (id).second) << id;
        }
        // Only the two possible sizes here; which one applies is settled below, once it is known
        // whether the preset has an impulse response.
        EXPECT_TRUE (ids.size() == 196 || ids.size() == 197) << ids.size();
        EXPECT_EQ (xml->getChildByName ("KELMORA_MIDI_MAPPINGS"), nullptr);

        // One factory sample by its current name, as a factory reference.
        EXPECT_EQ (loaded.sample.kind, Kelmora::AssetKind::sample);
        EXPECT_TRUE (sampleNames.count (loaded.sample.fileName) == 1) << loaded.sample.fileName;
        EXPECT_EQ (loaded.sample.factoryRelativePath, "Factory Samples/" + loaded.sample.fileName);
        // The sample is identified by file name, relative path and hash alone. An absolute path
        // would hold only on the machine that saved it.
        EXPECT_TRUE (loaded.sample.contentId.isEmpty());
        EXPECT_TRUE (loaded.sample.absolutePath.isEmpty());
        EXPECT_TRUE (loaded.sample.userRelativePath.isEmpty());
        // A SHA-256 is 32 bytes, so 64 hex digits. Only the form is checked here;
        // CarryTheTrueHashesAndSizesOfTheFactoryContent compares the value.
        EXPECT_EQ (loaded.sample.sha256.length(), 64);
        EXPECT_GT (loaded.sample.fileSize, 0);
        samplesUsed.insert (loaded.sample.fileName);

        // Some name a factory impulse response by its content id as well.
        if (! loaded.impulseResponse.isEmpty())
        {
            ++withImpulse;
            // Gives a pointer that is null for an unknown id, so the ASSERT must come before the
            // entry's names are read.
            const auto* entry = Kelmora::FactoryContentRegistry::findById (loaded.impulseResponse.contentId);
            ASSERT_NE (entry, nullptr) << loaded.impulseResponse.contentId;
            EXPECT_EQ (loaded.impulseResponse.kind, Kelmora::AssetKind::impulseResponse);
            EXPECT_EQ (loaded.impulseResponse.fileName, entry->sourceFileName);
            EXPECT_EQ (loaded.impulseResponse.factoryRelativePath, "Impulse Responses/" + entry->sourceFileName);
            EXPECT_TRUE (loaded.impulseResponse.absolutePath.isEmpty());
            EXPECT_TRUE (loaded.impulseResponse.userRelativePath.isEmpty());
            EXPECT_EQ (loaded.impulseResponse.sha256.length(), 64);
            EXPECT_GT (loaded.impulseResponse.fileSize, 0);
            // Presets with an impulse response store exactly one parameter more than those
            // without.
            EXPECT_EQ (ids.size(), 197u);
        }
        else
        {
            EXPECT_EQ (ids.size(), 196u);
        }

        // The engine follows from two parameters, and the bypass wins: bypass 1 with mode 2 counts
        // as "Direct", bypass 0 with mode 2 as "2". The value goes through int so that the key has
        // no decimals.
        const auto bypass = Kelmora::ParameterStateTools::findParameterNode (loaded.state, ParamIDs::layer1::sample::bypassEngine);
        const auto mode = Kelmora::ParameterStateTools::findParameterNode (loaded.state, ParamIDs::layer1::engine::mode);
        const auto engine = (double) bypass.getProperty ("value") >= 0.5 ? juce::String ("Direct")
                                                                          : juce::String ((int) (double) mode.getProperty ("value"));
        ++engines[engine];
    }

    // A set of thirty means that no two presets share a title.
    EXPECT_EQ (titles.size(), 30u);
    // Equality works both ways: no preset names an unknown sample, and no factory sample is left
    // without a preset.
    EXPECT_EQ (samplesUsed, sampleNames);
    EXPECT_EQ (withImpulse, 6);
    // Every engine: Direct, Granular (0), Spectral (1), Transwave (2).
    for (const auto* engine : { "Direct", "0", "1", "2" })
        EXPECT_GE (engines[engine], 5) << engine;
}

TEST (FactoryPresets, CarryTheTrueHashesAndSizesOfTheFactoryContent)
{
    const auto recorded = KelmoraTest::recordedFactoryContentHashes();

    for (const auto& file : committedPresetFiles())
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = bytesOf (file);
        Kelmora::LoadedPreset loaded;
        ASSERT_TRUE (Kelmora::PresetFile::parse (bytes.getData(), bytes.getSize(), {}, loaded).wasOk());

        // Addresses, so that neither reference is copied. Presets without an impulse response have
        // an empty second one, which is skipped.
        for (const auto* reference : { &loaded.sample, &loaded.impulseResponse })
        {
            if (reference->isEmpty())
                continue;
            const auto generated = KelmoraTest::generatedFactoryContent().getChildFile (reference->factoryRelativePath);
            ASSERT_TRUE (generated.existsAsFile()) << reference->factoryRelativePath;
            // The recorded list is keyed by the same relative path that the preset stores. The
            // next check hashes the generated file as well, so preset, list and actual content
            // must all agree.
            EXPECT_EQ (reference->sha256, recorded[reference->factoryRelativePath]);
            EXPECT_EQ (reference->sha256, KelmoraTest::sha256Of (generated));
            EXPECT_EQ (reference->fileSize, generated.getSize());
        }
    }
}

//==============================================================================
// Every factory preset loads into the instrument with the factory content
// installed, finds its sample (and impulse response), takes every stored
// value, and plays a chord that sounds, stays finite and stays below the
// limiter's ceiling.
class FactoryPresetSound : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (FactoryPresetSound, LoadsFindsItsFilesAndSounds)
{
    KelmoraTest::ScopedContentFolders content;
    ASSERT_TRUE (KelmoraTest::installFactoryContent (Kelmora::ContentPaths::root()));

    const auto presetFile = committedPresets().getChildFile (GetParam() + ".kmpreset");
    const auto bytes = bytesOf (presetFile);
    // Parsed separately from the processor's own loading, to serve as the expectation that the
    // loaded state is held against.
    Kelmora::LoadedPreset stored;
    ASSERT_TRUE (Kelmora::PresetFile::parse (bytes.getData(), bytes.getSize(), {}, stored).wasOk());

    constexpr double rate = 48000.0;
    // 10 ms at 48 kHz, which divides both the held and the released part evenly.
    constexpr int block = 480;
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);

    ASSERT_TRUE (processor.getDocument().presets().load (presetFile, true)) << processor.getDocument().getStatusText();
    EXPECT_EQ (processor.getDocument().presets().getCurrentName(), GetParam());

    const auto expectedSample = Kelmora::ContentPaths::root().getChildFile (stored.sample.factoryRelativePath);
    // The sample loads in the background, so the message loop has to run while the test waits.
    // After a minute it gives up and the ASSERT fails.
    ASSERT_TRUE (KelmoraTest::runMessageLoopUntil ([&] { return ! processor.getDocument().sample().isLoading(); }, 60000));
    ASSERT_EQ (processor.getDocument().sample().getLoadedFile(), expectedSample) << processor.getDocument().getStatusText();

    // Every stored value is taken; what the preset leaves out is at its default.
    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameterState().getParameter (id));
        ASSERT_NE (parameter, nullptr);
        const auto node = Kelmora::ParameterStateTools::findParameterNode (stored.state, id);
        // Stored values are in the parameter's own units, while the default comes normalised from
        // 0 to 1 and must be converted before the two can be compared.
        const auto expected = node.isValid() ? (float) (double) node.getProperty ("value")
                                             : parameter->convertFrom0to1 (parameter->getDefaultValue());
        // The tolerance grows with the range: a parameter spanning 20000 units may be off by 0.2,
        // one spanning 1 by only 0.00001.
        const auto range = parameter->getNormalisableRange().getRange().getLength();
        EXPECT_NEAR (processor.getParameterState().getRawParameterValue (id)->load(), expected, 1.0e-5f * range) << id;
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto& engine = processor.getLayerEngine();

    if (! stored.impulseResponse.isEmpty())
    {
        // The installed file under its published name.
        const auto* entry = Kelmora::FactoryContentRegistry::findById (stored.impulseResponse.contentId);
        ASSERT_NE (entry, nullptr) << stored.impulseResponse.contentId;
        EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(),
                   Kelmora::ContentPaths::root().getChildFile ("Impulse Responses").getChildFile (entry->sourceFileName));
        EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), stored.impulseResponse.contentId);
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        // Each turn processes a silent block and then runs the message loop briefly, so both the
        // audio side and the message side move on while the response is prepared. The time limit
        // ends the wait, and the check after the loop then reports a missing response.
        while (! (engine.isImpulseResponseReady() && engine.hasImpulseResponse()) && juce::Time::getMillisecondCounter() < end)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            KelmoraTest::runMessageLoopFor (1);
        }
        EXPECT_TRUE (engine.hasImpulseResponse());
    }

    // A chord held for two seconds, then released for one.
    const int total = (int) (3.0 * rate), noteOff = (int) (2.0 * rate);
    double heldEnergy = 0.0;
    int heldSamples = 0, nonFinite = 0;
    float peak = 0.0f;

    for (int start = 0; start < total; start += block)
    {
        buffer.clear();
        // Emptied for each block; otherwise the chord's note-ons would be sent again every 10 ms.
        midi.clear();
        if (start == 0)
            for (const int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        // The half-open range picks exactly one block, even if the release fell on a block's
        // border. MIDI positions count from the start of the block, hence the subtraction.
        if (noteOff >= start && noteOff < start + block)
            for (const int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note), noteOff - start);

        // The spectral renderer works ahead on its own thread: each block waits
        // until it has filled the ring, so the sound does not depend on the
        // machine's load.
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        // Sleeping between looks leaves the processor to the rendering thread. The time limit
        // keeps a stalled renderer from hanging the test run.
        while (engine.getSpectralBufferFill() < 1.0f && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float v = buffer.getSample (c, i);
                // Counted and left out of the sums: one NaN added to the energy would make the
                // whole level NaN and hide how many samples were bad.
                if (! std::isfinite (v))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max (peak, std::abs (v));
                // The peak covers all three seconds, but the energy only the held chord, so a
                // short release does not pull a preset's level down. Both channels are counted, up
                // to 192000 samples.
                if (start + i < noteOff)
                {
                    heldEnergy += (double) v * v;
                    ++heldSamples;
                }
            }
    }

    // The decoded sample reached the engine.
    ASSERT_NE (engine.getCurrentSample(), nullptr);
    // Safe to follow the pointer only after the ASSERT above it, which is why that one is not an
    // EXPECT.
    EXPECT_GT (engine.getCurrentSample()->buffer.getNumSamples(), 0);

    EXPECT_EQ (nonFinite, 0);
    EXPECT_LT (peak, Kelmora::MasterSafetyLimiter::threshold);
    // The max keeps the division defined if no held sample was finite; the level then reads as
    // silence and fails the next check.
    const double heldRms = std::sqrt (heldEnergy / std::max (1, heldSamples));
    EXPECT_GT (20.0 * std::log10 (std::max (heldRms, 1.0e-12)), -45.0);
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryPreset, FactoryPresetSound, ::testing::ValuesIn ([]
{
    // The list is read from the folder when the tests are registered, so each preset file becomes
    // a test of its own and a failure names its preset.
    std::vector<juce::String> names;
    for (const auto& file : committedPresetFiles())
        names.push_back (file.getFileNameWithoutExtension());
    return names;
}()), [] (const ::testing::TestParamInfo<juce::String>& info)
{
    // GoogleTest accepts only letters, digits and underscores in these names, and they must be
    // unique. "Factory - Glass Pad 2" would become "GlassPad2", so two titles differing only in
    // spaces or punctuation would collide.
    return info.param.fromFirstOccurrenceOf ("Factory - ", false, false).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789").toStdString();
});
