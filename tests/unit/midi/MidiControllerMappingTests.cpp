// Controllers driving parameters on the audio thread: the absolute step with
// pickup (apply), whole messages through the 32 slots (processMessage), the
// relative path for narrowed windows, and the processor's chunk step.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/MidiMapTestSupport.h"
#include "support/ProcessorSound.h"

#include <cmath>
#include <limits>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using KelmoraMidi::PickupState;
using KelmoraMidi::Slot;

namespace
{
// Marks a step that must not move the parameter. NaN never compares equal, not even to itself, so
// the loop has to look for it with std::isnan.
constexpr float unchanged = std::numeric_limits<float>::quiet_NaN();
// The word handed to apply in each case. A pickup state that carries another word, such as 99 in
// the table, is out of date and starts over.
constexpr std::uint64_t key = 0x1234;
} // namespace

// Each case gives apply one slot, one earlier pickup state and one message, then checks the return
// value, the value handed out and the state left behind.
TEST (MidiApply, AbsoluteStepWithPickup)
{
    struct Case
    {
        const char* name;
        Slot slot;
        PickupState before;
        // The value is raw divided by max, which is 127 for controllers and 16383 for pitch bend,
        // clamped to 0..1 when raw lies outside that range.
        int channel, number, raw, max;
        float current;
        // When this is false the value is not compared, so the 0.0f in those rows carries no
        // meaning.
        bool writes;
        float value;     // what is handed out when it writes
        // Direction is -1 while the controller lies below the parameter, 1 while it lies above and
        // 0 before a first look. Once caught, the direction is no longer updated: in "pickup
        // caught" 5/127 lies below 0.8, yet it stays 1.
        PickupState after;
    };
    const PickupState fresh { key, 0, false };
    // Pickup by crossing, with the parameter at 0.8: 10/127 = 0.079 and 30/127 = 0.236 lie below
    // and are held back, then 110/127 = 0.866 lies above and writes. Meeting needs no crossing:
    // 8192/16383 is about 0.00002 from 0.50005, less than one bend step of 0.00006. Inversion
    // comes before the comparison, so 10 becomes 117/127 = 0.921, above 0.2. A new word resets the
    // state even when the message does not match the slot.
    const Case cases[] = {
        { "absolute", makeSlot (7, 0, 3, false, false), fresh, 1, 7, 64, 127, 0.9f, true, 64.0f / 127.0f, fresh },
        { "inverted", makeSlot (7, 0, 3, true, false), fresh, 1, 7, 64, 127, 0.9f, true, 63.0f / 127.0f, fresh },
        { "pitch bend at rest", makeSlot (128, 0, 3, false, false), fresh, 1, 128, 8192, 16383, 0.0f, true, 8192.0f / 16383.0f, fresh },
        { "raw above the top", makeSlot (7, 0, 3, false, false), fresh, 1, 7, 200, 127, 0.0f, true, 1.0f, fresh },
        { "raw below zero", makeSlot (7, 0, 3, false, false), fresh, 1, 7, -5, 127, 1.0f, true, 0.0f, fresh },
        { "its own channel", makeSlot (7, 6, 3, false, false), fresh, 6, 7, 64, 127, 0.0f, true, 64.0f / 127.0f, fresh },
        { "another channel", makeSlot (7, 6, 3, false, false), fresh, 5, 7, 64, 127, 0.0f, false, 0.0f, fresh },
        { "omni", makeSlot (7, 0, 3, false, false), fresh, 16, 7, 64, 127, 0.0f, true, 64.0f / 127.0f, fresh },
        { "another controller", makeSlot (7, 0, 3, false, false), fresh, 1, 8, 64, 127, 0.0f, false, 0.0f, fresh },
        { "disabled", makeSlot (7, 0, 3, false, false, false), fresh, 1, 7, 64, 127, 0.0f, false, 0.0f, fresh },
        { "no target", makeSlot (7, 0, -1, false, false), fresh, 1, 7, 64, 127, 0.0f, false, 0.0f, fresh },
        { "pickup meets the value", makeSlot (7, 0, 3), fresh, 1, 7, 64, 127, 0.5f, true, 64.0f / 127.0f, { key, 1, true } },
        { "pickup first miss below", makeSlot (7, 0, 3), fresh, 1, 7, 10, 127, 0.8f, false, 0.0f, { key, -1, false } },
        { "pickup still below", makeSlot (7, 0, 3), { key, -1, false }, 1, 7, 30, 127, 0.8f, false, 0.0f, { key, -1, false } },
        { "pickup crosses", makeSlot (7, 0, 3), { key, -1, false }, 1, 7, 110, 127, 0.8f, true, 110.0f / 127.0f, { key, 1, true } },
        { "pickup caught", makeSlot (7, 0, 3), { key, 1, true }, 1, 7, 5, 127, 0.8f, true, 5.0f / 127.0f, { key, 1, true } },
        { "pickup on the inverted side", makeSlot (7, 0, 3, true), fresh, 1, 7, 10, 127, 0.2f, false, 0.0f, { key, 1, false } },
        { "new word restarts pickup", makeSlot (7, 0, 3), { 99, 1, true }, 1, 7, 10, 127, 0.8f, false, 0.0f, { key, -1, false } },
        { "new word, not matching", makeSlot (7, 6, 3), { 99, 1, true }, 1, 7, 10, 127, 0.8f, false, 0.0f, fresh },
        { "pickup within one step of a bend", makeSlot (128, 0, 3), fresh, 1, 128, 8192, 16383, 0.50005f, true, 8192.0f / 16383.0f, { key, -1, true } },
    };

    for (const auto& c : cases)
    {
        // A copy, because apply updates the state in place and the cases are const.
        auto state = c.before;
        // Starts outside 0..1, so a write that is reported without a value being handed out fails
        // the comparison.
        float out = -1.0f;
        const bool writes = KelmoraMidi::apply (c.slot, state, key, c.channel, c.number, c.raw, c.current, out, c.max);
        EXPECT_EQ (writes, c.writes) << c.name;
        if (c.writes)
            EXPECT_NEAR (out, c.value, 1.0e-7f) << c.name;
        // The state is checked for messages that write nothing too: a held-back message must still
        // record its side, or the next one could not be seen to cross.
        EXPECT_EQ (state.key, c.after.key) << c.name;
        EXPECT_EQ (state.direction, c.after.direction) << c.name;
        EXPECT_EQ (state.caught, c.after.caught) << c.name;
    }
}

