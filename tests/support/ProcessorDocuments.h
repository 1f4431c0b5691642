#pragma once

// Short ways for tests to look at the processor as a host or the editor
// does: the state block a host stores and hands back, a parameter's value,
// a sample load running to its end, and a reference to a file.

#include "core/PluginProcessor.h"
#include "support/TestMessageLoop.h"

namespace KelmoraTest
{

/** The state block a host would store now. */
inline juce::MemoryBlock stateOf (KelmoraAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

/** Hands the tree to the processor as a host hands back its state block. */
inline void restoreTree (KelmoraAudioProcessor& p, const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    p.setStateInformation (out.getData(), (int) out.getDataSize());
}

inline float normalised (KelmoraAudioProcessor& p, const char* id)
{
    return p.getParameterState().getParameter (id)->getValue();
}

inline float plainValue (KelmoraAudioProcessor& p, const char* id)
{
    return p.getParameterState().getRawParameterValue (id)->load();
}

inline void setNormalised (KelmoraAudioProcessor& p, const char* id, float value)
{
    p.getParameterState().getParameter (id)->setValueNotifyingHost (value);
}

/** Runs the message loop until no sample load is under way. */
inline bool waitForSample (KelmoraAudioProcessor& p)
{
    return runMessageLoopUntil ([&] { return ! p.getDocument().sample().isLoading(); }, 60000);
}

/** Runs out what a change to the processor left for later, so that a test
    can then check what came of it: a sample load it started has delivered,
    every message posted before has run (a restore's colour recall, and what
    those messages post in turn), and the parameter state has written its
    parameters' pending values into its tree, with the undo manager, as its
    own timer would within 20 to 500 ms. False when the loop did not get
    there within a minute. */
inline bool runOutPendingWork (KelmoraAudioProcessor& p)
{
    const auto loaded = waitForSample (p);
    const auto ran = runMessageLoopUntilQueuedMessagesRan();
    p.getParameterState().copyState(); // the parameter state's own flush
    return loaded && ran && runMessageLoopUntilQueuedMessagesRan();
}

/** A reference to the file by its absolute path and name only, as an older
    state or a hand-made one holds it. */
inline Kelmora::AssetReference referenceTo (const juce::File& file, Kelmora::AssetKind kind = Kelmora::AssetKind::sample)
{
    Kelmora::AssetReference r;
    r.kind = kind;
    r.absolutePath = file.getFullPathName();
    r.fileName = file.getFileName();
    return r;
}

} // namespace KelmoraTest
