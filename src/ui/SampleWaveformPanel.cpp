#include "ui/SampleWaveformPanel.h"

#include "core/FileChecks.h"
#include "core/NameBytes.h"
#include "core/ParamIDs.h"
#include "ui/KelmTheme.h"
#include "ui/OverlayGate.h"

#include <cmath>

namespace Kelmora
{

namespace
{
    const juce::String startId (ParamIDs::layer1::sample::start);
    const juce::String endId (ParamIDs::layer1::sample::end);
    const juce::String loopShiftId (ParamIDs::layer1::sample::loopShift);
    const juce::String loopRegionId (ParamIDs::layer1::sample::loop);
    const juce::String modeId (ParamIDs::layer1::engine::mode);
    const juce::String bypassId (ParamIDs::layer1::sample::bypassEngine);
    const juce::String transwavePositionId (ParamIDs::layer1::transwave::position);

    // The waveform area sits this far inside the panel's edges.
    constexpr float insetX = 12.0f;
    constexpr float insetY = 15.0f;

    constexpr float minimumRegionWidth = 1.0e-6f;
    constexpr float grabDistance = 12.0f;     // pixels around a marker that grab it
    constexpr float zoomedSpan = 0.999f;      // below this a view counts as zoomed
    constexpr float fullViewSpan = 0.9999f;   // at or above this a view snaps back to 0..1
    constexpr float smallestSpan = 2.0e-5f;

    // How far the playhead (its glow and its triangle) and the Transwave
    // handle (its diamond) reach either side of their line.
    constexpr float playheadHalfWidth = 5.0f;
    constexpr float handleHalfWidth = 7.0f;

    const juce::String tooltipText (
        "Waveform overview. Mouse-wheel down zooms in and wheel up zooms out around the cursor. "
        "Hold the mouse-wheel/middle button and drag to pan a zoomed view. Right-click resets the zoom. "
        "Drag visible loop markers to edit them. When zoomed so a marker is off-screen, left-click the "
        "left half to place Loop In at the cursor or the right half to place Loop Out.");

    using KelmTheme::themed;

    float finiteOr (float value, float fallback) { return std::isfinite (value) ? value : fallback; }

