#pragma once

// Helpers for tests that play a loaded sample through the whole processor.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

namespace KelmoraTest
{

/** Sets a parameter to a plain value, as the host or an attachment would. */
inline void setPlainParameter (KelmoraAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getParameterState().getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Loads a file with the processor's asynchronous load and runs the message
    loop until the load has finished. Returns false when it did not finish or
    left no sample behind. */
inline bool loadSampleAndWait (KelmoraAudioProcessor& processor, const juce::File& file)
{
    processor.getDocument().sample().loadAsync (file, {});
    return runMessageLoopUntil ([&] { return ! processor.getDocument().sample().isLoading(); }, 60000)
           && processor.getDocument().sample().getLoadedFile() == file;
}

/** Puts the Direct engine in front with the shortest attack and release, so
    notes sound at full level within a millisecond. */
inline void useDirectEngine (KelmoraAudioProcessor& processor)
{
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::sample::bypassEngine, 1.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::amp::attack, 0.001f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::amp::release, 0.01f);
}

} // namespace KelmoraTest
