#include "core/PluginProcessor.h"
#include "core/ContentPaths.h"
#include "core/ParameterLayout.h"
#include "ui/PluginEditor.h"

#include <cmath>

namespace
{
constexpr int previewNoteNumber = 60;
constexpr int previewChannel = 1;
constexpr juce::uint8 previewVelocity = 100;

float gainFromDecibels (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

bool stopsPreviewNote (const juce::MidiMessage& m) noexcept
{
    return m.isAllNotesOff() || m.isAllSoundOff() || (m.isNoteOff (true) && m.getNoteNumber() == previewNoteNumber);
}
} // namespace

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "KELMORA_STATE", Kelmora::ParameterLayout::create())
{
    // Content folders exist (and older content is migrated) once per host process.
    Kelmora::ContentPaths::ensureFolders();
    defaultState = parameters.copyState();

    // The weak-reference master is created here, once, before any other
    // thread can ask for it: created lazily from two threads at once, one
    // side could keep a pointer that the destructor never clears.
    const juce::WeakReference<KelmoraAudioProcessor> createMasterReference (this);
}

KelmoraAudioProcessor::~KelmoraAudioProcessor() = default;

//==============================================================================
void KelmoraAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    layerEngine.prepare (sampleRate, samplesPerBlock, 2);
    outputGain.reset (sampleRate, 0.025);
    const auto* outputGainDb = parameters.getRawParameterValue ("global.outputGain");
    const float gain = outputGainDb != nullptr ? gainFromDecibels (outputGainDb->load()) : 1.0f;
    outputGain.setCurrentAndTargetValue (gain);

    limiter.prepare (sampleRate);

    const double r = std::max (sampleRate, 1.0);
    meterLowpassCoefficient = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 160.0 / r));
    meterDecay = (float) std::exp (-1.0 / (0.18 * r));
    meterLowpassState = bassPeak = treblePeak = 0.0f;

    setLatencySamples (limiter.getLookaheadSamples());

    wasPlaying = false;
    declickLength = std::max (16, (int) std::nearbyint (0.002 * sampleRate)); // rounds half to even
    declickRemaining = 0;
    declickOffset[0] = declickOffset[1] = 0.0f;
    lastOutputSample[0] = lastOutputSample[1] = 0.0f;
    haveLastOutput = false;
    haveLastPosition = false;
    lastPositionSamples = 0;
    lastBlockLength = samplesPerBlock;
    maxChunkSize = std::max (1, samplesPerBlock);
    chunkMidi.ensureSize (16384);
    haveLastPpq = false;
    lastPpq = 0.0;
}

void KelmoraAudioProcessor::releaseResources()
{
    layerEngine.reset();
    limiter.reset();
    wasPlaying = false;
    haveLastOutput = false;
    haveLastPosition = false;
    haveLastPpq = false;
    declickRemaining = 0;
}

//==============================================================================
void KelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int chunk = maxChunkSize > 0 ? maxChunkSize : n;
    const int step = std::max (chunk, 1);

    for (int offset = 0; offset < n || (n == 0 && offset == 0); offset += step)
    {
        const int length = std::min (n - offset, chunk);
        chunkMidi.clear();
        chunkMidi.addEvents (midi, offset, length, -offset);

        juce::AudioBuffer<float> chunkBuffer (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
        if (offset > 0)
            lastBlockLength = 0;

        processChunk (chunkBuffer, chunkMidi);

        if (n == 0)
            break;
    }

    if (n > chunk && haveLastPosition)
        lastBlockLength = n;

    midi.clear();
}

void KelmoraAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int length = buffer.getNumSamples();

    handlePreviewNote (midi);

    if (! buffer.hasBeenCleared())
        buffer.clear();

    const auto transport = readTransport (length);
    if (transport.stopped)
        layerEngine.transportStopped();

    const auto snapshot = snapshotReader.read();
    layerEngine.process (buffer, midi, snapshot.layer, hostBpm.load (std::memory_order_relaxed), transport.started);

    if (previewSounding)
    {
        // Identity only: the message thread keeps every sample alive, so this
        // reference is never the last one.
        const void* current = layerEngine.getCurrentSample().get();
        if (haveLastSeenSample && current != lastSeenSample)
            previewRetrigger = true;
        lastSeenSample = current;
        haveLastSeenSample = true;
    }

    applyOutputGain (buffer, snapshot.masterOutputGain);
    applyDeclick (buffer, transport.jump || transport.wrap);
    limiter.process (buffer);
    followDiscoLevels (buffer);
    rememberTransport (transport, length);
}