using MidiControllers = MidiMapFixture;

TEST_F (MidiControllers, MessagesThroughTheMap)
{
    struct Step
    {
        juce::MidiMessage message;
        float expected; // NaN: the value stays as it was
    };
    struct Scenario
    {
        const char* name;
        const char* id;
        Slot slot; // target filled in from id
        float initial;
        // The target's window. The full range 0..1 keeps the absolute path, and a narrower one
        // switches the slot to relative movement.
        float lo, hi;
        std::vector<Step> steps;
    };

    // Moving from 100 to 110 is 10 of 127 controller steps, scaled by the window's width of 0.2,
    // which is about 0.0157.
    const float step = 10.0f / 127.0f * 0.2f;
    // In the relative scenarios the first message is just a reference and moves nothing; later
    // ones add their difference times the window's width. With width 0.05, going from 0 to 127
    // takes 0.9 to 0.95, although pickup is on and the value lies outside the window. In "relative
    // clamps" 0.95 + 0.5 stops at 1.0, the end of the parameter's range, not at the window's upper
    // edge of 0.6.
    const Scenario scenarios[] = {
        { "absolute", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0, false, false), 0.9f, 0.0f, 1.0f,
          { { cc (1, 64, 64), 64.0f / 127.0f }, { cc (1, 64, 127), 1.0f }, { cc (2, 64, 0), 0.0f } } },
        { "inverted", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0, true, false), 0.9f, 0.0f, 1.0f,
          { { cc (1, 64, 64), 63.0f / 127.0f }, { cc (1, 64, 0), 1.0f } } },
        { "pitch bend", ParamIDs::layer1::sample::end, makeSlot (128, 0, 0, false, false), 0.0f, 0.0f, 1.0f,
          { { bend (1, 8192), 8192.0f / 16383.0f }, { bend (1, 16383), 1.0f }, { cc (1, 1, 0), unchanged } } },
        { "pickup by crossing", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0), 0.8f, 0.0f, 1.0f,
          { { cc (1, 64, 10), unchanged }, { cc (1, 64, 20), unchanged }, { cc (1, 64, 30), unchanged },
            { cc (1, 64, 110), 110.0f / 127.0f }, { cc (1, 64, 5), 5.0f / 127.0f } } },
        { "pickup by meeting", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0), 0.5f, 0.0f, 1.0f,
          { { cc (1, 64, 64), 64.0f / 127.0f }, { cc (1, 64, 3), 3.0f / 127.0f } } },
        { "pickup from above", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0), 0.2f, 0.0f, 1.0f,
          { { cc (1, 64, 120), unchanged }, { cc (1, 64, 60), unchanged }, { cc (1, 64, 10), 10.0f / 127.0f } } },
        { "channel filter", ParamIDs::layer1::sample::end, makeSlot (64, 6, 0, false, false), 0.3f, 0.0f, 1.0f,
          { { cc (5, 64, 100), unchanged }, { cc (7, 64, 100), unchanged }, { cc (6, 64, 100), 100.0f / 127.0f } } },
        { "omni", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0, false, false), 0.3f, 0.0f, 1.0f,
          { { cc (5, 64, 100), 100.0f / 127.0f }, { cc (16, 64, 0), 0.0f } } },
        { "disabled", ParamIDs::layer1::sample::end, makeSlot (64, 0, 0, false, false, false), 0.3f, 0.0f, 1.0f,
          { { cc (1, 64, 100), unchanged }, { cc (1, 64, 0), unchanged } } },
        { "relative window", ParamIDs::layer1::sample::start, makeSlot (64, 0, 0, false, false), 0.3f, 0.2f, 0.4f,
          { { cc (1, 64, 100), unchanged }, { cc (1, 64, 110), 0.3f + step }, { cc (1, 64, 100), 0.3f },
            { cc (1, 64, 100), unchanged } } },
        { "relative, inverted", ParamIDs::layer1::sample::start, makeSlot (64, 0, 0, true, true), 0.3f, 0.2f, 0.4f,
          { { cc (1, 64, 100), unchanged }, { cc (1, 64, 110), 0.3f - step } } },
        { "relative ignores pickup", ParamIDs::layer1::sample::start, makeSlot (64, 0, 0, false, true), 0.9f, 0.5f, 0.55f,
          { { cc (1, 64, 0), unchanged }, { cc (1, 64, 127), 0.95f } } },
        { "relative clamps", ParamIDs::layer1::sample::start, makeSlot (64, 0, 0, false, false), 0.95f, 0.1f, 0.6f,
          { { cc (1, 64, 0), unchanged }, { cc (1, 64, 127), 1.0f } } },
        { "pitch bend relative", ParamIDs::layer1::sample::start, makeSlot (128, 0, 0, false, false), 0.3f, 0.2f, 0.4f,
          { { bend (1, 0), unchanged }, { bend (1, 16383), 0.5f } } },
    };

    for (const auto& sc : scenarios)
    {
        build();
        // A copy, since the scenarios are const and the target's index has to be looked up from
        // its id at run time.
        auto slot = sc.slot;
        slot.target = target (sc.id);
        manager->model().setSlot (5, slot);
        manager->model().setTargetWindow (sc.id, sc.lo, sc.hi);
        setValue (sc.id, sc.initial);

        // Read back from the parameter instead of taken from the scenario, so the comparison
        // starts from the value as the parameter stores it.
        float expected = value (sc.id);
        for (size_t i = 0; i < sc.steps.size(); ++i)
        {
            send (sc.steps[i].message);
            // An unchanged step keeps the previous expectation, so it means the value after the
            // message before it, not the initial value.
            if (! std::isnan (sc.steps[i].expected))
                expected = sc.steps[i].expected;
            EXPECT_NEAR (value (sc.id), expected, 2.0e-6f) << sc.name << ", message " << i;
        }
    }
}

