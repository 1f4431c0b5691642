#include "core/PluginProcessor.h"
#include "core/BoundedValueTree.h"
#include "core/BoundedXml.h"
#include "core/FactoryPresets.h"
#include "core/FileChecks.h"
#include "core/NameBytes.h"
#include "core/ParamIDs.h"
#include "core/ParameterLayout.h"
#include "core/ParameterStateTools.h"
#include "core/PresetFile.h"
#include "ui/PluginEditor.h"

#include <cmath>

namespace
{
constexpr int minEditorWidth = 980, maxEditorWidth = 3200;
constexpr int minEditorHeight = 750, maxEditorHeight = 2160;
} // namespace

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "KELMORA_STATE", Kelmora::ParameterLayout::create())
{
    // Once per host process: the content folders exist, older content is
    // migrated, and missing factory presets are written.
    Kelmora::FactoryPresets::deployMissing();
}

KelmoraAudioProcessor::~KelmoraAudioProcessor() = default;

Kelmora::InstrumentDocument::Links KelmoraAudioProcessor::documentLinks()
{
    Kelmora::InstrumentDocument::Links links;
    links.changed = [this] { sendChangeMessage(); };
    links.midiState = [this] (bool forPreset) { return midiManager.library().createStateTree (forPreset); };
    links.restoreMidi = [this] (const juce::ValueTree& state, bool fromPreset) { midiManager.library().restoreStateTree (state, fromPreset); };
    links.colourState = [] { return KelmTheme::recallStateString(); };
    links.recallColours = [] (const juce::String& colours) { KelmTheme::recallApply (colours); };
    links.collectSamples = [this] { return theme->settings.collectSamples; };
    links.saveHostState = [this] (juce::MemoryBlock& destination) { getStateInformation (destination); };
    // The audition's way back keeps the undo history.
    links.restoreHostState = [this] (const void* data, int size) { restoreFullState (data, size, false); };
    return links;
}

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

    if (disco.enabled.load (std::memory_order_relaxed) && masterBus.followLevels (buffer, levels))
    {
        disco.bass.store (levels.bass, std::memory_order_relaxed);
        disco.treble.store (levels.treble, std::memory_order_relaxed);
    }
}

//==============================================================================
namespace Kelmora::EditorSizePersistence
{
juce::File settingsFile (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Pallowen")
        .getChildFile (productName)
        .getChildFile ("editor-size.txt");
}

std::pair<int, int> load (const juce::String& productName, int width, int height,
                          int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // Only a small regular file is worth reading; anything else keeps the size.
    if (const auto read = Kelmora::FileChecks::readRegularFile (settingsFile (productName), 4096); read.ok())
    {
        auto tokens = juce::StringArray::fromTokens (read.bytes.toString().trim(), ",xX \t\r\n", "");
        tokens.removeEmptyStrings();
        if (tokens.size() >= 2)
        {
            // Read as the framework reads an int, but saturating: a long
            // digit run must not overflow.
            const int a = Kelmora::BoundedXml::intValue (tokens[0]);
            const int b = Kelmora::BoundedXml::intValue (tokens[1]);
            if (a > 0 && b > 0)
            {
                width = a;
                height = b;
            }
        }
    }
    return { juce::jlimit (minWidth, maxWidth, width), juce::jlimit (minHeight, maxHeight, height) };
}

void save (const juce::String& productName, int width, int height,
           int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    const auto file = settingsFile (productName);

    // Replaced in one step; a folder standing in the file's place is left
    // alone at once.
    Kelmora::FileChecks::createFolder (file.getParentDirectory());
    const auto text = juce::String (juce::jlimit (minWidth, maxWidth, width)) + ","
                      + juce::String (juce::jlimit (minHeight, maxHeight, height)) + "\r\n";
    Kelmora::FileChecks::replaceFileAtomically (file, text);
}
} // namespace Kelmora::EditorSizePersistence