    // The extension as the path's bytes hold it: a name the plug-in cannot
    // use is taken too, so that the drop can say why it refuses it.
    bool isSampleFileName (const juce::String& path)
    {
        return NameBytes::hasExtension (NameBytes::bytesOf (path), "wav;wave;aif;aiff;flac");
    }
} // namespace

//==============================================================================
SampleWaveformPanel::SampleWaveformPanel (juce::AudioProcessorValueTreeState& parameterState, Host hostToUse)
    : onFileDropped (hostToUse.loadSample),
      publishTargetWindow (hostToUse.publishTargetWindow),
      state (parameterState),
      host (std::move (hostToUse))
{
    formatManager.registerBasicFormats();
    thumbnail.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTooltip (tooltipText);

    setRefreshRate (30);
}

SampleWaveformPanel::~SampleWaveformPanel()
{
    ticker.stop();
    thumbnail.removeChangeListener (this);

    // With no view showing, a mapped controller moves the region parameters
    // over their whole range again.
    if (publishTargetWindow)
        for (const auto* id : { &startId, &endId, &loopShiftId })
            publishTargetWindow (*id, 0.0f, 1.0f);
}

//==============================================================================
void SampleWaveformPanel::setFile (const juce::File& file)
{
    if (file != shownFile)
    {
        viewStart = 0.0f;
        viewEnd = 1.0f;
        setRefreshRate (30);
    }

    shownFile = file;

    // Only a regular file is scanned: a stored path naming a pipe or a device
    // would block or never end the scan.
    if (Kelmora::FileChecks::isRegularFile (file))
    {
        // The file's time is part of the identity, so a file rewritten under
        // the same name is read again instead of coming back from the cache.
        // The processor announces every document change, so the same file
        // arrives here often: a scan that already shows it is left alone.
        auto source = std::make_unique<juce::FileInputSource> (file, true);

        if (source->hashCode() != thumbnail.getHashCode())
            thumbnail.setSource (source.release());
    }
    else
    {
        thumbnail.clear();
    }

    repaint();
}

void SampleWaveformPanel::clearFile()
{
    shownFile = juce::File();
    viewStart = 0.0f;
    viewEnd = 1.0f;
    setRefreshRate (30);
    thumbnail.clear();
    repaint();
}

//==============================================================================
juce::Rectangle<float> SampleWaveformPanel::waveformBounds() const
{
    return { insetX, insetY,
             (float) juce::jmax (getWidth() - 24, 0),
             (float) juce::jmax (getHeight() - 30, 0) };
}

float SampleWaveformPanel::xToNormalisedPosition (float x) const
{
    const auto area = waveformBounds();

    if (area.getWidth() <= 0.0f)
        return viewStart;

    const float fraction = juce::jlimit (0.0f, 1.0f, (x - area.getX()) / area.getWidth());
    return juce::jlimit (0.0f, 1.0f, viewStart + (viewEnd - viewStart) * fraction);
}

float SampleWaveformPanel::normalisedPositionToX (float position) const
{
    const auto area = waveformBounds();
    return area.getX() + (position - viewStart) / juce::jmax (viewEnd - viewStart, 1.0e-6f) * area.getWidth();
}

bool SampleWaveformPanel::positionIsVisible (float position) const noexcept
{
    return viewStart <= position && position <= viewEnd;
}

SampleWaveformPanel::Region SampleWaveformPanel::loopPoints() const
{
    Region r;
    r.start = juce::jlimit (0.0f, 1.0f, getParameterValue (startId));

    const float end = getParameterValue (endId);
    r.end = end < r.start + minimumRegionWidth ? r.start + minimumRegionWidth : juce::jmin (end, 1.0f);

    const float shift = juce::jlimit (-r.start, juce::jmax (1.0f - r.end, 0.0f), getParameterValue (loopShiftId));

    const auto offsets = host.regionOffsets ? host.regionOffsets() : RegionOffsets {};
    const float startOffset = finiteOr (offsets.start, 0.0f);
    const float endOffset = finiteOr (offsets.end, 0.0f);

    r.drawnStart = juce::jlimit (0.0f, 0.999999f, r.start + shift + startOffset);
    r.drawnEnd = juce::jmax (r.end + shift + endOffset, r.drawnStart + minimumRegionWidth);
    r.drawnEnd = juce::jmin (r.drawnEnd, 1.0f);
    return r;
}

bool SampleWaveformPanel::transwaveActive() const
{
    return choiceAt<PlaybackMode> (juce::roundToInt (getParameterValue (modeId))) == PlaybackMode::transwave
        && getParameterValue (bypassId) < 0.5f;
}

juce::Range<float> SampleWaveformPanel::transwaveSpan (const Region& r) const
{
    if (getParameterValue (loopRegionId) >= 0.5f)
        return { r.drawnStart, r.drawnEnd };

    return { 0.0f, 1.0f };
}

float SampleWaveformPanel::transwaveHandlePosition (const Region& r) const
{
    const auto span = transwaveSpan (r);
    return span.getStart() + span.getLength() * juce::jlimit (0.0f, 1.0f, getParameterValue (transwavePositionId));
}

float SampleWaveformPanel::readPlayhead() const
{
    return host.playhead ? finiteOr (host.playhead(), -1.0f) : -1.0f;
}

float SampleWaveformPanel::getParameterValue (const juce::String& id) const
{
    if (auto* value = state.getRawParameterValue (id))
        return value->load();

    return 0.0f;
}

void SampleWaveformPanel::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = state.getParameter (id);

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const float normalised = parameter->convertTo0to1 (juce::jlimit (range.start, range.end, plainValue));

