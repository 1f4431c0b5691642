#include <benchmark/benchmark.h>

#include "bench/BenchStats.h"
#include "core/PluginProcessor.h"

namespace
{
constexpr double benchRate = 48000.0;
constexpr int chunkSamples = 256;
constexpr int messagesPerChunk = 64;

// The processor's map with all 32 slots on controllers 20..51, each tied to
// one of the first 32 continuous parameters; a third of them inverted.
std::vector<juce::AudioProcessorParameter*> mapThirtyTwoSlots (KelmoraAudioProcessor& processor, bool pickup)
{
    auto& map = processor.getMidiManager();
    std::vector<juce::AudioProcessorParameter*> targets;
    for (int t = 0; t < (int) map.model().targets().size() && targets.size() < 32; ++t)
    {
        auto* parameter = processor.getParameterState().getParameter (map.model().targets()[(size_t) t].id);
        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
            continue;
        KelmoraMidi::Slot s;
        s.cc = 20 + (int) targets.size();
        s.target = t;
        s.invert = targets.size() % 3 == 1;
        s.pickup = pickup;
        map.model().setSlot ((int) targets.size(), s);
        targets.push_back (parameter);
    }
    return targets;
}

// Sixteen chunks of 64 controller messages: each slot's controller twice per
// chunk, at values that change from chunk to chunk.
std::vector<juce::MidiBuffer> controllerChunks (int lowest, int highest)
{
    std::vector<juce::MidiBuffer> chunks (16);
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < messagesPerChunk; ++k)
        {
            const int value = lowest + (c * 11 + k * 7) % (highest - lowest + 1);
            chunks[(size_t) c].addEvent (juce::MidiMessage::controllerEvent (1 + k % 16, 20 + k % 32, value), k * chunkSamples / messagesPerChunk);
        }
    return chunks;
}

void reportPerMessage (benchmark::State& state, BlockTimer& timer)
{
    timer.report (state, 1.0e6 * chunkSamples / benchRate);
    if (state.counters.count ("mean_us") != 0)
        state.counters["per_message_ns"] = state.counters["mean_us"].value * 1000.0 / messagesPerChunk;
}
} // namespace

// processMidi for one chunk of 64 controller messages with 32 mapped slots,
// pickup off: every message writes its slot's parameter through the
// framework's notifying setter.
static void BM_MidiMapEveryMessageWrites (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    mapThirtyTwoSlots (processor, false);
    const auto chunks = controllerChunks (0, 127);

    BlockTimer timer (1 << 20);
    size_t i = 0;
    for (auto _ : state)
        timer.time ([&] { processor.getMidiManager().processMidi (chunks[i++ % chunks.size()]); });
    reportPerMessage (state, timer);
}
BENCHMARK (BM_MidiMapEveryMessageWrites);

// The same stream with pickup on and every parameter beyond the controllers' reach:
// each message passes all 32 slots and waits for pickup, nothing is written.
static void BM_MidiMapPickupWaiting (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    const auto targets = mapThirtyTwoSlots (processor, true);
    for (size_t k = 0; k < targets.size(); ++k)
        targets[k]->setValueNotifyingHost (k % 3 == 1 ? 0.0f : 1.0f); // inverted slots come from above
    const auto chunks = controllerChunks (0, 40);

    BlockTimer timer (1 << 20);
    size_t i = 0;
    for (auto _ : state)
        timer.time ([&] { processor.getMidiManager().processMidi (chunks[i++ % chunks.size()]); });
    reportPerMessage (state, timer);
}
BENCHMARK (BM_MidiMapPickupWaiting);
