// What the waveform panel shows: dropped and shown files, the playhead, every
// colour through the theme at every scale, the region as the engine moves it,
// the panel without a processor, and mouse input through a real window on
// the display, as the window system delivers it.

#include "SampleWaveformPanelTestRig.h"
#include "support/TickWitness.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using namespace SampleWaveformPanelTest;

//==============================================================================
TEST (SampleWaveformPanel, FileDragsAreJudgedByTheFirstFileExtension)
{
    // The extension is judged without regard to case and after the last dot only: "a.wav.txt"
    // counts as txt and is refused, and a bare "wav" has no extension. In mixed lists the order
    // decides, so wav then txt is accepted and txt then wav is refused. An empty list is refused
    // as well.
    PanelRig rig;
    auto& panel = *rig.panel;

    struct Case { juce::StringArray files; bool accepted; };
    const Case cases[] = {
        { { "/s/a.wav" }, true },     { { "/s/a.WAV" }, true },    { { "/s/a.Wave" }, true },
        { { "/s/a.aif" }, true },     { { "/s/a.AIFF" }, true },   { { "/s/a.FlAc" }, true },
        { { "/s/a.wav", "/s/b.txt" }, true },
        { { "/s/a.mp3" }, false },    { { "/s/a.ogg" }, false },   { { "/s/wav" }, false },
        { { "/s/a.wav.txt" }, false }, { { "/s/a.txt", "/s/b.wav" }, false }, { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel.isInterestedInFileDrag (c.files), c.accepted) << c.files.joinIntoString (", ");
}

TEST (SampleWaveformPanel, DroppedWavLoadsThroughTheProcessorFirstFileOnly)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    // The panel takes ownership of the counter in setCachedComponentImage, so the raw pointer is
    // valid only while the panel keeps this image and must not be deleted here.
    RepaintCounter* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);

    const auto first = rig.folder.getChildFile ("First Take.wav");
    const auto second = rig.folder.getChildFile ("second.wav");
    // 22050 samples at 44100 Hz last 0.5 s, the length the thumbnail is checked against once the
    // drop has loaded.
    ASSERT_TRUE (writeAudioFile (first, burstSample (22050, 44100.0), 44100.0, 16).wasOk());
    ASSERT_TRUE (writeAudioFile (second, makeSine (1, 44100, 44100.0, 440.0, 0.5f), 44100.0, 16).wasOk());

    // The host's hook: load asynchronously with an empty asset reference.
    std::vector<juce::File> handed;
    // The init-capture copies the panel's present callback before the assignment replaces it, so
    // the wrapper records the file and still starts the real load.
    panel.onFileDropped = [&, load = panel.onFileDropped] (const Kelmora::NameBytes::Named& named)
    {
        handed.push_back (named.file);
        load (named);
    };

    const juce::StringArray files { first.getFullPathName(), second.getFullPathName() };
    ASSERT_TRUE (panel.isInterestedInFileDrag (files));

    // The image without a drag is the baseline. The hover is read at one pixel, 2 px inside the
    // area's left edge at mid height (14, 73), where the outline brightens it.
    auto empty = rig.render();
    keepForInspection (empty, "waveform-empty");
    panel.fileDragEnter (files, 300, 60);
    auto hover = rig.render();
    keepForInspection (hover, "waveform-drop-hover");
    EXPECT_GT (brightness (hover, areaLeft + 2.0f, areaMid), brightness (empty, areaLeft + 2.0f, areaMid) + 0.2f)
        << "the hover outline shows";
    panel.fileDragExit (files);
    // Exact equality with the baseline pixel shows that leaving removes the outline completely.
    EXPECT_EQ (rig.render().getPixelAt ((int) areaLeft + 2, (int) areaMid), empty.getPixelAt ((int) areaLeft + 2, (int) areaMid));

    // The drag enters again and no fileDragExit follows, so filesDropped itself has to end the
    // hover and ask for a repaint.
    panel.fileDragEnter (files, 300, 60);
    const int before = repaints->requests;
    panel.filesDropped (files, 300, 60);
    EXPECT_GT (repaints->requests, before);
    EXPECT_EQ (rig.render().getPixelAt ((int) areaLeft + 2, (int) areaMid), empty.getPixelAt ((int) areaLeft + 2, (int) areaMid))
        << "the hover ends with the drop";

    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0], first);
    // The load is asynchronous and nothing has called setFile yet, so the drop alone must leave
    // the panel's file unset.
    EXPECT_EQ (panel.getFile(), juce::File()) << "the panel waits for the loaded file";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.processor.getDocument().sample().isLoading(); }, 60000));
    EXPECT_EQ (rig.processor.getDocument().sample().getLoadedFile(), first);

    // The editor points the panel at the loaded file; its waveform shows.
    panel.setFile (rig.processor.getDocument().sample().getLoadedFile());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 60000));
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 0.5, 1e-6);
    const auto loaded = rig.render();
    keepForInspection (loaded, "waveform-loaded");
    // The centre row is searched because the waveform's ink crosses it wherever the sample is
    // drawn. The tolerance of 60 lets blended edge pixels count.
    EXPECT_FALSE (columnsOf (loaded, (int) areaMid, juce::Colour (0xff52e6ff), 60).empty()) << "the waveform is drawn";

    // Without a callback a drop does nothing.
    panel.onFileDropped = nullptr;
    // The second file differs from the one already loaded, so a load started by mistake would show
    // in the loading flag or in the loaded file.
    panel.filesDropped ({ second.getFullPathName() }, 10, 10);
    // Running the queued messages first gives a wrongly posted load the chance to start. Checking
    // straight after the drop could pass too early.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (rig.processor.getDocument().sample().isLoading()) << "no load was started";
    EXPECT_EQ (rig.processor.getDocument().sample().getLoadedFile(), first);
}