TEST_F (MidiControllers, AFullSweepInAWindowMovesByExactlyTheWidth)
{
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::sample::start), false, false));
    manager->model().setTargetWindow (ParamIDs::layer1::sample::start, 0.2f, 0.4f);
    setValue (ParamIDs::layer1::sample::start, 0.3f);

    // The message with 0 sets the reference, then 127 steps of 0.2/127 each add up to the width:
    // 0.3 + 0.2 = 0.5. That lies above the window's upper edge of 0.4, because the window sets how
    // far a sweep moves and not where it must stay.
    for (int v = 0; v <= 127; ++v)
        send (cc (1, 20, v));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::start), 0.5f, 1.0e-5f);

    // Sweeping back returns to the start; the same value twice writes nothing.
    for (int v = 127; v >= 0; --v)
        send (cc (1, 20, v));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::start), 0.3f, 1.0e-5f);
    // Moving the parameter from outside leaves the slot's reference at 0, so another 0 is no
    // movement and 0.7 stays. An absolute slot would have written 0.
    setValue (ParamIDs::layer1::sample::start, 0.7f);
    send (cc (1, 20, 0));
    EXPECT_FLOAT_EQ (value (ParamIDs::layer1::sample::start), 0.7f);
}

TEST_F (MidiControllers, OneControllerDrivesEverySlotThatMapsIt)
{
    manager->model().setSlot (0, makeSlot (23, 0, target (ParamIDs::layer1::sample::start), false, false));
    manager->model().setSlot (1, makeSlot (23, 4, target (ParamIDs::layer1::sample::end), true, false));
    manager->model().setSlot (2, makeSlot (23, 5, target (ParamIDs::layer1::filter::drive), false, false));
    manager->model().setSlot (3, makeSlot (23, 0, -1, false, false)); // a controller without a target does nothing
    setValue (ParamIDs::layer1::filter::drive, 0.25f);

    // On channel 4 the omni slot 0 writes 1.0 and slot 1 writes 0.0 because it is inverted, while
    // slot 2 listens to channel 5 and keeps its 0.25.
    send (cc (4, 23, 127));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::start), 1.0f, 1.0e-6f);
    EXPECT_NEAR (value (ParamIDs::layer1::sample::end), 0.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (value (ParamIDs::layer1::filter::drive), 0.25f);
}