    // One gesture per write, so the host records each step of a drag; no undo
    // transaction of its own is opened.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

//==============================================================================
void SampleWaveformPanel::paint (juce::Graphics& g)
{
    const auto area = waveformBounds();

    // A panel too small to hold a waveform shows nothing (the thumbnail
    // divides its time span by the width it is given).
    if (area.toNearestInt().isEmpty())
        return;

    const float top = area.getY();
    const float height = area.getHeight();
    const float mid = area.getCentreY();

    // Background.
    background.draw (g, { area.getSmallestIntegerContainer(), area, 9.0f, area.getTopLeft(), area.getBottomRight() },
                     { themed (0xff090d20), themed (0xff121b38), juce::Colours::transparentBlack });
    g.setColour (themed (0xff3b6095).withMultipliedAlpha (0.7f));
    g.drawRoundedRectangle (area, 9.0f, 1.2f);

    // Waveform, or the invitation to drop a sample.
    const double length = thumbnail.getTotalLength();

    if (length > 0.0)
    {
        // The thumbnail draws one column of levels per pixel it is given. In
        // a scaled window it is given the screen's pixels, so the waveform
        // shows at the screen's resolution rather than in blocks of logical
        // pixels.
        const juce::Graphics::ScopedSaveState unscaled (g);
        const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        auto drawIn = area;

        if (deviceScale > 0.0f && deviceScale != 1.0f)
        {
            g.addTransform (juce::AffineTransform::scale (1.0f / deviceScale));
            drawIn = area * deviceScale;
        }

        g.setColour (themed (0xff52e6ff));
        if (const auto pixels = drawIn.toNearestInt(); ! pixels.isEmpty())
            thumbnail.drawChannels (g, pixels, viewStart * length, viewEnd * length, 0.88f);
    }
    else
    {
        g.setColour (themed (0xff8396b6));
        g.setFont (juce::Font (16.0f));
        // Kept clear of the markers at the area's edges; a narrow panel
        // squeezes the line rather than cutting it.
        g.drawFittedText ("DRAG A SAMPLE HERE (WAV, AIFF, FLAC)", area.toNearestInt().reduced (16, 0),
                          juce::Justification::centred, 1, 0.75f);
    }

    const auto region = loopPoints();

    // Shading outside the region, kept inside the rounded area.
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (area, 9.0f);
        g.reduceClipRegion (rounded);
        g.setColour (themed (0xff03040a).withMultipliedAlpha (0.7f));

        const float shadeUntil = juce::jmax (viewStart, region.drawnStart);
        if (shadeUntil > viewStart)
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (area.getX(), top,
                                                                    normalisedPositionToX (shadeUntil), area.getBottom()));