TEST (SampleWaveformPanel, ShowsFilesAndResetsTheZoomForANewOne)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);
    const auto file = rig.showSample ("take.wav", 1.0);
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 1.0, 1e-6);

    // The same file again (every change of the processor's documents sends
    // it) keeps the zoom.
    mouse.wheel (412.0f, areaMid, -1.0f);
    // The wheel event above, at x 412 (12 + 800 / 2, the area's centre), cut the view's span from
    // 1 to 0.75. A setFile that reset the view would bring back 1.
    panel.setFile (file);
    EXPECT_FLOAT_EQ (panel.getViewEnd() - panel.getViewStart(), 0.75f);

    // The file rewritten under the same name (a new take) shows its new length.
    ASSERT_TRUE (writeAudioFile (file, burstSample (22050, 44100.0), 44100.0, 16).wasOk());
    // The rewrite can follow the first write so closely that both get the same timestamp. Moving
    // the time 5 s ahead makes the new take distinguishable by its modification time.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5.0));
    panel.setFile (file);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 60000));
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 0.5, 1e-6);

    // Another file resets the zoom; a missing one empties the waveform; clearing forgets the file.
    mouse.wheel (412.0f, areaMid, -1.0f);
    // The view is zoomed before each change of file in this block, since a reset could not be seen
    // on a view that already spans 1.
    rig.showSample ("other.wav", 0.25);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
    mouse.wheel (412.0f, areaMid, -1.0f);
    panel.setFile (rig.folder.getChildFile ("gone.wav"));
    // A missing file counts as a change of file too: the old thumbnail must not linger and the
    // zoom is given up.
    EXPECT_EQ (panel.getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
    // A real sample is shown and zoomed again so that clearFile has a file, a length and a view to
    // reset.
    rig.showSample ("other.wav", 0.25);
    mouse.wheel (412.0f, areaMid, -1.0f);
    panel.clearFile();
    EXPECT_EQ (panel.getFile(), juce::File());
    EXPECT_EQ (panel.getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
}

//==============================================================================
TEST (SampleWaveformPanel, PlayheadFollowsTheEngineWhileANotePlays)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    auto& processor = rig.processor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useDirectEngine (processor);

    const auto file = rig.folder.getChildFile ("played.wav");
    ASSERT_TRUE (writeAudioFile (file, burstSample ((int) (2.0 * rate), rate), rate, 16).wasOk());
    // The engine and the panel read the file separately: this call gives the processor its sample,
    // and setFile below fills the panel's thumbnail. The playhead needs the first, the drawing the
    // second.
    ASSERT_TRUE (loadSampleAndWait (processor, file));
    panel.setFile (processor.getDocument().sample().getLoadedFile());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 60000));

    juce::AudioBuffer<float> buffer (2, block);
    // The MIDI goes into the first block only. Later blocks get an empty buffer, so a note-on is
    // not repeated however many blocks are played.
    auto play = [&] (int blocks, juce::MidiBuffer first = {})
    {
        for (int i = 0; i < blocks; ++i)
        {
            auto midi = i == 0 ? first : juce::MidiBuffer();
            processor.processBlock (buffer, midi);
        }
    };
    // 0.05 s at 44100 Hz is 2205 samples, which the cast turns into 4 whole blocks of 512.
    play ((int) (0.05 * rate / block)); // the engine router's fade to Direct

    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    // The panel polls at 30 Hz: a witness at that rate counts its ticks.
    TickWitness panelTicks (30);
    // One tick passes before the baseline is taken, so repaints still owed from the setup are not
    // counted as idle ones.
    ASSERT_TRUE (panelTicks.waitForCalls (1));
    // The engine reports -1 while no note sounds, which keeps silence apart from a playhead at
    // position 0.
    EXPECT_EQ (processor.getLayerEngine().getSamplePlayheadPosition(), -1.0f);
    const int idle = repaints->requests;
    ASSERT_TRUE (panelTicks.waitForCalls (4));
    EXPECT_EQ (repaints->requests, idle) << "nothing moves, nothing is repainted";
    EXPECT_FALSE (playheadX (rig.render(), playheadRow)) << "no playhead while silent";

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    std::vector<float> drawnAt;

    // The sample has 88200 samples. The first step plays 40 blocks, 20480 samples or about 0.23 of
    // it, and the two others play 30 blocks each, so the note is still sounding at the last check.
    for (int step = 0; step < 3; ++step)
    {
        play (step == 0 ? 40 : 30, step == 0 ? noteOn : juce::MidiBuffer());
        // The count is taken after the blocks and before the message loop runs, so the wait below
        // ends only on a repaint made in response to this step.
        const int requests = repaints->requests;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > requests; }, 60000)) << "the timer repaints the moved playhead";

        // Only processBlock moves the playhead and none runs during the wait, so this is still the
        // position the panel has to draw.
        const float playhead = processor.getLayerEngine().getSamplePlayheadPosition();
        ASSERT_GT (playhead, 0.0f);

        // Only the strips the playhead left and entered are repainted, the
        // new one around its line.
        const std::vector<juce::Rectangle<int>> repainted (repaints->areas.begin() + requests, repaints->areas.end());
        bool aroundTheLine = false;
        for (const auto& area : repainted)
        {
            EXPECT_LE (area.getWidth(), 14) << area.toString();
            aroundTheLine = aroundTheLine || (area.getX() < (int) rig.xOf (playhead) && area.getRight() > (int) rig.xOf (playhead));
        }
        EXPECT_TRUE (aroundTheLine);

        const auto image = rig.render();
        keepForInspection (image, "waveform-playhead-" + juce::String (step));
        const auto x = playheadX (image, playheadRow);
        ASSERT_TRUE (x) << "step " << step;
        // playheadX gives the centre of the yellow pixels weighted by their strength, so a line
        // blended over two columns is still found to within a pixel.
        EXPECT_NEAR (*x, rig.xOf (playhead), 1.0f);
        drawnAt.push_back (*x);
    }

    EXPECT_GT (drawnAt[1], drawnAt[0] + 100.0f) << "30 blocks are about 0.17 of the sample, 140 px";
    EXPECT_GT (drawnAt[2], drawnAt[1] + 100.0f);

    processor.releaseResources();
}

