#pragma once

#include "core/NameBytes.h"
#include "ui/EditorTick.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/GradientPanel.h"

#include <functional>

namespace Kelmora
{

/** The strip under the editor's top bar that shows the loaded sample.

    It draws the sample's waveform with the playback region (the Loop In and
    Loop Out markers, moved by Loop Shift and by modulation as the engine last
    played them), the playhead, and the Transwave scan handle while the
    Transwave engine plays. The user drags the markers and the handle, zooms
    with the wheel around the cursor, pans a zoomed view with the middle
    button, resets the zoom with a right-click and drops an audio file on it
    to load it.

    The part of the region parameters' ranges that the view shows is handed
    to `publishTargetWindow`, so mapped controllers work at the zoomed
    resolution; when the panel goes away it hands back the full ranges.

    Message thread only. The engine's read-backs (playhead, region offsets)
    are polled on a timer at 30, 60 or 90 Hz by zoom, and the panel repaints
    only when something it shows has moved. */
class SampleWaveformPanel : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::SettableTooltipClient,
                            private juce::ChangeListener
{
public:
    /** Receives the window (normalised lo..hi) within which a mapped
        controller moves a region parameter. */
    using TargetWindowPublisher = std::function<void (const juce::String& parameterId, float lo, float hi)>;

    /** How far modulation moved the region start and end in the last chunk,
        in shares of the sample. */
    struct RegionOffsets
    {
        float start = 0.0f;
        float end = 0.0f;
    };

    /** What the panel asks of the instrument (bound to the processor in
        ui/EditorHosts.cpp). A missing function reads as silence, no offset,
        or does nothing. */
    struct Host
    {
        /** The sample: loads a dropped file, or says why the plug-in refuses
            it (the initial onFileDropped). */
        std::function<void (const NameBytes::Named&)> loadSample;
        /** The engine's playhead, 0..1 of the sample, below 0 while nothing sounds. */
        std::function<float()> playhead;
        /** The engine's region modulation offsets of the last chunk. */
        std::function<RegionOffsets()> regionOffsets;
        /** MIDI learn: the view handed to the controller map (the initial publishTargetWindow). */
        TargetWindowPublisher publishTargetWindow;
    };

    SampleWaveformPanel (juce::AudioProcessorValueTreeState& state, Host host);
    ~SampleWaveformPanel() override;

    //==============================================================================
    /** Shows a file. A different file resets the zoom; a file that is not
        there empties the waveform. */
    void setFile (const juce::File& file);
    /** Shows no file, with the zoom reset. */
    void clearFile();
    juce::File getFile() const { return shownFile; }

    /** Called with the first file of an accepted drop; the host's loadSample
        at first. The panel itself loads nothing: the loaded file comes back
        later through setFile. */
    std::function<void (const NameBytes::Named&)> onFileDropped;

    /** Receives the window within which a mapped controller moves the sample
        start, the sample end and the loop shift (ParamIDs::layer1::sample);
        the host's publishTargetWindow at first. Called whenever the view
        changes, and with the full range (0..1) for all three when the panel
        is destroyed. */
    TargetWindowPublisher publishTargetWindow;

    //==============================================================================
    /** The waveform area inside the panel. */
    juce::Rectangle<float> waveformBounds() const;
    /** A sample position (0..1) under an x of the panel, within the view. */
    float xToNormalisedPosition (float x) const;
    /** The x of the panel at which a sample position (0..1) is drawn. */
    float normalisedPositionToX (float position) const;

    /** The visible part of the sample, normalised, start < end. */
    float getViewStart() const noexcept { return viewStart; }
    float getViewEnd() const noexcept { return viewEnd; }

    /** How often the panel polls the engine: 30, 60 or 90 times a second. */
    int getRefreshRateHz() const noexcept { return refreshRateHz; }

    const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    enum class DragTarget
    {
        none,
        loopIn,
        loopOut,
        transwaveHandle
    };

    /** The region from the parameters (s, e) and as drawn, after the shift and
        the engine's modulation offsets (ds, de). */
    struct Region
    {
        float start = 0.0f, end = 1.0f;
        float drawnStart = 0.0f, drawnEnd = 1.0f;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void poll();

    bool positionIsVisible (float position) const noexcept;
    Region loopPoints() const;
    bool transwaveActive() const;
    float transwaveHandlePosition (const Region&) const;
    juce::Range<float> transwaveSpan (const Region&) const;
    void updateMarkerFromMouse (float x);
    void resetZoom();
    void setRefreshRate (int hz);
    void updateTimerRateForZoom();
    void publishViewToMidi();
    float getParameterValue (const juce::String& id) const;
    void setParameterValue (const juce::String& id, float plainValue);
    float readPlayhead() const;
    /** Repaints the strip of the area around a position where the playhead
        or the handle is drawn; nothing for a position that is not shown. */
    void repaintStripAt (float position, float halfWidth);

    juce::AudioProcessorValueTreeState& state;
    Host host;

    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 8 };
    juce::AudioThumbnail thumbnail { 256, formatManager, thumbnailCache };
    GradientPanel background;
    juce::File shownFile;

    DragTarget dragTarget = DragTarget::none;
    bool dropHover = false;
    bool panning = false;
    float panStartViewStart = 0.0f, panStartViewEnd = 1.0f;
    float lastPlayhead = -1.0f;
    float viewStart = 0.0f, viewEnd = 1.0f;
    float lastDrawnStart = -1.0f, lastDrawnEnd = -1.0f;
    float lastDrawnHandle = -1.0f;   // -1 while no handle shows
    float lastPublishedStart = -1.0f, lastPublishedEnd = -1.0f;
    bool publishedOnce = false;
    int refreshRateHz = 0;
    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleWaveformPanel)
};

} // namespace Kelmora
