#pragma once

// The Spectral engine's test rig: the reference patch with the engine heard,
// the layer and the engine alone rendered chunk by chunk, test samples, and
// measures of pitch, level and spectrum.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/SpectralStretchEngine.h"
#include "support/AudioThreadTrap.h"
#include "support/BaselinePatch.h"
#include "support/EngineTestSupport.h"
#include "support/LoadedSampleScene.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TrappedBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace SpectralEngineTest
{
using namespace Kelmora;
using namespace KelmoraTest;

using Clock = std::chrono::steady_clock;
inline const float centre = std::sqrt (0.5f); // each side's share at centre pan

/** The reference patch with the Spectral engine heard: no smear, no phase
    randomness, stretch 1, scan 1, the 4096-point window, no freeze. */
inline LayerParameterSnapshot spectralSnapshot()
{
    auto s = baselineSnapshot();
    s.bypassEngine = false;
    s.engineMode = PlaybackMode::spectral;
    s.spectralSmear = 0.0f;
    s.spectralPhaseRandomness = 0.0f;
    s.spectralStretch = 1.0f;
    s.spectralScanRate = 1.0f;
    s.spectralWindowSize = FftWindow::samples4096;
    s.spectralFreeze = false;
    return s;
}

/** Polls until the condition holds or the time-out passes. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 60000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    return true;
}

/** Keeps a loop of chunks at the pace of real time, as an audio device would
    call it. A loop that falls behind carries on from where it is. */
class RealTimePacer
{
public:
    explicit RealTimePacer (double sampleRate) : rate (sampleRate) {}

    void afterChunk (int numSamples)
    {
        samples += numSamples;
        const auto deadline = anchor + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (samples / rate));
        const auto now = Clock::now();
        if (now > deadline + std::chrono::milliseconds (20))
        {
            anchor = now;
            samples = 0;
            return;
        }
        std::this_thread::sleep_until (deadline);
    }

private:
    double rate;
    double samples = 0.0;
    Clock::time_point anchor = Clock::now();
};

//==============================================================================
// Measurements on a Hann-windowed stretch of 2^order samples.
inline std::vector<float> magnitudeSpectrum (const std::vector<float>& x, size_t begin, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = x[begin + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize ((size_t) size / 2 + 1);
    return data;
}

/** Bin k of a magnitude spectrum placed between bins by a parabola through
    the log magnitudes, in Hz. */
inline double interpolatedPeak (const std::vector<float>& m, size_t k, double rate, int order)
{
    const double a = std::log (m[k - 1] + 1e-20), b = std::log (m[k] + 1e-20), c = std::log (m[k + 1] + 1e-20);
    return ((double) k + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / (double) (1 << order);
}

/** The strongest spectral peak. */
inline double peakFrequency (const std::vector<float>& x, size_t begin, int order, double rate)
{
    const auto m = magnitudeSpectrum (x, begin, order);
    size_t k = 1;
    for (size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] > m[k])
            k = i;
    return interpolatedPeak (m, k, rate, order);
}

/** The largest magnitude within three bins of a frequency. */
inline float levelNear (const std::vector<float>& spectrum, double frequency, double rate, int order)
{
    const auto bin = (int) std::lround (frequency * (double) (1 << order) / rate);
    float largest = 0.0f;
    for (int i = std::max (bin - 3, 0); i <= std::min (bin + 3, (int) spectrum.size() - 1); ++i)
        largest = std::max (largest, spectrum[(size_t) i]);
    return largest;
}

/** The strongest peak within `span` (a share of the frequency) of a frequency. */
inline double peakNear (const std::vector<float>& spectrum, double frequency, double span, double rate, int order)
{
    const double binHz = rate / (double) (1 << order);
    const auto lo = (size_t) std::max (2.0, std::floor (frequency * (1.0 - span) / binHz));
    const auto hi = std::min ((size_t) std::ceil (frequency * (1.0 + span) / binHz), spectrum.size() - 2);
    size_t k = lo;
    for (size_t i = lo; i <= hi; ++i)
        if (spectrum[i] > spectrum[k])
            k = i;
    return interpolatedPeak (spectrum, k, rate, order);
}

inline double spectralCentroid (const std::vector<float>& x, size_t begin, int order, double rate)
{
    const auto m = magnitudeSpectrum (x, begin, order);
    double weighted = 0.0, total = 0.0;
    for (size_t i = 0; i < m.size(); ++i)
    {
        weighted += (double) i * m[i];
        total += m[i];
    }
    return total > 0.0 ? weighted / total * rate / (double) (1 << order) : 0.0;
}

//==============================================================================
/** A layer engine playing through its Spectral engine. After every chunk it
    waits until the renderer has refilled the ring, as it would between two
    real-time callbacks, so the sound tests do not depend on the machine's load. */
struct SpectralLayerRig
{
    SpectralLayerRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 256)
        : rate (outputRate), chunk (chunkSize)
    {
        layer.prepare ({ rate, (juce::uint32) chunk, 2 });
        layer.submitSample (std::move (sample));
    }

    using MidiAt = std::function<juce::MidiBuffer (int)>;
    using Change = std::function<void (LayerParameterSnapshot&, int)>;

    /** `midiAt` and `change` get the chunk's index counted from the rig's first chunk. */
    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {})
    {
        const int first = chunksDone;
        auto out = renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, first + index);
            layer.process (buffer, midi, snapshot, 120.0, false);
            underruns += layer.consumeSpectralUnderrunFlag() ? 1 : 0;
            waitUntil ([this] { return layer.getSpectralBufferFill() >= 1.0f; });
        }, [&] (int index) { return midiAt ? midiAt (first + index) : juce::MidiBuffer(); });
        chunksDone += (total + chunk - 1) / chunk;
        return out;
    }

    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    double rate;
    int chunk;
    LayerParameterSnapshot snapshot = spectralSnapshot();
    KelmLayerEngine layer;
    int chunksDone = 0;
    int underruns = 0;
};