//==============================================================================
TEST (SampleWaveformPanel, PaintsEveryColourThroughTheTheme)
{
    PanelRig rig;
    rig.showSample();
    // The region's edges fall on x 212 (12 + 0.25 * 800) and x 612, far enough apart for their
    // lines and handles to be probed separately.
    rig.set (ParamIDs::layer1::sample::start, 0.25f);
    rig.set (ParamIDs::layer1::sample::end, 0.75f);

    const auto plain = rig.render();
    keepForInspection (plain, "waveform-region");
    keepForInspection (rig.panel->createComponentSnapshot (rig.panel->getLocalBounds(), true, 2.0f), "waveform-region-scale2");
    const auto in = columnsOf (plain, lineRow, loopInColour);
    // The Loop Out colour and the waveform's ink differ by at most one step per channel, so
    // columns of the waveform can match as well. That is why the last run is taken and the number
    // of runs is not checked, unlike for Loop In.
    const auto out = columnsOf (plain, lineRow, loopOutColour, 30);
    ASSERT_EQ (in.size(), 1u);
    EXPECT_NEAR (in[0], rig.xOf (0.25f), 1.0f);
    ASSERT_FALSE (out.empty());
    EXPECT_NEAR (out.back(), rig.xOf (0.75f), 1.0f);

    // The handles: Loop In's on the top edge, Loop Out's on the bottom edge.
    EXPECT_EQ (plain.getPixelAt ((int) rig.xOf (0.25f) + 3, (int) areaTop + 8), loopInColour);
    EXPECT_NE (plain.getPixelAt ((int) rig.xOf (0.25f) + 3, (int) (areaTop + areaHeight) - 8), loopInColour);
    EXPECT_EQ (plain.getPixelAt ((int) rig.xOf (0.75f) + 3, (int) (areaTop + areaHeight) - 8), loopOutColour);

    // Turning the magenta and background families turns the Loop In marker
    // and the background; amber (the Transwave handle) never turns.
    auto& theme = rig.processor.getTheme();
    theme.setHue (2, KelmTheme::defaultHue (2) - 90.0f);
    theme.setHue (4, KelmTheme::defaultHue (4) + 120.0f);
    // The Transwave handle is needed as the amber reference, so the mode is switched and its
    // position set to 0.5, x 412, clear of both loop markers.
    rig.set (ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave));
    rig.set (ParamIDs::layer1::transwave::position, 0.5f);
    const auto turned = rig.render();
    keepForInspection (turned, "waveform-themed");
    // The hues go back to their defaults as soon as the image is taken; the checks below only read
    // pixels.
    theme.setHue (2, KelmTheme::defaultHue (2));
    theme.setHue (4, KelmTheme::defaultHue (4));

    EXPECT_TRUE (columnsOf (turned, lineRow, loopInColour).empty());
    const auto marker = turned.getPixelAt ((int) in[0], lineRow);
    // getHue runs from 0 to 1, so both sides are scaled to degrees. The Loop In colour lies at
    // about 312, and 312 - 90 + 360 = 582 wraps to 222. Adding 360 keeps fmod's argument positive
    // for a base hue below 90.
    EXPECT_NEAR (marker.getHue() * 360.0f, std::fmod (loopInColour.getHue() * 360.0f - 90.0f + 360.0f, 360.0f), 3.0f);
    const auto background = turned.getPixelAt ((int) areaLeft + 20, (int) areaTop + 4);
    // A turn of 120 degrees is a third of the hue circle. The plain difference is then about 0.33,
    // or 0.67 if the hue wrapped past 1, and both exceed 0.2.
    EXPECT_GT (std::abs (background.getHue() - plain.getPixelAt ((int) areaLeft + 20, (int) areaTop + 4).getHue()), 0.2f);
    EXPECT_EQ (columnsOf (turned, lineRow, transwaveColour).size(), 1u) << "amber stays amber";
}

