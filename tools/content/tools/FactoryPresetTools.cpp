/*
 * Turns preset designs into preset files, and plays finished preset files through the plugin's
 * processor to print a table of measurements. Writing reuses one processor: each design is laid
 * over the defaults, captured, cut down to the stored parameters and saved with the hashes of its
 * sample and impulse response. Rendering makes a new processor for each file, waits for its
 * content to load, plays one chord into a buffer and takes the figures from that buffer. The two
 * halves meet only through the files on disk, so presets have to be written before they can be
 * rendered. Both report a failed preset, go on with the next and return false at the end.
 */
#include "FactoryPresetTools.h"

#include "FactoryPresetDesigns.h"
#include "ToolHome.h"

#include "core/FactoryContentRegistry.h"
#include "core/ParamIDs.h"
#include "core/ParameterStateTools.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_dsp/juce_dsp.h>

#include <set>

namespace ParamIDs = Kelmora::ParamIDs;

namespace FactoryPresetTools
{
namespace
{
    // Factory presets carry 196 parameters, or 197 when they also name an
    // impulse response: the ones their sound depends on and the others in
    // the instrument's parameter order up to that count. What they leave out
    // sits at its default, which loading puts back.
    constexpr int storedParameters = 196;

    // Written into every factory preset, so the files do not change with the
    // day or the machine they were made on.
    constexpr const char* savedUtc = "2026-12-01T09:00:00.000+00:00";

    juce::String sha256Of (const juce::File& file) { return juce::SHA256 (file).toHexString(); }

    // The hash and size are read from the file itself, so it has to exist before this is called;
    // writePresets checks that first.
    Kelmora::AssetReference sampleReference (const juce::File& contentFolder, const juce::String& name)
    {
        const auto file = contentFolder.getChildFile ("Factory Samples").getChildFile (name);
        Kelmora::AssetReference r;
        r.kind = Kelmora::AssetKind::sample;
        r.factoryRelativePath = "Factory Samples/" + name;
        r.fileName = name;
        r.sha256 = sha256Of (file);
        r.fileSize = file.getSize();
        return r;
    }

    /** The factory impulse response's file under its published name, which
        is the name it is installed under. */
    juce::File impulseFile (const juce::File& contentFolder, const juce::String& id)
    {
        // An unknown id asserts in a debug build. Otherwise it gives an empty File, which does not
        // exist on disk, so writePresets reports it as missing.
        const auto* entry = Kelmora::FactoryContentRegistry::findById (id);
        jassert (entry != nullptr);
        return entry != nullptr ? contentFolder.getChildFile ("Impulse Responses").getChildFile (entry->sourceFileName) : juce::File();
    }

    /** A factory impulse response named by its content id and its published
        file name, as the factory presets refer to it. */
    Kelmora::AssetReference impulseReference (const juce::File& contentFolder, const juce::String& id)
    {
        const auto file = impulseFile (contentFolder, id);
        Kelmora::AssetReference r;
        r.kind = Kelmora::AssetKind::impulseResponse;
        r.contentId = id;
        r.factoryRelativePath = "Impulse Responses/" + file.getFileName();
        r.fileName = file.getFileName();
        r.sha256 = sha256Of (file);
        r.fileSize = file.getSize();
        return r;
    }

