// What a strict validator's state-restoration test does, through JUCE's VST3
// hosting: any values on every parameter in a random order, take the state,
// other random values, restore the state from the host's own thread and read
// every parameter and the state back at once; then the same with the editor open.

#include "host/HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
// The instrument's own parameters; the client adds a bypass and MIDI
// controller stand-ins behind them, which are not part of the state.
constexpr int instrumentParameters = 281;

juce::Array<juce::AudioProcessorParameter*> instrumentParametersOf (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> list;
    for (int i = 0; i < instrumentParameters; ++i)
        list.add (plugin.getParameters()[i]);
    return list;
}

// Any normalised value on every parameter, in a random order, as a validator
// writes them: on/off and choice parameters get in-between values too.
void setRandomValues (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    auto parameters = instrumentParametersOf (plugin);
    for (int i = parameters.size(); --i > 0;)
        parameters.swap (i, random.nextInt (i + 1));
    for (auto* p : parameters)
        p->setValue (random.nextFloat());
}

// How far a read-back may lie from what the host read when it saved, by the
// published table. An on/off parameter, or a value on a continuous range,
// keeps what was written to it. A choice holds whole choices only, so the
// host reads back the choice its value fell on (within half a choice); a
// stepped value likewise its step (within the validator's tolerance). Those
// exact values are checked against a restore read back at once.
std::vector<float> restoreTolerances()
{
    juce::StringArray lines;
    juce::File (KELMORA_TEST_DATA_DIR).getChildFile ("parameters.tsv").readLines (lines);
    lines.removeEmptyStrings();
    const auto header = juce::StringArray::fromTokens (lines[0], "\t", {});
    const int kindColumn = header.indexOf ("kind"), endColumn = header.indexOf ("end"), stepColumn = header.indexOf ("step");
    std::vector<float> tolerances;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], "\t", {});
        const auto& kind = cells[kindColumn];
        if (kind == "choice")
            tolerances.push_back (0.5f / (float) juce::jmax (1, juce::StringArray::fromTokens (cells[endColumn], "|", {}).size() - 1) + 1.0e-4f);
        else if (kind == "bool" || cells[stepColumn].getDoubleValue() <= 0.0)
            tolerances.push_back (1.0e-4f);
        else
            tolerances.push_back (0.1f);
    }
    return tolerances;
}

// Runs the host's test body on a thread of its own, as a validator does,
// while this (the host's message) thread keeps dispatching.
void onHostThread (const std::function<void()>& body)
{
    std::atomic<bool> done { false };
    std::thread host ([&] { body(); done = true; });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
}

struct Reading
{
    std::vector<float> values;
    juce::ValueTree state;
};

void expectSameParameterValues (const juce::ValueTree& actual, const juce::ValueTree& expected)
{
    ASSERT_TRUE (actual.isValid());
    ASSERT_EQ (actual.getNumChildren(), expected.getNumChildren());
    int differing = 0;
    juce::String first;
    for (int i = 0; i < expected.getNumChildren(); ++i)
    {
        const auto a = actual.getChild (i), e = expected.getChild (i);
        EXPECT_TRUE (a.hasType (e.getType()));
        if (e.hasType ("PARAM"))
        {
            EXPECT_EQ (a["id"].toString(), e["id"].toString());
            const double tolerance = 1.0e-4 * std::max (1.0, std::abs ((double) e["value"]));
            if (std::abs ((double) a["value"] - (double) e["value"]) > tolerance && differing++ < 6)
                first << e["id"].toString() << " " << e["value"].toString() << " -> " << a["value"].toString() << "; ";
        }
    }
    EXPECT_EQ (differing, 0) << "stored parameter values differ from the saved state: " << first;
}

void checkStateRestoration (juce::AudioPluginInstance& plugin, int seed)
{
    const int count = instrumentParameters;
    ASSERT_GT (plugin.getParameters().size(), count);
    std::vector<float> saved, kept;
    juce::ValueTree savedState;
    Reading after;

    onHostThread ([&]
    {
        juce::Random random (seed);
        setRandomValues (plugin, random);
        for (auto* p : instrumentParametersOf (plugin))
            saved.push_back (p->getValue());

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        const auto bytes = componentBytes (state);
        savedState = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());

        // What the instrument made of them (ranges with an interval snap),
        // as the host learns it from a restore read back at once.
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        for (auto* p : instrumentParametersOf (plugin))
            kept.push_back (p->getValue());

        setRandomValues (plugin, random);
        plugin.setStateInformation (state.getData(), (int) state.getSize());

        // At once: no waiting, no message loop in between.
        for (auto* p : instrumentParametersOf (plugin))
            after.values.push_back (p->getValue());
        juce::MemoryBlock again;
        plugin.getStateInformation (again);
        const auto againBytes = componentBytes (again);
        after.state = juce::ValueTree::readFromData (againBytes.getData(), againBytes.getSize());
    });

    ASSERT_EQ ((int) after.values.size(), count);
    ASSERT_EQ ((int) kept.size(), count);
    const auto tolerances = restoreTolerances();
    ASSERT_EQ ((int) tolerances.size(), count);
    int differing = 0, notKept = 0;
    juce::String first;
    for (int i = 0; i < count; ++i)
    {
        const auto index = (size_t) i;
        auto& parameter = *plugin.getParameters()[i];
        if (std::abs (after.values[index] - saved[index]) > tolerances[index] && differing++ < 6)
            first << parameter.getName (64) << " " << saved[index] << " -> " << after.values[index] << "; ";
        if (std::abs (after.values[index] - kept[index]) > 1.0e-6f)
            ++notKept;
    }
    EXPECT_EQ (differing, 0) << "of " << count << " parameters did not return to their saved values: " << first;
    EXPECT_EQ (notKept, 0) << "of " << count << " parameters read back differently after the same restore";
    expectSameParameterValues (after.state, savedState);
}
} // namespace

TEST (HostStateRestoration, ParametersAndStateReadBackAtOnce)
{
    auto plugin = HostedKelmora::create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    checkStateRestoration (*plugin, 1);
    checkStateRestoration (*plugin, 2);
    plugin->releaseResources();
}

TEST (HostStateRestoration, ParametersAndStateReadBackAtOnceWithTheEditorOpen)
{
    auto plugin = HostedKelmora::create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    {
        // A real window: the editor attaches to this host's run loop.
        const HostedEditorWindow hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        ASSERT_TRUE (hosted.shown);

        checkStateRestoration (*plugin, 3);
        checkStateRestoration (*plugin, 4);
    }
    plugin->releaseResources();
}