// A scaled window draws the waveform at its own resolution: one column of
// levels per pixel on the screen, not blocks of the logical pixels.
TEST (SampleWaveformPanel, ScaledWindowsDrawTheWaveformAtTheirOwnResolution)
{
    PanelRig rig;
    rig.showSample();
    const juce::Colour ink (0xff52e6ff);

    // Scale 1 has no neighbouring columns within a logical pixel, so it checks only that the
    // waveform is drawn.
    for (const int scale : { 1, 2, 3 })
    {
        SCOPED_TRACE (scale);
        const auto image = rig.panel->createComponentSnapshot (rig.panel->getLocalBounds(), true, (float) scale);
        keepForInspection (image, "waveform-resolution-x" + juce::String (scale));

        // Which rows of each screen column hold the waveform's ink.
        const int left = (int) areaLeft * scale + 8, right = (int) (areaLeft + areaWidth) * scale - 8;
        const int top = (int) areaTop * scale, bottom = (int) (areaTop + areaHeight) * scale;
        auto inkOf = [&] (int x)
        {
            std::vector<bool> rows;
            for (int y = top; y < bottom; ++y)
                rows.push_back (channelsWithin (image.getPixelAt (x, y), ink, 60));
            return rows;
        };

        // Neighbouring screen columns inside one logical pixel: drawn as a
        // block they would always hold the same ink.
        int pairs = 0, differing = 0, inked = 0;
        // The start is rounded down to the first screen column of a logical pixel. At scale 3,
        // left is 44 and the loop starts at 42; starting at 44 would compare columns of two
        // different logical pixels.
        for (int x = left - left % scale; x + scale <= right; x += scale)
        {
            const auto first = inkOf (x);
            inked += std::count (first.begin(), first.end(), true) > 0 ? 1 : 0;

            // Each further column of the logical pixel is compared with its first, which makes
            // scale - 1 pairs: one at scale 2, two at scale 3.
            for (int k = 1; k < scale; ++k, ++pairs)
                differing += inkOf (x + k) != first ? 1 : 0;
        }

        // Ink is counted once per logical pixel. At scale 2, left is 32 and right 1616, giving 792
        // logical pixels, of which more than 712 must hold ink.
        EXPECT_GT (inked, (right - left) / scale * 9 / 10) << "the waveform is drawn across the area";

        if (scale > 1)
            EXPECT_GT (differing, pairs / 2) << differing << " of " << pairs;
    }
}

