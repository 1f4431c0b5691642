#pragma once

// The waveform panel's test rig: the panel inside a stand-in window with a
// real processor, synthesised mouse input, and readers of its rendered
// images. Set KELMORA_TEST_IMAGES to a folder to keep the images.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "midi/MidiMapping.h"
#include "support/ParameterTestProcessor.h"
#include "support/ProcessorSound.h"
#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/EditorHosts.h"
#include "ui/SampleWaveformPanel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace SampleWaveformPanelTest
{
using namespace KelmoraTest;

// The panel as the editor lays it out: 824 x 146 gives a waveform area of
// 800 x 116 at (12, 15).
inline constexpr int panelWidth = 824;
inline constexpr int panelHeight = 146;
inline constexpr float areaLeft = 12.0f, areaTop = 15.0f, areaWidth = 800.0f, areaHeight = 116.0f;
inline constexpr float areaMid = areaTop + areaHeight * 0.5f;

struct Window
{
    float lo = -1.0f, hi = -1.0f;
};

/** Counts the panel's repaint requests and keeps the area of each: a
    component with a cached image tells the image about every repaint before
    anything else happens. */
struct RepaintCounter final : public juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : component (c) {}
    void paint (juce::Graphics& g) override { component.paint (g); }
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override { ++requests; areas.push_back (area); return true; }
    void releaseResources() override {}

    juce::Component& component;
    int requests = 0;
    std::vector<juce::Rectangle<int>> areas;
};

/** Records the host's view of parameter changes and gestures, in order. */
struct HostLog final : public juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("set " + idOf (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;
        return juce::String (index);
    }

    juce::AudioProcessor& processor;
    std::vector<juce::String> events;
};

/** A sample with a shape worth looking at: bursts of a tone that decay. */
inline juce::AudioBuffer<float> burstSample (int numSamples, double rate)
{
    juce::AudioBuffer<float> audio (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        const double burst = std::fmod (t, 0.25) / 0.25;
        audio.setSample (0, i, (float) (0.9 * std::exp (-4.0 * burst) * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
    }
    return audio;
}

/** The panel in a stand-in for the editor window, on a processor of its own,
    with every controller window it publishes recorded on the way to the
    processor's MIDI manager. */
struct PanelRig
{
    PanelRig()
    {
        window.setSize (panelWidth + 40, panelHeight + 40);
        panel = std::make_unique<Kelmora::SampleWaveformPanel> (processor.getParameterState(), Kelmora::sampleWaveformPanelHost (processor));
        window.addAndMakeVisible (*panel);
        panel->setBounds (20, 20, panelWidth, panelHeight);
        panel->publishTargetWindow = [this, toManager = panel->publishTargetWindow] (const juce::String& id, float lo, float hi)
        {
            windows[id] = { lo, hi };
            ++publishCalls;
            toManager (id, lo, hi);
        };
    }

    ~PanelRig() { panel.reset(); }

    void set (const juce::String& id, float plain) { setPlainParameter (processor, id, plain); }
    float get (const juce::String& id) const { return processor.getParameterState().getRawParameterValue (id)->load(); }

    /** Writes a sample file and shows it, waiting until its waveform is read. */
    juce::File showSample (const juce::String& name = "burst.wav", double seconds = 1.0)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudioFile (file, burstSample ((int) (seconds * 44100.0), 44100.0), 44100.0, 16).wasOk());
        panel->setFile (file);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return panel->getThumbnail().isFullyLoaded(); }, 60000));
        return file;
    }

    float xOf (float position) const { return panel->normalisedPositionToX (position); }

    juce::Image render() const { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    ScopedFreshHome home;
    TemporaryFolder folder;
    KelmoraAudioProcessor processor;
    juce::Component window;
    std::unique_ptr<Kelmora::SampleWaveformPanel> panel;
    std::map<juce::String, Window> windows;
    int publishCalls = 0;
};

//==============================================================================
/** Mouse input as the framework hands it to the panel: events from the main
    mouse source, with the button flags and the press position they carry. */
struct PanelMouse
{
    explicit PanelMouse (juce::Component& c) : target (c) {}

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods) const
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downAt, now, 1, at != downAt };
    }

    void press (float x, float y, int button = juce::ModifierKeys::leftButtonModifier)
    {
        downAt = { x, y };
        held = juce::ModifierKeys (button);
        target.mouseDown (event (downAt, held));
    }

    void drag (float x, float y) { target.mouseDrag (event ({ x, y }, held)); }

    void release (float x, float y)
    {
        target.mouseUp (event ({ x, y }, held));
        held = {};
    }

    void click (float x, float y, int button = juce::ModifierKeys::leftButtonModifier)
    {
        press (x, y, button);
        release (x, y);
    }

    void wheel (float x, float y, float deltaY)
    {
        downAt = { x, y };
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        target.mouseWheelMove (event ({ x, y }, {}), details);
    }

    juce::Component& target;
    juce::Point<float> downAt;
    juce::ModifierKeys held;
};

//==============================================================================
// Image reading.

/** Columns of a row whose pixel is within `tolerance` of a colour, averaged
    into one x per run of neighbouring columns. */
inline bool channelsWithin (juce::Colour c, juce::Colour colour, int tolerance)
{
    return channelDistance (c, colour) <= tolerance;
}

inline std::vector<float> columnsOf (const juce::Image& image, int y, juce::Colour colour, int tolerance = 40)
{
    std::vector<float> centres;
    int runStart = -1;

    auto close = [&] (int x) { return channelsWithin (image.getPixelAt (x, y), colour, tolerance); };

    for (int x = 0; x <= image.getWidth(); ++x)
    {
        const bool in = x < image.getWidth() && close (x);

        if (in && runStart < 0)
            runStart = x;
        else if (! in && runStart >= 0)
        {
            centres.push_back ((float) (runStart + x) * 0.5f);
            runStart = -1;
        }
    }

    return centres;
}

inline float brightness (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) x, (int) y).getBrightness();
}

/** The x of the playhead in a row: the centre of the pixels that are clearly
    yellow (red and green well above blue). */
inline std::optional<float> playheadX (const juce::Image& image, int y)
{
    float sum = 0.0f, weight = 0.0f;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, y);
        const float yellow = (float) juce::jmin (c.getRed(), c.getGreen()) - (float) c.getBlue();
        if (yellow > 40.0f)
        {
            sum += (float) x * yellow;
            weight += yellow;
        }
    }
    if (weight <= 0.0f)
        return std::nullopt;
    return sum / weight + 0.5f;
}

/** The mean brightness of a vertical strip of the waveform area. */
inline float stripBrightness (const juce::Image& image, float x)
{
    float sum = 0.0f;
    int count = 0;
    for (int y = (int) areaTop + 20; y < (int) (areaTop + areaHeight) - 20; ++y, ++count)
        sum += image.getPixelAt ((int) x, y).getBrightness();
    return sum / (float) juce::jmax (count, 1);
}

inline void keepForInspection (const juce::Image& image, const juce::String& name)
{
    KelmoraTest::keepForInspection ({ image, 1.0f }, name);
}

inline const juce::Colour loopInColour (0xffff54dd);
inline const juce::Colour loopOutColour (0xff51e7ff);
inline const juce::Colour transwaveColour (0xffffb84d);

// Rows that cross the markers' lines but not their handles.
inline constexpr int lineRow = (int) areaMid - 20;
// A row that crosses the playhead's line between its triangle and the waveform.
inline constexpr int playheadRow = (int) areaTop + 11;
} // namespace SampleWaveformPanelTest