    // Takes the value in the parameter's own units, as the designs give it, and converts it
    // because the host setter expects 0 to 1.
    void setPlain (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value)
    {
        // An unknown id asserts in a debug build and is passed over in a release build, leaving
        // the other values to be applied.
        auto* p = parameters.getParameter (id);
        jassert (p != nullptr);
        if (p != nullptr)
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The preset's parameter state: every parameter the design sets, then
        the others in walk order, up to the stored count. */
    juce::ValueTree factoryState (const juce::ValueTree& captured, const juce::ValueTree& defaults, int count)
    {
        using namespace Kelmora;
        // Holds ids only to answer "is it kept?"; its sorted order never reaches the file.
        std::set<juce::String> kept;

        // Everything that differs from its default, and the loop playback
        // switch always (a state without it takes the value of Loop).
        for (const char* id : ParamIDs::allParameterIDs)
        {
            // Both trees come from the same capture function, so an exact comparison is enough: a
            // parameter set to its default value counts as unchanged.
            const auto value = ParameterStateTools::findParameterNode (captured, id).getProperty (ParameterStateTools::valueProperty);
            const auto fallback = ParameterStateTools::findParameterNode (defaults, id).getProperty (ParameterStateTools::valueProperty);
            if ((double) value != (double) fallback || juce::String (id) == ParamIDs::layer1::sample::playbackLoop)
                kept.insert (id);
        }

        // Inserting an id already present does not grow the set, so the walk passes over those.
        // With 20 changed parameters plus the loop switch, 21 are kept and the first 175 others
        // bring it to 196. If more than the count differ, all of them stay and nothing is added.
        for (const char* id : ParamIDs::allParameterIDs)
            if ((int) kept.size() < count)
                kept.insert (id);

        // Walking the captured tree keeps its child order in the file. Each child is copied
        // because a ValueTree node can have only one parent and these still belong to the captured
        // state.
        juce::ValueTree state (PresetFile::stateType);
        for (const auto& child : captured)
            if (child.hasType (ParameterStateTools::parameterType) && kept.count (child.getProperty (ParameterStateTools::idProperty).toString()) > 0)
                state.appendChild (child.createCopy(), nullptr);

        return state;
    }

    // Runs the message loop for a while so that queued callbacks are delivered; call it on the
    // message thread.
    void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    template <typename Condition>
    bool waitFor (Condition condition, int milliseconds)
    {
        // Messages are dispatched between checks, so a condition that depends on a callback can
        // come true. The last check counts a change made during the final pump.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            pump (5);
        return condition();
    }

    // The floor makes silence read as -180 dB instead of minus infinity.
    double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }
}

//==============================================================================
bool writePresets (const juce::File& contentFolder, const juce::File& outFolder)
{
    const KelmoraTools::ScopedHome home;
    KelmoraAudioProcessor processor;
    auto& parameters = processor.getParameterState();
    // Captured before any design is applied: it is both the starting point for each design and the
    // baseline that factoryState compares with.
    const auto defaults = Kelmora::ParameterStateTools::captureCompleteState (parameters);
    outFolder.createDirectory();
    bool ok = true;

    for (const auto& design : FactoryPresetDesigns::designs())
    {
        // Clears what the previous design set. The copy matters, because the parameters go on
        // using the tree they are given and later edits would otherwise change the defaults.
        parameters.replaceState (defaults.createCopy());

        for (const auto& [id, value] : design.values)
            setPlain (parameters, id, value);

        // The first route goes to index 0 of the id arrays, and slots past the last route keep
        // their defaults. A design must not have more routes than there are slots.
        for (size_t slot = 0; slot < design.routes.size(); ++slot)
        {
            const auto& route = design.routes[slot];
            setPlain (parameters, Kelmora::ParamIDs::modSlotEnabled[slot], 1.0f);
            setPlain (parameters, Kelmora::ParamIDs::modSlotSource[slot], (float) route.source);
            setPlain (parameters, Kelmora::ParamIDs::modSlotDestination[slot], (float) route.destination);
            setPlain (parameters, Kelmora::ParamIDs::modSlotAmount[slot], route.amount);
        }

        const bool withImpulse = design.impulseResponse != nullptr;
        // Taken after both values and routes are set, so the routes count among the changed
        // parameters.
        const auto captured = Kelmora::ParameterStateTools::captureCompleteState (parameters);
        const auto state = factoryState (captured, defaults, storedParameters + (withImpulse ? 1 : 0));

        const auto sampleFile = contentFolder.getChildFile ("Factory Samples").getChildFile (design.sample);
        if (! sampleFile.existsAsFile())
        {
            std::fprintf (stderr, "missing %s\n", sampleFile.getFullPathName().toRawUTF8());
            ok = false;
            continue;
        }

        if (withImpulse && ! impulseFile (contentFolder, design.impulseResponse).existsAsFile())
        {
            std::fprintf (stderr, "missing the impulse response %s\n", design.impulseResponse);
            ok = false;
            continue;
        }

        const auto name = juce::String ("Factory - ") + design.title;
        auto document = Kelmora::PresetFile::makeDocument (name, juce::Time(), state, sampleReference (contentFolder, design.sample),
                                                           withImpulse ? impulseReference (contentFolder, design.impulseResponse) : Kelmora::AssetReference());
        // Set after the document is made, so the fixed stamp is the one that is saved.
        document.setProperty ("savedUtc", savedUtc, nullptr);

        const auto xml = document.createXml();
        // A fixed line ending keeps the bytes the same on every platform.
        auto format = juce::XmlElement::TextFormat();
        format.newLineChars = "\n";
        const auto text = xml->toString (format);
        const auto file = outFolder.getChildFile (name + Kelmora::PresetFile::extension);
        // The write stands before "&& ok" so that an earlier failure does not stop this file from
        // being written.
        ok = file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()) && ok;
        std::printf ("%s  (%d parameters)\n", file.getFileName().toRawUTF8(), state.getNumChildren());
    }