TEST (SampleWaveformPanel, PlaceholderTextFitsTheArea)
{
    const juce::Colour textColour (0xff8396b6);

    for (const int width : { panelWidth, 300 })
    {
        SCOPED_TRACE (width);
        // A new rig for each width has no file set, which is the state in which the placeholder
        // text appears.
        PanelRig rig;
        rig.panel->setSize (width, panelHeight);
        const auto image = rig.render();
        keepForInspection (image, "waveform-placeholder-" + juce::String (width));

        // The text's pixels sit on one line, centred in the area, clear of its edges.
        const auto inside = rig.panel->waveformBounds().toNearestInt().reduced (3);
        // The extremes start inverted so that the first matching pixel sets all four. A right of
        // -1 after the scan means no text was found, which is asserted before the bounds are used.
        int left = image.getWidth(), right = -1, topRow = image.getHeight(), bottomRow = -1;
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                if (channelsWithin (image.getPixelAt (x, y), textColour, 24))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    topRow = std::min (topRow, y);
                    bottomRow = std::max (bottomRow, y);
                }

        ASSERT_GE (right, 0) << "text drawn";
        EXPECT_GT (left, inside.getX() + 4) << "not cut at the left";
        EXPECT_LT (right, inside.getRight() - 4) << "not cut at the right";
        // The area's side margins are equal, so its centre is also the panel's: 412 at width 824
        // and 150 at width 300. The height does not change, so areaMid holds for both widths.
        EXPECT_NEAR ((left + right) * 0.5f, width * 0.5f, 3.0f);
        EXPECT_NEAR ((topRow + bottomRow) * 0.5f, areaMid, 4.0f);
        EXPECT_LT (bottomRow - topRow, 24) << "one line";
    }
}

// A panel too narrow or too low for a waveform area (the area keeps 24
// pixels of the width and 30 of the height for its margins) draws nothing,
// with a sample shown, at the screen's scale and at twice it; the waveform
// is never asked to fill an empty rectangle.
TEST (SampleWaveformPanel, APanelWithoutRoomForTheWaveformDrawsNothing)
{
    PanelRig rig;
    rig.showSample();

    struct Case { int width, height; };
    // The cases sit on the limit, where the area's width or height is exactly 0, and below it,
    // where subtracting the margins gives a negative size such as 10 - 24 = -14. The last case has
    // no room in either direction.
    for (const auto c : { Case { 24, panelHeight }, Case { 10, panelHeight }, Case { panelWidth, 30 }, Case { panelWidth, 12 },
                          Case { 24, 30 } })
    {
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " + juce::String (scale));
            rig.panel->setSize (c.width, c.height);
            ASSERT_TRUE (rig.panel->waveformBounds().isEmpty());

            // The image starts fully transparent, so even a single filled background pixel would
            // show up in the alpha count.
            juce::Image image (juce::Image::ARGB, juce::roundToInt (c.width * scale), juce::roundToInt (c.height * scale), true);
            {
                // The Graphics object has its own scope so that it is finished with the image
                // before the pixels are read.
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                rig.panel->paint (g);
            }

            int drawn = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            EXPECT_EQ (drawn, 0);
        }
    }

    // With room again, it draws.
    rig.panel->setSize (panelWidth, panelHeight);
    // The sample was never set again, so this also shows that the small sizes did not cost the
    // panel its waveform.
    const auto image = rig.render();
    EXPECT_FALSE (columnsOf (image, (int) areaMid, juce::Colour (0xff52e6ff), 60).empty()) << "the waveform";
}