TEST_F (MidiControllers, AnyMapEditRestartsPickupOnEverySlot)
{
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::sample::end)));
    setValue (ParamIDs::layer1::sample::end, 0.5f);
    // 64/127 = 0.504 is within one controller step of 0.5 and catches the value, so the jump to 20
    // is followed at once.
    send (cc (1, 20, 64));
    send (cc (1, 20, 20));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::end), 20.0f / 127.0f, 1.0e-6f);

    manager->model().setSlot (9, makeSlot (50, 0, target (ParamIDs::layer1::filter::drive))); // another slot
    // After the edit, 120/127 = 0.945 lies above the parameter's 0.157 and is held back. Had slot
    // 0 still been caught, it would have written here. The 10 that follows lies below and crosses.
    send (cc (1, 20, 120));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::end), 20.0f / 127.0f, 1.0e-6f); // waits again
    send (cc (1, 20, 10));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::end), 10.0f / 127.0f, 1.0e-6f); // crossed
}

TEST_F (MidiControllers, ProcessMidiLeavesTheBufferAloneAndIgnoresOtherEvents)
{
    manager->model().setSlot (0, makeSlot (1, 0, target (ParamIDs::layer1::sample::end), false, false));
    juce::MidiBuffer chunk;
    chunk.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    chunk.addEvent (juce::MidiMessage::channelPressureChange (1, 90), 1);
    chunk.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 90), 2);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x01, 0xB0, 0x01, 0x40, 0xF7 };
    chunk.addEvent (sysex, (int) sizeof (sysex), 3);
    chunk.addEvent (cc (1, 1, 127), 4);
    chunk.addEvent (cc (1, 1, 0), 9);

    // Taken before processMidi runs, so that the loop below can compare positions and bytes with
    // the untouched events.
    juce::MidiBuffer before (chunk);
    // Neither controller message gives 0.5, so ending at 0 shows that a message was applied, and
    // 127 followed by 0 shows the order.
    setValue (ParamIDs::layer1::sample::end, 0.5f);
    manager->processMidi (chunk);
    EXPECT_NEAR (value (ParamIDs::layer1::sample::end), 0.0f, 1.0e-6f); // the last controller wins, in buffer order

    auto a = before.begin();
    for (const auto m : chunk)
    {
        // Stops before the iterator is read past its end, should the chunk have gained events.
        ASSERT_NE (a, before.end());
        EXPECT_EQ (m.samplePosition, (*a).samplePosition);
        EXPECT_EQ (juce::MemoryBlock (m.data, (size_t) m.numBytes), juce::MemoryBlock ((*a).data, (size_t) (*a).numBytes));
        ++a;
    }
    // The loop ends with the chunk, so events missing from its tail are noticed only here.
    EXPECT_EQ (a, before.end());
}