        const float shadeFrom = juce::jmin (viewEnd, region.drawnEnd);
        if (shadeFrom < viewEnd)
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (normalisedPositionToX (shadeFrom), top,
                                                                    area.getRight(), area.getBottom()));
    }

    // Markers: Loop In with its handle on the top edge, Loop Out on the bottom edge.
    auto drawMarker = [&] (float position, juce::uint32 colour, bool handleAtTop)
    {
        const float x = normalisedPositionToX (position);
        g.setColour (themed (colour));
        g.fillRect (x - 1.0f, top, 2.0f, height);
        g.fillRoundedRectangle (x - 5.0f, handleAtTop ? top : area.getBottom() - 17.0f, 10.0f, 17.0f, 3.0f);
    };

    if (positionIsVisible (region.drawnStart))
        drawMarker (region.drawnStart, 0xffff54dd, true);

    if (positionIsVisible (region.drawnEnd))
        drawMarker (region.drawnEnd, 0xff51e7ff, false);

    // Transwave scan handle.
    if (transwaveActive())
    {
        const float handle = transwaveHandlePosition (region);

        if (positionIsVisible (handle))
        {
            const float x = normalisedPositionToX (handle);
            g.setColour (themed (0xffffb84d));
            g.fillRect (x - 1.0f, top, 2.0f, height);

            juce::Path diamond;
            diamond.startNewSubPath (x, mid - 9.0f);
            diamond.lineTo (x + 7.0f, mid);
            diamond.lineTo (x, mid + 9.0f);
            diamond.lineTo (x - 7.0f, mid);
            diamond.closeSubPath();
            g.fillPath (diamond);
        }
    }

    // Playhead.
    const float playhead = readPlayhead();

    if (playhead >= 0.0f && length > 0.0 && positionIsVisible (playhead))
    {
        const float x = normalisedPositionToX (juce::jmin (playhead, 1.0f));
        g.setColour (themed (0xffffd36a).withMultipliedAlpha (0.2f));
        g.fillRect (x - 3.0f, top, 6.0f, height);

        const auto colour = themed (0xffffe49b);
        g.setColour (colour);
        g.fillRect (x - 0.8f, top, 1.6f, height);

        juce::Path triangle;
        triangle.addTriangle (x - 5.0f, insetY + 1.0f, x + 5.0f, insetY + 1.0f, x, insetY + 9.0f);
        g.fillPath (triangle);
    }

    // A file is being dragged over the panel.
    if (dropHover)
    {
        g.setColour (themed (0xff59e8ff).withMultipliedAlpha (0.18f));
        g.fillRoundedRectangle (area, 9.0f);

        const juce::Rectangle<float> inner (area.getX() + 2.0f, area.getY() + 2.0f,
                                            juce::jmax (area.getWidth() - 4.0f, 0.0f),
                                            juce::jmax (area.getHeight() - 4.0f, 0.0f));
        g.setColour (themed (0xff9af3ff));
        g.drawRoundedRectangle (inner, 8.0f, 2.0f);
    }
}

void SampleWaveformPanel::resized() {}

//==============================================================================
void SampleWaveformPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto area = waveformBounds();
    const auto position = e.position;
    const auto region = loopPoints();

    // A press on a visible marker takes hold of it where it is.
    if (e.mods.isLeftButtonDown()
        && position.y >= area.getY() - 3.0f && position.y <= area.getBottom() + 3.0f)
    {
        if (positionIsVisible (region.drawnStart)
            && std::abs (position.x - normalisedPositionToX (region.drawnStart)) <= grabDistance)
        {
            dragTarget = DragTarget::loopIn;
            return;
        }

        if (positionIsVisible (region.drawnEnd)
            && std::abs (position.x - normalisedPositionToX (region.drawnEnd)) <= grabDistance)
        {
            dragTarget = DragTarget::loopOut;
            return;
        }
    }

    const bool insideArea = position.x >= area.getX() && position.x < area.getRight()
                         && position.y >= area.getY() && position.y < area.getBottom();

    if (! insideArea)
        return;

    if (e.mods.isRightButtonDown())
    {
        resetZoom();
        return;
    }

    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        panStartViewStart = viewStart;
        panStartViewEnd = viewEnd;
        dragTarget = DragTarget::none;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;

    if (transwaveActive())
    {
        dragTarget = DragTarget::transwaveHandle;
        updateMarkerFromMouse (position.x);
        return;
    }

    // Pick the marker this click moves.
    const bool zoomed = viewEnd - viewStart < zoomedSpan;
    const bool leftHalf = position.x < area.getCentreX();
    const bool inVisible = positionIsVisible (region.drawnStart);
    const bool outVisible = positionIsVisible (region.drawnEnd);

    if (zoomed && ! inVisible && leftHalf)
        dragTarget = DragTarget::loopIn;
    else if (zoomed && ! outVisible && ! leftHalf)
        dragTarget = DragTarget::loopOut;
    else if (inVisible && outVisible)
        dragTarget = std::abs (position.x - normalisedPositionToX (region.drawnStart))
                             <= std::abs (position.x - normalisedPositionToX (region.drawnEnd))
                         ? DragTarget::loopIn
                         : DragTarget::loopOut;
    else if (inVisible)
        dragTarget = DragTarget::loopIn;
    else if (outVisible)
        dragTarget = DragTarget::loopOut;
    else
        dragTarget = leftHalf ? DragTarget::loopIn : DragTarget::loopOut;

    updateMarkerFromMouse (position.x);
}

void SampleWaveformPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        const float width = waveformBounds().getWidth();
        const float span = panStartViewEnd - panStartViewStart;

        if (width <= 0.0f || span >= fullViewSpan)
            return;

        const float start = panStartViewStart - ((float) e.getDistanceFromDragStartX() / width) * span;
        viewStart = juce::jlimit (0.0f, 1.0f - span, start);
        viewEnd = viewStart + span;
        repaint();
        return;
    }

    updateMarkerFromMouse (e.position.x);
}

void SampleWaveformPanel::mouseUp (const juce::MouseEvent&)
{
    dragTarget = DragTarget::none;

    if (panning)
    {
        panning = false;
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    }
}

void SampleWaveformPanel::updateMarkerFromMouse (float x)
{
    if (dragTarget == DragTarget::none)
        return;

    const float position = xToNormalisedPosition (x);
    const auto r = loopPoints();

    switch (dragTarget)
    {
        case DragTarget::loopIn:
        {
            // Keep the drawn marker under the cursor, whatever shift and
            // modulation add to the parameter.
            const float start = juce::jlimit (0.0f, r.end - minimumRegionWidth, position - (r.drawnStart - r.start));
            setParameterValue (startId, start);
            break;
        }

        case DragTarget::loopOut:
        {
            const float end = juce::jmin (juce::jmax (position - (r.drawnEnd - r.end), r.start + minimumRegionWidth), 1.0f);
            setParameterValue (endId, end);
            break;
        }

        case DragTarget::transwaveHandle:
        {
            const auto span = transwaveSpan (r);
            const float scan = juce::jlimit (0.0f, 1.0f, (position - span.getStart()) / juce::jmax (span.getLength(), 1.0e-9f));
            setParameterValue (transwavePositionId, scan);
            break;
        }

        case DragTarget::none:
            break;
    }

    repaint();
}

void SampleWaveformPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (thumbnail.getTotalLength() <= 0.0 || std::abs (wheel.deltaY) < 1.0e-5f)
        return;

    const float anchor = waveformBounds().getWidth() <= 0.0f ? viewStart : xToNormalisedPosition (e.position.x);
    const float oldSpan = viewEnd - viewStart;
    const float newSpan = juce::jlimit (smallestSpan, 1.0f, oldSpan * (wheel.deltaY < 0.0f ? 0.75f : 4.0f / 3.0f));

    if (newSpan >= fullViewSpan)
    {
        viewStart = 0.0f;
        viewEnd = 1.0f;
        setRefreshRate (30);
    }
    else
    {
        const float start = oldSpan > 0.0f ? anchor - (anchor - viewStart) / oldSpan * newSpan
                                            : anchor - 0.5f * newSpan;
        viewStart = juce::jlimit (0.0f, 1.0f - newSpan, start);
        viewEnd = viewStart + newSpan;
        updateTimerRateForZoom();
    }

    repaint();
}

void SampleWaveformPanel::resetZoom()
{
    viewStart = 0.0f;
    viewEnd = 1.0f;
    setRefreshRate (30);
    repaint();
}

void SampleWaveformPanel::setRefreshRate (int hz)
{
    if (hz != refreshRateHz || ! ticker.isRunning())
    {
        refreshRateHz = hz;
        ticker.start (hz, [this] { poll(); });
    }
}

void SampleWaveformPanel::updateTimerRateForZoom()
{
    const float span = viewEnd - viewStart;
    setRefreshRate (span <= 0.03f ? 90 : span <= 0.1f ? 60 : 30);
}