    return ok;
}

//==============================================================================
bool renderPresets (const juce::File& contentFolder, const juce::File& presetFolder,
                    const juce::File& renderFolder, const juce::String& filter)
{
    const KelmoraTools::ScopedHome home;
    // Installed before any processor loads a preset, so the factory references can be found.
    home.installFactoryContent (contentFolder);

    auto files = presetFolder.findChildFiles (juce::File::findFiles, false, "*.kmpreset");
    files.sort();
    if (renderFolder != juce::File())
        renderFolder.createDirectory();

    std::printf ("%-26s %6s %7s %7s %6s %6s %5s %6s %6s %s\n", "preset", "peak", "rmsHeld", "rmsTail", "centre", "corrLR", "limit", "step", "gain+", "engine");
    bool ok = true;

    for (const auto& file : files)
    {
        if (filter.isNotEmpty() && ! file.getFileName().containsIgnoreCase (filter))
            continue;

        // A new processor for each preset keeps tails, voices and settings of one from reaching
        // the next.
        KelmoraAudioProcessor processor;
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        processor.setPlayConfigDetails (0, 2, rate, block);
        processor.prepareToPlay (rate, block);

        if (! processor.getDocument().presets().load (file, true))
        {
            std::printf ("%s: %s\n", file.getFileName().toRawUTF8(), processor.getDocument().getStatusText().toRawUTF8());
            ok = false;
            continue;
        }

        // The preset's sample may still be loading when load returns. Having stopped loading is
        // not enough, since that also holds after a failure, so the loaded file is checked too.
        if (! waitFor ([&] { return ! processor.getDocument().sample().isLoading() && processor.getDocument().sample().getLoadedFile().existsAsFile(); }, 60000))
        {
            std::printf ("%s: sample did not load: %s\n", file.getFileName().toRawUTF8(), processor.getDocument().getStatusText().toRawUTF8());
            ok = false;
            continue;
        }

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const bool withImpulse = processor.getDocument().impulseResponse().getLoadedFile().existsAsFile();
        if (withImpulse)
        {
            const auto& engine = processor.getLayerEngine();
            const auto end = juce::Time::getMillisecondCounter() + 20000;
            // Alternates silent blocks with message dispatch until the engine reports the
            // response, for at most 20 seconds; after that the render goes ahead anyway.
            while (! (engine.isImpulseResponseReady() && engine.hasImpulseResponse()) && juce::Time::getMillisecondCounter() < end)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                pump (2);
            }
        }

        const int total = (int) (7.0 * rate);
        // At 48 kHz the chord starts at sample 2400 and ends at 146400, leaving almost four
        // seconds of tail in the 336000 samples.
        const int noteOn = (int) (0.05 * rate), noteOff = (int) (3.05 * rate);
        juce::AudioBuffer<float> out (2, total);
        float worstReduction = 0.0f;
        int nonFinite = 0;

        for (int start = 0; start < total; start += block)
        {
            // 336000 is not a multiple of 512, so the last block has only 128 samples.
            const int n = std::min (block, total - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            midi.clear();
            for (const int note : { 48, 55, 60 })
            {
                // The half-open range puts each event in exactly one block, at its offset there:
                // sample 2400 falls in the block starting at 2048, at offset 352.
                if (noteOn >= start && noteOn < start + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), noteOn - start);
                if (noteOff >= start && noteOff < start + n)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), noteOff - start);
            }

            // The spectral renderer works ahead on its own thread: give it the
            // time a real-time host would.
            const auto& engine = processor.getLayerEngine();
            const auto end = juce::Time::getMillisecondCounter() + 500;
            // The 500 ms limit keeps a buffer that never fills from stalling the render.
            while (engine.getSpectralBufferFill() < 1.0f && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);

            processor.processBlock (buffer, midi);
            // Reduction is a negative figure in dB, so the minimum is the strongest limiting seen
            // in any block.
            worstReduction = std::min (worstReduction, processor.getLimiter().getGainReductionDb());
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;
                out.copyFrom (c, start, buffer, c, 0, n);
            }
        }

        auto rms = [&] (double from, double to)
        {
            double sum = 0.0;
            // Times are in seconds from the start of the render, and both channels go into one
            // mean.
            const int a = (int) (from * rate), b = (int) (to * rate);
            for (int c = 0; c < 2; ++c)
                for (int i = a; i < b; ++i)
                    sum += (double) out.getSample (c, i) * out.getSample (c, i);
            return std::sqrt (sum / (2.0 * (b - a)));
        };

        // Spectral centre of the held part.
        constexpr int order = 14, size = 1 << order;
        juce::dsp::FFT fft (order);
        // Twice the transform size, because JUCE's FFT works in place and needs the extra room.
        std::vector<float> spectrum (2 * size, 0.0f);
        double weighted = 0.0, totalMagnitude = 0.0;
        // Seven whole frames of 16384 samples fit between 0.5 and 3 seconds, clear of the attack
        // and the release.
        for (int frame = (int) (0.5 * rate); frame + size < (int) (3.0 * rate); frame += size)
        {
            std::fill (spectrum.begin(), spectrum.end(), 0.0f);
            // A Hann window on the left channel limits leakage from the frame edges, which would
            // pull the centre upwards.
            for (int i = 0; i < size; ++i)
                spectrum[(size_t) i] = out.getSample (0, frame + i) * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / size));
            fft.performFrequencyOnlyForwardTransform (spectrum.data());
            for (int k = 1; k < size / 2; ++k)
            {
                // Each bin's frequency is weighted by its magnitude; bin 100 stands for about 293
                // Hz. Bin 0 is left out, so a constant offset does not count.
                weighted += spectrum[(size_t) k] * (k * rate / size);
                totalMagnitude += spectrum[(size_t) k];
            }
        }

        double xy = 0.0, xx = 0.0, yy = 0.0;
        float largestStep = 0.0f;
        for (int i = 1; i < total; ++i)
        {
            const double l = out.getSample (0, i), r = out.getSample (1, i);
            xy += l * r; xx += l * l; yy += r * r;
            // The largest jump between neighbouring samples on the left channel, where a click
            // shows up as a high value.
            largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        }

        const auto mode = (int) processor.getParameterState().getRawParameterValue (ParamIDs::layer1::engine::mode)->load();
        const bool direct = processor.getParameterState().getRawParameterValue (ParamIDs::layer1::sample::bypassEngine)->load() >= 0.5f;
        const char* engineName = direct ? "Direct" : (mode == 0 ? "Granular" : (mode == 1 ? "Spectral" : "Transwave"));

        // The change of layer gain that would bring the held chord to about
        // -20 dBFS RMS while its peak stays 5 dB below full scale.
        const double peakDb = decibels (out.getMagnitude (0, total)), heldDb = decibels (rms (0.2, 3.0));
        // The smaller of the two allowed changes wins, rounded to half a decibel. Held at -26 dB
        // with a peak of -8 dB, the level could rise by 6 but the peak only by 3, so it prints
        // +3.0.
        const double suggestion = std::round (2.0 * std::min (-20.0 - heldDb, -5.0 - peakDb)) / 2.0;

        // The tail is measured from 3.6 seconds, just over half a second after the notes end. The
        // small floors let a silent render print zeros for centre and correlation instead of
        // dividing by zero.
        std::printf ("%-26s %6.1f %7.1f %7.1f %6.0f %6.2f %5.1f %6.3f %+6.1f %s%s%s\n",
                     file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("Factory - ", false, false).toRawUTF8(),
                     peakDb, heldDb, decibels (rms (3.6, 7.0)),
                     totalMagnitude > 0.0 ? weighted / totalMagnitude : 0.0, xy / std::sqrt (std::max (xx * yy, 1.0e-30)),
                     worstReduction, largestStep, suggestion, engineName, withImpulse ? " +IR" : "",
                     nonFinite > 0 ? " NON-FINITE" : "");

        if (renderFolder != juce::File())
        {
            juce::WavAudioFormat wav;
            const auto target = renderFolder.getChildFile (file.getFileNameWithoutExtension() + ".wav");
            // JUCE's file stream appends to an existing file, so an old render has to go first.
            target.deleteFile();
            // The writer owns the stream and completes the WAV header when it is destroyed at the
            // end of this block.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (target), rate, 2, 24, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (out, 0, total);
        }
    }

    return ok;
}
}