// Through the processor's chunk step: a controller moves its parameter before
// the snapshot of the same chunk reads it, and the engine still gets every event.
TEST (MidiProcessorStep, MappedControllersMoveParametersAndReachTheEngine)
{
    // Declared before the processor and therefore destroyed after it.
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto& map = processor.getMidiManager();
    // Both slots are without pickup, so one message each is enough to write, wherever the
    // parameters stand.
    map.model().setSlot (0, makeSlot (74, 0, map.model().targetIndexForId (ParamIDs::layer1::filter::cutoff), false, false));
    map.model().setSlot (1, makeSlot (128, 2, map.model().targetIndexForId (ParamIDs::layer1::pitch::fine), false, false));

    // Twice the prepared block of 256, so the processor works through it in two chunks and the
    // bend at 300 belongs to the second.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (cc (1, 74, 0), 10);
    midi.addEvent (bend (2, 0), 300); // in the second chunk
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (processor.getParameterState().getParameter (ParamIDs::layer1::filter::cutoff)->getValue(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (processor.getParameterState().getParameter (ParamIDs::layer1::pitch::fine)->getValue(), 0.0f, 1.0e-6f);
    // The same parameter in plain units: normalised 0 is the lower end of the fine pitch range,
    // -100.
    EXPECT_NEAR (processor.getParameterState().getRawParameterValue (ParamIDs::layer1::pitch::fine)->load(), -100.0f, 1.0e-3f);
    processor.releaseResources();
}

TEST (MidiProcessorStep, AMappedAllNotesOffStillStopsTheNotes)
{
    ScopedFreshHome home;
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("tone.wav");
    // 96,000 samples are two seconds, while the two render calls below cover 80 blocks of 256, or
    // 20,480 samples. At its own pitch the tone cannot run out, so the silence at the end comes
    // from the controller.
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 96000, 48000.0, 441.0, 0.5f), 48000.0, 16).wasOk());

    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (loadSampleAndWait (processor, file));
    useDirectEngine (processor);
    setPlainParameter (processor, ParamIDs::layer1::delay::enabled, 0.0f); // no effect tails after the notes
    setPlainParameter (processor, ParamIDs::layer1::reverb::enabled, 0.0f);
    auto& map = processor.getMidiManager();
    // Controller 123 is MIDI's all notes off. Mapping it here gives one message two jobs, moving
    // the reverb mix and stopping the notes, and the test checks both.
    map.model().setSlot (0, makeSlot (123, 0, map.model().targetIndexForId (ParamIDs::layer1::reverb::mix), false, false));

    // Takes the events by value, so clearing them after the first block leaves the caller's buffer
    // alone and sends them just once.
    const auto render = [&processor] (juce::MidiBuffer midi, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        float loudest = 0.0f;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
            // Measures the last four blocks alone. Of 40 blocks the first 36, about 0.19 seconds,
            // are left for the note to start or to fade out after the panic message.
            if (i >= blocks - 4)
                loudest = std::max (loudest, buffer.getMagnitude (0, 256));
        }
        return loudest;
    };

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    EXPECT_GT (render (on, 40), 0.05f);

    juce::MidiBuffer panic;
    panic.addEvent (cc (1, 123, 0), 0);
    EXPECT_LT (render (panic, 40), 1.0e-4f);
    EXPECT_NEAR (processor.getParameterState().getParameter (ParamIDs::layer1::reverb::mix)->getValue(), 0.0f, 1.0e-6f);
    processor.releaseResources();
}

// Narrows the window while an editor exists, destroys the editor and then sends one controller
// message, whose effect tells the absolute path from the relative one.
TEST (MidiProcessorStep, ClosingTheEditorPutsEveryTargetBackOnItsFullRange)
{
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    auto& map = processor.getMidiManager();
    map.model().setSlot (0, makeSlot (20, 0, map.model().targetIndexForId (ParamIDs::layer1::sample::start), false, false));
    auto* start = processor.getParameterState().getParameter (ParamIDs::layer1::sample::start);

    {
        // The unique_ptr destroys the editor at the end of this scope, before the message below is
        // sent.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        map.model().setTargetWindow (ParamIDs::layer1::sample::start, 0.2f, 0.3f);
    }

    start->setValueNotifyingHost (0.5f);
    // A single message is enough to tell: on the full range it writes 100/127 = 0.787 at once,
    // while a window still in place would take it as the reference and leave the parameter at 0.5.
    map.processMessage (cc (1, 20, 100));
    EXPECT_NEAR (start->getValue(), 100.0f / 127.0f, 1.0e-5f);
}