//==============================================================================
void SampleWaveformPanel::poll()
{
    // Under an open overlay nothing is drawn, but mapped controllers keep
    // following the view.
    publishViewToMidi();

    if (OverlayGate::isCovered (*this))
        return;

    const auto region = loopPoints();

    // A moved region changes the shading over the whole area; the handle and
    // the playhead only need the strips they leave and enter.
    if (region.drawnStart != lastDrawnStart || region.drawnEnd != lastDrawnEnd)
    {
        lastDrawnStart = region.drawnStart;
        lastDrawnEnd = region.drawnEnd;
        repaint();
    }

    const float handle = transwaveActive() ? transwaveHandlePosition (region) : -1.0f;
    if (handle != lastDrawnHandle)
    {
        repaintStripAt (lastDrawnHandle, handleHalfWidth);
        repaintStripAt (handle, handleHalfWidth);
        lastDrawnHandle = handle;
    }

    const float playhead = readPlayhead();
    const float halfPixel = juce::jmax ((viewEnd - viewStart) / juce::jmax (waveformBounds().getWidth(), 1.0f) * 0.5f, 1.0e-6f);
    const bool playingChanged = (playhead >= 0.0f) != (lastPlayhead >= 0.0f);

    if (playingChanged || std::abs (playhead - lastPlayhead) > halfPixel)
    {
        repaintStripAt (lastPlayhead, playheadHalfWidth);
        repaintStripAt (playhead, playheadHalfWidth);
        lastPlayhead = playhead;
    }
}

void SampleWaveformPanel::repaintStripAt (float position, float halfWidth)
{
    if (position < 0.0f || ! positionIsVisible (position))
        return;

    const auto area = waveformBounds();
    const float x = normalisedPositionToX (juce::jmin (position, 1.0f));
    // A pixel more on every side for the edges' antialiasing.
    repaint (juce::Rectangle<float>::leftTopRightBottom (x - halfWidth - 1.0f, area.getY() - 1.0f,
                                                          x + halfWidth + 1.0f, area.getBottom() + 1.0f)
                 .getSmallestIntegerContainer());
}

void SampleWaveformPanel::publishViewToMidi()
{
    if (! publishTargetWindow || (publishedOnce && viewStart == lastPublishedStart && viewEnd == lastPublishedEnd))
        return;

    publishedOnce = true;
    lastPublishedStart = viewStart;
    lastPublishedEnd = viewEnd;

    for (const auto* id : { &startId, &endId })
    {
        if (auto* parameter = state.getParameter (*id))
        {
            const auto& range = parameter->getNormalisableRange();
            publishTargetWindow (*id,
                                 parameter->convertTo0to1 (juce::jlimit (range.start, range.end, viewStart)),
                                 parameter->convertTo0to1 (juce::jlimit (range.start, range.end, viewEnd)));
        }
    }

    // The shift moves the region by up to its own length either way: a view of
    // a given width shows half that share of the shift's range. The full view
    // leaves the shift its full range, so a mapped controller moves it the same
    // with an editor open as without.
    const float span = juce::jlimit (0.0f, 1.0f, viewEnd - viewStart);

    if (span >= fullViewSpan)
    {
        publishTargetWindow (loopShiftId, 0.0f, 1.0f);
    }
    else
    {
        const float q = span * 0.25f;
        publishTargetWindow (loopShiftId, 0.5f - q, 0.5f + q);
    }
}

//==============================================================================
void SampleWaveformPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

bool SampleWaveformPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && isSampleFileName (files[0]);
}

void SampleWaveformPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void SampleWaveformPanel::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void SampleWaveformPanel::filesDropped (const juce::StringArray& files, int, int)
{
    dropHover = false;

    if (! files.isEmpty() && onFileDropped)
        onFileDropped (NameBytes::named (files[0]));

    repaint();
}

} // namespace Kelmora
