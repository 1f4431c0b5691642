/*
 * Times listing and loading presets against real files in a temporary folder. Each benchmark first
 * creates a ScratchPresets, which redirects the content paths, and asks for preset folders only
 * after that. The files are written before the timed loop, and leaving the benchmark deletes them.
 */
#include <benchmark/benchmark.h>

#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/PresetManager.h"
#include "support/ParameterTestProcessor.h"

namespace
{
    /** Content folders on a scratch disk for the lifetime of a benchmark. */
    struct ScratchPresets
    {
        ScratchPresets()
        {
            disk.createDirectory();
            // The redirect comes before ensureFolders, so the folders that call makes land under
            // the scratch folder.
            Kelmora::ContentPaths::detail::setBaseFoldersForTesting (disk.getChildFile ("Documents"),
                                                                     disk.getChildFile ("Common"));
            Kelmora::ContentPaths::ensureFolders();
        }

        ~ScratchPresets()
        {
            Kelmora::ContentPaths::detail::setBaseFoldersForTesting ({}, {});
            disk.deleteRecursively();
        }

        // The random Uuid gives each instance its own folder, so two runs at once do not delete
        // each other's files.
        const juce::File disk { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("kelmora-bench-" + juce::Uuid().toString()) };
    };
}

// The preset browser's refresh: N preset files spread over the three groups
// and a few sub-folders, listed and sorted (names only, no file opened).
static void BM_ScanPresets (benchmark::State& state)
{
    ScratchPresets content;
    const int numFiles = (int) state.range (0);
    const juce::File groups[] { Kelmora::ContentPaths::factoryPresets(), Kelmora::ContentPaths::packPresets(),
                                Kelmora::ContentPaths::userPresets() };

    for (int i = 0; i < numFiles; ++i)
    {
        // Groups cycle by 3 and folders by 7, which spreads the files over 21 folders: i = 22
        // lands in group 1, Folder 1. Counting down from numFiles keeps each name unique; with 100
        // files, i = 0 is Preset 100.
        const auto file = groups[i % 3].getChildFile ("Folder " + juce::String (i % 7))
                              .getChildFile ("Factory - Preset " + juce::String (numFiles - i) + ".kmpreset");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<KELMORA_PRESET/>");
    }

    Kelmora::ContentLocator locator;
    Kelmora::PresetManager manager (locator);
    for (auto _ : state)
    {
        const auto list = manager.scanPresets();
        if ((int) list.size() != numFiles)
            state.SkipWithError ("the scan missed presets");
        benchmark::DoNotOptimize (list.data());
    }
}
BENCHMARK (BM_ScanPresets)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// Reading one complete preset (every parameter) from disk into a LoadedPreset.
static void BM_LoadPreset (benchmark::State& state)
{
    ScratchPresets content;
    KelmoraTest::ParameterTestProcessor processor;
    Kelmora::ContentLocator locator;
    Kelmora::PresetManager manager (locator);
    const auto file = Kelmora::ContentPaths::userPresets().getChildFile ("Full.kmpreset");
    // An error raised here makes the loop below run no passes.
    if (manager.savePreset (file, "Full", processor.parameters, {}, {}).failed())
        state.SkipWithError ("could not save the preset");

    for (auto _ : state)
    {
        // Built anew each pass, so its construction and destruction count in the time.
        Kelmora::LoadedPreset loaded;
        if (manager.loadPreset (file, loaded).failed())
            state.SkipWithError ("could not load the preset");
        benchmark::DoNotOptimize (loaded.state);
    }
}
BENCHMARK (BM_LoadPreset)->Unit (benchmark::kMicrosecond);