TEST (SampleWaveformPanel, RegionFollowsTheEngineModulation)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    auto& processor = rig.processor;
    PanelMouse mouse (panel);

    constexpr double rate = 44100.0;
    constexpr int block = 512;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useDirectEngine (processor);
    // showSample returns the file it has put in the panel, and the same file is loaded into the
    // engine, so both work on one sample.
    ASSERT_TRUE (loadSampleAndWait (processor, rig.showSample()));

    // The mod wheel moves Loop In.
    rig.set (ParamIDs::layer1::sample::start, 0.2f);
    rig.set (ParamIDs::layer1::sample::end, 0.8f);
    rig.set (ParamIDs::modSlotEnabled[0], 1.0f);
    rig.set (ParamIDs::modSlotSource[0], (float) Kelmora::ModulationSource::modWheel);
    rig.set (ParamIDs::modSlotDestination[0], (float) Kelmora::ModulationDestination::loopStart);
    rig.set (ParamIDs::modSlotAmount[0], 0.5f);

    juce::AudioBuffer<float> buffer (2, block);
    // The controller is sent once, at full value, and the blocks after it let the engine process
    // the route. Twenty blocks are 10240 samples, about 0.23 s.
    for (int i = 0; i < 20; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
        processor.processBlock (buffer, midi);
    }

    // The offset is read from the engine and not worked out here, so the test does not depend on
    // how the amount is scaled. More than 0.01 means the marker moves over 8 px, and the second
    // check keeps it left of Loop Out.
    const float offset = processor.getLayerEngine().getRegionModulationOffsets().start;
    ASSERT_GT (offset, 0.01f) << "the route moves the region";
    ASSERT_LT (0.2f + offset, 0.8f);

    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > 0; }, 60000)) << "the timer sees the moved region";

    const auto image = rig.render();
    keepForInspection (image, "waveform-modulated-region");
    const auto ins = columnsOf (image, lineRow, loopInColour);
    ASSERT_EQ (ins.size(), 1u);
    EXPECT_NEAR (ins[0], rig.xOf (0.2f + offset), 1.5f);

    // Dragging the drawn marker writes the start that puts it under the cursor.
    mouse.press (ins[0], areaMid);
    mouse.drag (rig.xOf (0.5f), areaMid);
    mouse.release (rig.xOf (0.5f), areaMid);
    // The parameter holds the start without modulation, so the offset has to be taken off: with an
    // offset of 0.1, dropping the marker at 0.5 writes 0.4. No block runs during the drag, so the
    // offset stays constant.
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.5f - offset, 1e-5f);

    processor.releaseResources();
}

TEST (SampleWaveformPanel, BuiltWithoutAProcessor)
{
    // A parameter state and a Host of plain functions are all the panel needs.
    ParameterTestProcessor parameters;
    // These locals are captured by reference and declared before the panel, so they outlive it.
    // This matters because the panel still publishes to the host while it is destroyed, even when
    // a failed assertion ends the test early.
    Kelmora::SampleWaveformPanel::RegionOffsets offsets;
    std::vector<juce::File> loaded;
    std::map<juce::String, Window> windows;

    Kelmora::SampleWaveformPanel::Host host;
    host.loadSample = [&] (const Kelmora::NameBytes::Named& named) { loaded.push_back (named.file); };
    host.playhead = [] { return -1.0f; };
    host.regionOffsets = [&] { return offsets; };
    host.publishTargetWindow = [&] (const juce::String& id, float lo, float hi) { windows[id] = { lo, hi }; };

    juce::Component window;
    window.setSize (panelWidth + 40, panelHeight + 40);
    auto panel = std::make_unique<Kelmora::SampleWaveformPanel> (parameters.parameters, host);
    window.addAndMakeVisible (*panel);
    panel->setBounds (20, 20, panelWidth, panelHeight);

    auto* start = parameters.parameters.getParameter (ParamIDs::layer1::sample::start);
    start->setValueNotifyingHost (start->convertTo0to1 (0.2f));
    // The host function reads this variable on each call, so the change reaches the panel without
    // any notification.
    offsets.start = 0.1f;

    ASSERT_TRUE (runMessageLoopUntil ([&] { return windows.size() == 3; }, 60000)) << "the view reaches the host";
    // A window that was never published would be created here with lo and hi at -1, so a wrong id
    // fails the check and is not taken for a full range.
    EXPECT_EQ (windows[ParamIDs::layer1::sample::loopShift].lo, 0.0f);
    EXPECT_EQ (windows[ParamIDs::layer1::sample::loopShift].hi, 1.0f);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto ins = columnsOf (image, lineRow, loopInColour);
    ASSERT_EQ (ins.size(), 1u);
    // 0.3 is the parameter's 0.2 plus the host's offset of 0.1.
    EXPECT_NEAR (ins[0], panel->normalisedPositionToX (0.3f), 1.5f) << "Loop In drawn where the host's engine moved it";

    // The paths need not exist: the host function only records what it is handed, and the panel
    // passes on the first file without opening it.
    panel->filesDropped ({ "/samples/take.wav", "/samples/other.wav" }, 10, 10);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0], juce::File ("/samples/take.wav"));

    // The map is emptied first, so the three entries counted below can only come from the panel's
    // destruction.
    windows.clear();
    panel.reset();
    EXPECT_EQ (windows.size(), 3u) << "the full ranges go back to the host when the panel goes";
}