/** The Spectral engine alone, rendered the same way. */
struct SpectralEngineRig
{
    SpectralEngineRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 256)
        : rate (outputRate), chunk (chunkSize)
    {
        engine.prepare ({ rate, (juce::uint32) chunk, 2 });
        engine.setSample (std::move (sample));
    }

    /** One chunk; `heard` false calls processSilent, as the router does while
        another engine is heard. */
    void chunkOnce (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool heard = true, bool paced = true)
    {
        if (heard)
            engine.process (buffer, midi, snapshot);
        else
            engine.processSilent (midi, snapshot);
        underruns += engine.consumeUnderrunFlag() ? 1 : 0;
        if (paced)
            waitUntil ([this] { return engine.getBufferFill() >= 1.0f; });
    }

    Recording render (int total, const juce::MidiBuffer& firstMidi = {})
    {
        bool first = true;
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer&, int)
        {
            chunkOnce (buffer, first ? firstMidi : juce::MidiBuffer());
            first = false;
        });
    }

    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    double rate;
    int chunk;
    LayerParameterSnapshot snapshot = spectralSnapshot();
    SpectralStretchEngine engine;
    int underruns = 0;
};

inline std::shared_ptr<const SampleData> sineSample (double rate, double seconds, double frequency = 441.0)
{
    return makeSampleData (makeSineAudio ((int) (seconds * rate), rate, frequency, 0.5f), rate);
}

/** Left: a slow ramp from 0 to 1 over the sample; right: a constant 1. The
    output's left divided by its right is the source position the sound came
    from, whatever gains were applied to both. */
inline std::shared_ptr<const SampleData> positionEncodingSample (double rate, double seconds)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        audio.setSample (0, i, (float) i / (float) length);
        audio.setSample (1, i, 1.0f);
    }
    return makeSampleData (std::move (audio), rate);
}

/** The level of a stretch in decibels (RMS). */
inline double rmsDecibels (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) std::max<size_t> (end - begin, 1) + 1e-30);
}

/** The longest run of exactly silent samples from `begin` on. A chunk that
    ran dry leaves one: a sounding tone never does. */
inline size_t longestSilentRun (const std::vector<float>& x, size_t begin)
{
    size_t longest = 0, run = 0;
    for (size_t i = begin; i < x.size(); ++i)
    {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

#if JUCE_LINUX
/** The ids of this process's threads with the name, or of all of them for an empty name. */
inline std::set<int> threadsNamed (const std::string& name)
{
    std::set<int> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream file (entry.path() / "comm");
        std::string comm;
        if (std::getline (file, comm) && (name.empty() || comm == name))
            ids.insert (std::stoi (entry.path().filename().string()));
    }
    return ids;
}

inline int countThreadsNamed (const std::string& name)
{
    return (int) threadsNamed (name).size();
}
#endif
} // namespace SpectralEngineTest