//==============================================================================
void KelmoraAudioProcessor::handlePreviewNote (juce::MidiBuffer& midi)
{
    if (previewStoppedByMidi)
    {
        previewRetrigger = true;
        previewStoppedByMidi = false;
    }

    if (previewSounding)
    {
        for (const auto metadata : midi)
        {
            if (stopsPreviewNote (metadata.getMessage()))
            {
                previewStoppedByMidi = true;
                break;
            }
        }
    }

    const bool sounding = previewSounding;
    const bool requested = previewNoteRequested.load (std::memory_order_relaxed);
    if (sounding != requested || (requested && previewRetrigger))
    {
        if (sounding)
            midi.addEvent (juce::MidiMessage::noteOff (previewChannel, previewNoteNumber, (juce::uint8) 0), 0);
        if (requested)
            midi.addEvent (juce::MidiMessage::noteOn (previewChannel, previewNoteNumber, previewVelocity), 0);
        previewSounding = requested;
        previewRetrigger = false;
        haveLastSeenSample = false;
    }
}

KelmoraAudioProcessor::Transport KelmoraAudioProcessor::readTransport (int chunkLength)
{
    Transport t;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                hostBpm.store (*bpm, std::memory_order_relaxed);
            t.samplePosition = position->getTimeInSamples();
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                t.ppqPosition = *ppq;
            t.playing = position->getIsPlaying();
        }
    }

    if (t.samplePosition.hasValue() && t.playing && wasPlaying && haveLastPosition)
    {
        const auto predicted = lastPositionSamples + lastBlockLength;
        const auto distance = std::abs (*t.samplePosition - predicted);
        t.jump = distance > (juce::int64) std::max (256, 4 * chunkLength);
    }

    t.wrap = ! t.jump && t.playing && wasPlaying && t.ppqPosition.hasValue() && haveLastPpq && *t.ppqPosition < lastPpq - 0.05;
    t.started = t.playing && ! wasPlaying;
    t.stopped = wasPlaying && ! t.playing;
    wasPlaying = t.playing;
    return t;
}

void KelmoraAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, float masterOutputGainDb)
{
    outputGain.setTargetValue (gainFromDecibels (masterOutputGainDb));

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (! outputGain.isSmoothing())
    {
        const float gain = outputGain.getCurrentValue();
        if (gain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], gain, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = outputGain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }
}

void KelmoraAudioProcessor::applyDeclick (juce::AudioBuffer<float>& buffer, bool startFade)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (startFade && numSamples > 0 && haveLastOutput)
    {
        declickSpan = declickRemaining = declickLength;
        declickOffset[0] = lastOutputSample[0] - left[0];
        if (right != nullptr)
            declickOffset[1] = lastOutputSample[1] - right[0];
    }

    for (int i = 0; i < numSamples && declickRemaining > 0; ++i)
    {
        const float x = (float) declickRemaining / (float) std::max (declickSpan, 1);
        const float w = x * x * (3.0f - 2.0f * x);
        left[i] += declickOffset[0] * w;
        if (right != nullptr)
            right[i] += declickOffset[1] * w;
        --declickRemaining;
    }

    if (numSamples > 0)
    {
        lastOutputSample[0] = left[numSamples - 1];
        if (right != nullptr)
            lastOutputSample[1] = right[numSamples - 1];
        haveLastOutput = true;
    }
}

void KelmoraAudioProcessor::followDiscoLevels (const juce::AudioBuffer<float>& buffer)
{
    if (! discoMode.load (std::memory_order_relaxed) || buffer.getNumChannels() == 0)
        return;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        bassPeak *= meterDecay;
        treblePeak *= meterDecay;
        const float mid = (left[i] + right[i]) * 0.5f;
        meterLowpassState += (mid - meterLowpassState) * meterLowpassCoefficient;
        bassPeak = std::max (bassPeak, std::abs (meterLowpassState));
        treblePeak = std::max (treblePeak, std::abs (mid - meterLowpassState));
    }

    if (! std::isfinite (bassPeak) || ! std::isfinite (treblePeak) || ! std::isfinite (meterLowpassState))
        bassPeak = treblePeak = meterLowpassState = 0.0f;

    discoBassLevel.store (bassPeak, std::memory_order_relaxed);
    discoTrebleLevel.store (treblePeak, std::memory_order_relaxed);
}

void KelmoraAudioProcessor::rememberTransport (const Transport& t, int chunkLength)
{
    if (t.samplePosition.hasValue())
    {
        lastPositionSamples = *t.samplePosition;
        haveLastPosition = true;
        lastBlockLength = chunkLength;
    }
    else if (! t.playing)
    {
        haveLastPosition = false;
    }

    if (t.ppqPosition.hasValue())
    {
        lastPpq = *t.ppqPosition;
        haveLastPpq = true;
    }
    else if (! t.playing)
    {
        haveLastPpq = false;
    }
}

//==============================================================================
juce::AudioProcessorEditor* KelmoraAudioProcessor::createEditor() { return new KelmoraAudioProcessorEditor (*this); }

bool KelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    return layouts.inputBuses.isEmpty() || layouts.getMainInputChannelSet().isDisabled();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelmoraAudioProcessor();
}
