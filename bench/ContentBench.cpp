/*
 * Measures what it costs to find a moved sample by its content and to hash one file, both on real
 * files in a temporary folder. Each benchmark first builds a scratch content tree, which redirects
 * the shared content paths, then writes its files outside the timed loop. The tree must outlive
 * the loop, because its destructor resets those paths and deletes the files.
 */
#include <benchmark/benchmark.h>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    /** Content folders on a scratch disk for the lifetime of a benchmark. */
    struct ScratchContent
    {
        ScratchContent()
        {
            disk.createDirectory();
            Kelmora::ContentPaths::detail::setBaseFoldersForTesting (disk.getChildFile ("Documents"),
                                                                     disk.getChildFile ("Common"));
            Kelmora::ContentPaths::ensureFolders();
        }

        ~ScratchContent()
        {
            // Reset the shared paths before deleting, so they no longer point into a folder that
            // is gone.
            Kelmora::ContentPaths::detail::setBaseFoldersForTesting ({}, {});
            disk.deleteRecursively();
        }

        const juce::File disk { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("kelmora-bench-" + juce::Uuid().toString()) };
    };

    void writeFileOfSize (const juce::File& file, int size, char fill)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock bytes ((size_t) size);
        bytes.fillWith ((juce::uint8) fill);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
}

// A sample renamed and moved inside "Factory Samples", found by the size-then-
// hash scan among N other files of other sizes (which are never hashed) and
// eight of the same size (which are).
static void BM_ResolveByFactoryScan (benchmark::State& state)
{
    ScratchContent content;
    // Ask for this folder only after the scratch tree exists; before that the path is not the
    // redirected one.
    const auto factory = Kelmora::ContentPaths::factorySamples();
    const int numFiles = (int) state.range (0);
    constexpr int targetSize = 1 << 20;

    // Sizes run from 4096 to at most 5095 bytes with 1000 files, so none can equal the target's
    // 1048576.
    for (int i = 0; i < numFiles; ++i)
        writeFileOfSize (factory.getChildFile ("Pack " + juce::String (i % 10) + "/take " + juce::String (i) + ".wav"),
                         4096 + i, 'a');

    // The fills run from 'b' to 'i' and the target uses 'z', so equal sizes still give different
    // hashes.
    for (int i = 0; i < 8; ++i)
        writeFileOfSize (factory.getChildFile ("Decoys/decoy " + juce::String (i) + ".wav"), targetSize, (char) ('b' + i));

    const auto target = factory.getChildFile ("Moved/Renamed.wav");
    writeFileOfSize (target, targetSize, 'z');

    Kelmora::AssetReference reference;
    reference.fileName = "Original.wav";
    reference.fileSize = targetSize;
    // Taken from the file just written, so the target must already be on disk.
    reference.sha256 = juce::SHA256 (target).toHexString();

    Kelmora::ContentLocator locator;
    for (auto _ : state)
    {
        const auto found = locator.resolve (reference);
        if (found != target)
            state.SkipWithError ("scan did not find the moved sample");
        benchmark::DoNotOptimize (found);
    }
}
BENCHMARK (BM_ResolveByFactoryScan)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// Hashing a file as resolve and the sample loader do.
static void BM_Sha256OfFile (benchmark::State& state)
{
    ScratchContent content;
    const auto file = content.disk.getChildFile ("hash.wav");
    writeFileOfSize (file, (int) state.range (0), 'h');

    for (auto _ : state)
        benchmark::DoNotOptimize (Kelmora::FileChecks::sha256Hex (file));

    // Turns the timing into bytes per second: 16777216 bytes for each iteration with the
    // registered argument.
    state.SetBytesProcessed ((int64_t) state.iterations() * state.range (0));
}
BENCHMARK (BM_Sha256OfFile)->Arg (16 << 20)->Unit (benchmark::kMillisecond);
