#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <vector>

namespace KelmTheme
{
class Manager;
}

namespace Kelmora
{
/** Small helpers of the editor's animations. */
namespace Animation
{
/** The high-resolution clock the animations run on, in seconds. */
double nowSeconds();

/** Moves a value toward a target by at most a step; returns how far it moved. */
float stepToward (float& value, float target, float step);
} // namespace Animation

//==============================================================================
/** Disco: while the instrument's disco switch is on, the window's colours
    cycle with the bass and treble of the sound. One window at a time owns the
    tint (the first to claim it); a window closed during disco hands it back,
    and another window picks it up on its next step. Switching disco on or off
    from the window shows a message in the status line for 2.5 s.

    Stepped by the editor's tick at 20 Hz. Message thread only. */
class DiscoAnimator
{
public:
    /** What disco needs of the instrument. */
    struct Host
    {
        /** The instrument's disco switch. Missing: disco stays off. */
        std::function<bool()> enabled;
        /** Sets the switch. */
        std::function<void (bool)> setEnabled;
        /** The bass and treble levels the audio thread measures. Missing: 0. */
        std::function<float()> bass, treble;
    };

    explicit DiscoAnimator (Host host);
    ~DiscoAnimator();

    /** CLEAR's right-click: switches disco over and shows the message. */
    void toggle();

    /** CLEAR's left-click while disco is on: switches it off at once, colours
        included, and shows the message. Does nothing while disco is off. */
    void sendHome();

    /** One step: claims the tint and moves the colours while disco is on,
        hands the tint back once it is off. */
    void step();

    /** Hands the tint back, if this window holds it. */
    void release();

    /** The message the status line shows on this tick instead of its own
        text, counting the message's time down; empty when there is none. */
    juce::String takeStatusMessage();

    /** True while this window drives the colours. */
    bool isClaimed() const noexcept { return claimed; }

private:
    bool isEnabled() const;

    const Host host;
    juce::SharedResourcePointer<KelmTheme::Manager> themeManager;
    bool claimed = false;
    float phase = 0.0f;
    std::array<float, 2> levels { 0.0f, 0.0f };
    int messageTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (DiscoAnimator)
};

//==============================================================================
/** The jostle: nudges a row of parameters to nearby random values over 0.9 s,
    with a wobble that dies away, in one host gesture per parameter.

    Stepped by the editor's tick. Message thread only. */
class JostleAnimator
{
public:
    /** The parameters of the state to move, in order; ids the state lacks are skipped. */
    JostleAnimator (juce::AudioProcessorValueTreeState& state, std::vector<juce::String> parameterIds);
    ~JostleAnimator();

    /** Starts a jostle from the parameters' current values, ending one under way. */
    void start();

    /** One step: moves the parameters, and ends the gestures once the time is up. */
    void step();

    /** Ends the gestures of a jostle under way, leaving the values where they are. */
    void end();

    bool isRunning() const noexcept { return ! items.empty(); }

private:
    struct Item
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        float from = 0.0f;
        float to = 0.0f;
    };

    juce::AudioProcessorValueTreeState& state;
    const std::vector<juce::String> parameterIds;
    std::vector<Item> items;
    double startSeconds = -10.0;

    JUCE_DECLARE_NON_COPYABLE (JostleAnimator)
};
} // namespace Kelmora
