#pragma once

// The easter-egg overlay's test rigs: a small window of labelled knobs, a
// landing panel and a logo with the overlay over it, and the real editor on
// the screen; both drive the overlay's ticks by hand through its clock and
// seed, so minutes pass in milliseconds.

#include "support/EasterEggProbe.h"
#include "support/EditorTestSupport.h"
#include "ui/controls/ModWorkspace.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace EasterEggOverlayTest
{
using Kelmora::EasterEggOverlay;
using Probe = Kelmora::EasterEggOverlayProbe;
using Scene = EasterEggOverlay::Scene;
using namespace KelmoraTest;

//==============================================================================
/** A small window of labelled knobs, a landing panel and a logo, with the
    overlay over it and a host the test controls. */
struct BareRig
{
    struct KnobPair : juce::Component
    {
        KnobPair (const juce::String& text, int labelWidth, int knobWidth)
        {
            label.setText (text, juce::dontSendNotification);
            label.setColour (juce::Label::textColourId, juce::Colour (0xffd9ebff));
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            addAndMakeVisible (knob);
            addAndMakeVisible (label);
            knob.setBounds (0, 0, knobWidth, 40);
            label.setBounds (0, 42, labelWidth, 18);
        }

        juce::Label label;
        juce::Slider knob;
    };

    BareRig()
    {
        root.setSize (800, 600);
        landing.setBounds (20, 380, 500, 150);
        root.addAndMakeVisible (landing);

        EasterEggOverlay::Host host;
        host.logoBounds = [this] { return logo; };
        host.landingComponent = [this]() -> juce::Component* { return &landing; };
        host.randomiseCount = [this] { return randomiseCount; };
        host.layerOpen = [this] { return layerOpen; };
        host.tabScene = [this] { return scene; };
        host.threadHeld = [this] { ++shakes; };
        host.threadHeldLong = [this] { ++jostles; };
        host.mothDelaySeconds = [] { return 30.0; };

        overlay = std::make_unique<EasterEggOverlay> (std::move (host));
        overlay->setClock ([this] { return now; });
        overlay->setRandomSeed (1234);
        overlay->setMousePosition ([this] { return pointer; });
        overlay->attachTo (root);
        overlay->setBounds (root.getLocalBounds());
        window = std::make_unique<ScopedDesktopWindow> (root, juce::Rectangle<int> (0, 0, 800, 600));
    }

    ~BareRig()
    {
        overlay.reset();
        window.reset();
    }

    KnobPair& addPair (const juce::String& text, int labelWidth = 60, int knobWidth = 40)
    {
        auto pair = std::make_unique<KnobPair> (text, labelWidth, knobWidth);
        const int index = (int) pairs.size();
        pair->setBounds (20 + 90 * (index % 8), 100 + 80 * (index / 8), juce::jmax (80, labelWidth + 2), 62);
        root.addAndMakeVisible (*pair);
        pairs.push_back (std::move (pair));
        return *pairs.back();
    }

    void tick (double seconds)
    {
        now += seconds;
        overlay->timerCallback();
    }

    void runFor (double seconds, double step = 0.025)
    {
        for (double t = 0.0; t < seconds; t += step)
            tick (step);
    }

    Probe probe() { return { *overlay }; }

    double now = 500.0;
    juce::Point<float> pointer { 5000.0f, 5000.0f };   // on the screen, away from the window
    juce::Rectangle<int> logo { 200, 10, 400, 80 };
    int randomiseCount = 0;
    bool layerOpen = false;
    Scene scene = Scene::engineTab;
    int shakes = 0, jostles = 0;

    juce::Component root;
    juce::Component landing;
    std::vector<std::unique_ptr<KnobPair>> pairs;
    std::unique_ptr<EasterEggOverlay> overlay;
    std::unique_ptr<ScopedDesktopWindow> window;
};

//==============================================================================
/** The real editor on the screen, its overlay on a hand-driven clock, the
    mouse out of the window. */
struct EditorRig
{
    explicit EditorRig (int mode = Kelmora::EditorScaling::relaxed, int width = 1280, int height = 940)
        : harness (mode)
    {
        harness.processor->getTheme().setMothDelay (4); // 30 s
        editor = &harness.open (width, height);
        harness.showOnDesktop();
        overlay = editor->getEasterEggOverlay();
        overlay->setClock ([this] { return now; });
        overlay->setRandomSeed (99);
        overlay->setMousePosition ([this] { return pointer; });
        mouseAway();
    }

    /** The mouse (the pointer the overlay reads and the events the window gets) at a point of the window. */
    void mouseTo (juce::Point<int> local)
    {
        pointer = editor->localPointToGlobal (local).toFloat();
        harness.mouse.moveTo (*editor, local);
    }

    void mouseAway()
    {
        pointer = { 5000.0f, 5000.0f };
        harness.mouse.moveTo (*editor, { -600, -600 });
    }

    void tick (double seconds)
    {
        now += seconds;
        overlay->timerCallback();
    }

    /** Runs ticks at the pace the overlay asks for, calling watch after each. */
    template <typename Watch>
    void runFor (double seconds, Watch&& watch)
    {
        const double end = now + seconds;

        while (now < end)
        {
            tick (overlay->tickInterval() / 1000.0);
            watch();
        }
    }

    void runFor (double seconds) { runFor (seconds, [] {}); }

    /** Ticks every `step` seconds, whatever pace the overlay asks for. */
    void runEvery (double seconds, double step = 0.025)
    {
        for (double t = 0.0; t < seconds - 1.0e-9; t += step)
            tick (step);
    }

    Kelmora::ControlTabs& tabs() { return *findComponent<Kelmora::ControlTabs> (*editor, [] (auto&) { return true; }); }
    Probe probe() { return { *overlay }; }

    double now = 1000.0;
    juce::Point<float> pointer { 5000.0f, 5000.0f };
    EditorHarness harness;
    KelmoraAudioProcessorEditor* editor = nullptr;
    EasterEggOverlay* overlay = nullptr;
};

//==============================================================================
/** The real editor as EditorRig has it, with a sample loaded: `waveform` is
    the waveform panel once it shows the sample (the window learns of it on
    the message loop, and reads the waveform on a thread of its own), or
    nullptr when it never does. */
struct WaveformRig : EditorRig
{
    explicit WaveformRig (int mode = Kelmora::EditorScaling::relaxed, int width = 1280, int height = 940)
        : EditorRig (mode, width, height)
    {
        const auto sample = harness.loadSample();
        auto* panel = findComponent<Kelmora::SampleWaveformPanel> (*editor, [] (auto&) { return true; });

        if (panel != nullptr
            && runMessageLoopUntil ([&] { return panel->getFile() == sample && panel->getThumbnail().isFullyLoaded(); }, 60000)
            && runMessageLoopUntilQueuedMessagesRan())
            waveform = panel;

        mouseAway();
    }

    /** The waveform panel's area in the overlay's coordinates. */
    juce::Rectangle<float> waveArea() const { return overlay->getLocalArea (waveform, waveform->getLocalBounds()).toFloat(); }

    /** A point of the waveform panel, as fractions of its width and height, in the overlay's coordinates. */
    juce::Point<float> onWave (float x, float y) const
    {
        const auto wave = waveArea();
        return { wave.getX() + x * wave.getWidth(), wave.getY() + y * wave.getHeight() };
    }

    Kelmora::SampleWaveformPanel* waveform = nullptr;
};

inline int countNonIntruders (Probe p)
{
    int n = 0;

    for (const auto& m : p.moths())
        n += m.kind != EasterEggOverlay::intruder ? 1 : 0;

    return n;
}

inline bool allLeavingOrDiving (Probe p)
{
    for (const auto& m : p.moths())
        if (m.state != EasterEggOverlay::leaving && m.state != EasterEggOverlay::dive)
            return false;

    return true;
}
} // namespace EasterEggOverlayTest