void KelmoraAudioProcessor::setLastEditorSize (int width, int height)
{
    lastEditorWidth = juce::jlimit (minEditorWidth, maxEditorWidth, width);
    lastEditorHeight = juce::jlimit (minEditorHeight, maxEditorHeight, height);
}

void KelmoraAudioProcessor::restoreLastEditorSizeFromDisk()
{
    const auto [w, h] = Kelmora::EditorSizePersistence::load ("Kelmora", lastEditorWidth, lastEditorHeight,
                                                              minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
    setLastEditorSize (w, h);
}

void KelmoraAudioProcessor::saveLastEditorSizeToDisk() const
{
    Kelmora::EditorSizePersistence::save ("Kelmora", lastEditorWidth, lastEditorHeight,
                                          minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
}

//==============================================================================
void KelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = Kelmora::InstrumentDocument::stripDocumentState (parameters.copyState());
    Kelmora::ParameterStateTools::storeOnOffValuesAsRead (state, parameters);

    const auto stored = document.getStored();

    state.setProperty ("stateVersion", 3, nullptr);
    state.setProperty ("currentPresetName", stored.presetName, nullptr);
    Kelmora::NameBytes::storeName (state, "samplePath", stored.sample.absolutePath,
                                   stored.sample.escapedNames["absolutePath"].toString());
    state.setProperty ("editorWidth", lastEditorWidth.load(), nullptr);
    state.setProperty ("editorHeight", lastEditorHeight.load(), nullptr);

    state.appendChild (Kelmora::PresetFile::makeAssets (stored.sample, stored.impulseResponse), nullptr);

    if (const auto colours = KelmTheme::recallStateString(); colours.isNotEmpty())
        state.setProperty ("uiColours", colours, nullptr);

    if (auto midi = midiManager.library().createStateTree (false); midi.isValid())
        state.appendChild (midi, nullptr);

    juce::MemoryOutputStream stream (destination, false);
    state.writeToStream (stream);
}

void KelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Done here, on the host's thread, whichever it is: the host reads the
    // parameters and the state straight after this returns.
    restoreFullState (data, sizeInBytes, true);
}

void KelmoraAudioProcessor::restoreFullState (const void* data, int sizeInBytes, bool clearUndo)
{
    // The host's bytes are walked with limits before the framework reads
    // them, and the tree counts only when writing it again gives them back.
    const auto tree = data != nullptr && sizeInBytes > 0
                          ? Kelmora::BoundedValueTree::read (data, (size_t) sizeInBytes)
                          : juce::ValueTree();
    // Foreign bytes can still read as some tree: only our own root is a state.
    if (! tree.isValid() || ! tree.hasType (Kelmora::PresetFile::stateType))
        return;

    const juce::ScopedLock operation (document.getOperationLock());

    // The same four things a preset brings back.
    Kelmora::LoadedPreset loaded;
    loaded.name = Kelmora::BoundedXml::textWithin (tree.getProperty ("currentPresetName", "Restored Session"),
                                                   Kelmora::AssetReference::maxTextBytes, "Restored Session");
    loaded.state = tree;
    Kelmora::PresetFile::readStateAssets (tree, loaded.sample, loaded.impulseResponse);

    // Read as a number and clamped before it becomes an int: a stored value
    // far outside int's range must not reach the conversion.
    const auto sizeProperty = [&tree] (const char* name, int current)
    {
        if (! tree.hasProperty (name))
            return current;
        // Text is read with the bounded reader's finite parser: the
        // framework's overflows a signed int on a long exponent.
        const auto value = tree.getProperty (name);
        const double number = value.isString() ? Kelmora::BoundedXml::doubleValue (value.toString()) : (double) value;
        return std::isfinite (number) ? (int) juce::jlimit (-1.0e6, 1.0e6, number) : current;
    };
    const int width = sizeProperty ("editorWidth", lastEditorWidth.load());
    const int height = sizeProperty ("editorHeight", lastEditorHeight.load());
    setLastEditorSize (width, height);

    document.restoreDocument (loaded, {}, false, clearUndo);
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