TEST (SampleWaveformPanel, AnswersTheMouseThroughAWindow)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    rig.showSample();
    rig.set (ParamIDs::layer1::sample::start, 0.2f);
    rig.set (ParamIDs::layer1::sample::end, 0.8f);
    // The window has to be on the desktop to have a peer, the object through which the wheel
    // events below are delivered.
    ScopedDesktopWindow shown (rig.window, { 40, 40, panelWidth + 40, panelHeight + 40 });
    ASSERT_NE (panel.getPeer(), nullptr);

    // Window system input comes in whole pixels, so positions are rounded to a column: 0.8 becomes
    // x 652. This is why the marker checks below allow one pixel, 1 / 800 of the view.
    const auto at = [&] (float position, float y = areaMid) { return juce::Point<int> ((int) std::round (rig.xOf (position)), (int) y); };
    SyntheticMouse mouse;

    // Take Loop Out by its handle and drag it.
    mouse.moveTo (panel, at (0.8f, areaTop + areaHeight - 6.0f));
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    mouse.press (panel, at (0.8f, areaTop + areaHeight - 6.0f));
    mouse.dragTo (panel, at (0.7f));
    mouse.dragTo (panel, at (0.6f));
    mouse.release (panel, at (0.6f));
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.6f, 1.0f / areaWidth);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.2f, 1e-6f);

    // Wheel down zooms in around the cursor.
    auto* peer = panel.getPeer();
    // The peer expects the point in its own component's coordinates, so the panel's local point is
    // converted. The value-initialised details leave every wheel field but deltaY at zero.
    const auto wheelAt = [&] (juce::Point<int> local, float deltaY)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&panel, local.toFloat()),
                                juce::Time::currentTimeMillis(), wheel);
    };
    const auto anchorPoint = at (0.4f);
    // The anchor is read back from the rounded pixel and not assumed to be 0.4, because the zoom
    // has to hold the position that is really under the cursor.
    const float anchor = panel.xToNormalisedPosition ((float) anchorPoint.x);
    for (int i = 0; i < 4; ++i)
        wheelAt (anchorPoint, -0.25f);
    // Each event multiplies the span by 0.75, so four leave about 0.316. A single event of -1 also
    // gives 0.75 in the zoom test, so here the step follows the number of events and not their
    // size.
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), std::pow (0.75f, 4.0f), 1e-5f);
    EXPECT_NEAR (panel.xToNormalisedPosition ((float) anchorPoint.x), anchor, 1e-5f);

    // The middle button pans, with the dragging hand meanwhile.
    const float start = panel.getViewStart();
    const float span = panel.getViewEnd() - start;
    mouse.press (panel, { 400, (int) areaMid }, juce::ModifierKeys::middleButtonModifier);
    mouse.dragTo (panel, { 300, (int) areaMid });
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    mouse.release (panel, { 300, (int) areaMid });
    // After the pan x 300 stands at about 0.43, away from Loop In at 0.2 and Loop Out at 0.6, and
    // the cursor still returns to the resize arrows.
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    // Dragging 100 px to the left moves the view right by 100 / 800 of its span, about 0.04,
    // taking the start from roughly 0.273 to 0.313. The view ends near 0.63, so the sample's end
    // does not limit the pan.
    EXPECT_NEAR (panel.getViewStart(), start + 100.0f / areaWidth * span, 1e-5f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.6f, 1.0f / areaWidth) << "panning moves no marker";

    // A right-click resets the zoom.
    mouse.click (panel, { 400, (int) areaMid }, SyntheticMouse::right);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);
}
