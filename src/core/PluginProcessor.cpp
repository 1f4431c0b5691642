#include "core/PluginProcessor.h"
#include "core/FactoryPresets.h"
#include "core/ParamIDs.h"
#include "core/ParameterLayout.h"
#include "ui/PluginEditor.h"

#include <cmath>

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "KELMORA_STATE", Kelmora::ParameterLayout::create())
{
    // Once per host process: the content folders exist, older content is
    // migrated, and missing factory presets are written.
    Kelmora::FactoryPresets::deployMissing();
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
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock, 2 };
    layerEngine.prepare (spec);

    // Without the parameter the bus runs at unity gain.
    const auto* outputGainDb = parameters.getRawParameterValue (Kelmora::ParamIDs::global::outputGain);
    masterBus.prepare (spec);
    masterBus.setOutputGainNow (outputGainDb != nullptr ? outputGainDb->load() : 0.0f);
    setLatencySamples (masterBus.getLatencySamples());

    hostTransport.reset (samplesPerBlock);
    maxChunkSize = std::max (1, samplesPerBlock);
    chunkMidi.ensureSize (16384);
}

void KelmoraAudioProcessor::releaseResources()
{
    layerEngine.reset();
    masterBus.reset();
    hostTransport.release();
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
        if (n == 0)
        {
            // A block without samples still carries its events (a host may
            // flush note-offs or controllers this way): all of them, at 0.
            for (const auto metadata : midi)
                chunkMidi.addEvent (metadata.data, metadata.numBytes, 0);
        }
        else
        {
            chunkMidi.addEvents (midi, offset, length, -offset);
        }

        juce::AudioBuffer<float> chunkBuffer (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, length);
        if (offset > 0)
            hostTransport.startLaterChunkOfBlock();

        processChunk (chunkBuffer, chunkMidi);

        if (n == 0)
            break;
    }

    if (n > chunk)
        hostTransport.finishCutBlock (n);

    midi.clear();
}

void KelmoraAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int length = buffer.getNumSamples();

    midiManager.processMidi (midi);
    previewNote.handle (midi);

    if (! buffer.hasBeenCleared())
        buffer.clear();

    const auto transport = hostTransport.read (getPlayHead(), length);
    if (transport.bpm.hasValue())
        hostBpm.store (*transport.bpm, std::memory_order_relaxed);
    if (transport.stopped)
        layerEngine.transportStopped();

    const auto snapshot = snapshotReader.read();
    layerEngine.process (buffer, midi, snapshot.layer, hostBpm.load (std::memory_order_relaxed), transport.started);

    // Identity only: the message thread keeps every sample alive, so this
    // reference is never the last one.
    previewNote.watchSample (layerEngine.getCurrentSample().get());

    masterBus.applyOutputGain (buffer, snapshot.masterOutputGain);
    masterBus.declick (buffer, transport.jump || transport.wrap);
    masterBus.limit (buffer);
    followDiscoLevels (buffer);
    hostTransport.remember (transport, length);
}

//==============================================================================
void KelmoraAudioProcessor::followDiscoLevels (const juce::AudioBuffer<float>& buffer)
{
    Kelmora::MasterBus::Levels levels;

    if (discoMode.load (std::memory_order_relaxed) && masterBus.followLevels (buffer, levels))
    {
        discoBassLevel.store (levels.bass, std::memory_order_relaxed);
        discoTrebleLevel.store (levels.treble, std::memory_order_relaxed);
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
