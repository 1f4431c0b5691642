#include "dsp/ReverbProcessor.h"

#include "dsp/Decibels.h"
#include "dsp/EffectSafety.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float halfPi = juce::MathConstants<float>::halfPi;

    bool isEmptyFile (const juce::File& file) noexcept
    {
        return file.getFullPathName().isEmpty();
    }
}

ReverbProcessor::ReverbProcessor() = default;

ReverbProcessor::~ReverbProcessor()
{
    // The loader builds into the convolutions: it stops before they go.
    convolutionLoader.shutdown();
    heldActive.store (nullptr);
    heldStaged.store (nullptr);
    pendingRequest.store (nullptr);
}

//==============================================================================
void ReverbProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);
    maximumBlock = std::max ((int) spec.maximumBlockSize, 1);
    const int channels = std::max ((int) spec.numChannels, 1);

    const juce::dsp::ProcessSpec bounded { sampleRate, (juce::uint32) maximumBlock, (juce::uint32) channels };
    algorithmic.prepare (bounded);
    convolutionShort.prepare (bounded);
    convolutionLong.prepare (bounded);

    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != maximumBlock)
        dryBuffer.setSize (channels, maximumBlock);
    dryBuffer.clear();

    smoothedMix.reset ((int) std::floor (0.05 * sampleRate));
    smoothedMatchGain.reset ((int) std::floor (0.08 * sampleRate));
    smoothedLevel.reset ((int) std::floor (0.05 * sampleRate));
    switchFade.reset ((int) std::floor (0.03 * sampleRate));
    smoothedMix.setCurrentAndTargetValue (0.0f);
    smoothedMatchGain.setCurrentAndTargetValue (1.0f);
    smoothedLevel.setCurrentAndTargetValue (1.0f);
    switchFade.setCurrentAndTargetValue (1.0f);
    // A response still waiting to be applied goes in with the next pass.
    switchState = staged != nullptr ? 1 : 0;
}

void ReverbProcessor::reset()
{
    algorithmic.reset();
    convolutionShort.reset();
    convolutionLong.reset();
    dryBuffer.clear();
    publishedSize.store (0, std::memory_order_relaxed);
}

//==============================================================================
void ReverbProcessor::requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                              double fileSampleRate)
{
    auto request = std::make_shared<Request>();
    request->file = file;
    request->stereo = stereo;
    request->isLong = std::isfinite (seconds) && seconds >= longResponseSeconds;
    request->seconds = std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
    request->matchGain = ! (matchGain >= 0.001f) ? 0.001f : std::min (matchGain, 8.0f);
    request->clear = ! file.existsAsFile();
    request->fileSampleRate = std::isfinite (fileSampleRate) && fileSampleRate > 0.0 ? fileSampleRate : 0.0;

    const juce::ScopedLock sl (requestLock);
    request->generation = requestGeneration.load() + 1;
    requestGeneration.store (request->generation);
    publish (std::move (request));
}

void ReverbProcessor::clearImpulseResponse()
{
    auto request = std::make_shared<Request>();
    request->clear = true;

    const juce::ScopedLock sl (requestLock);
    // A clear awaits nothing: it carries the newest load generation, so taking
    // it also settles any load it replaced.
    request->generation = requestGeneration.load();
    publish (std::move (request));
}

void ReverbProcessor::publish (std::shared_ptr<const Request> request)
{
    retained.push_back (request);
    lastRequest = request;
    pendingRequest.store (request.get());
    releaseUnusedRequests();
}

void ReverbProcessor::releaseUnusedRequests()
{
    // Order matters. `pendingRequest` is read first: once the audio thread is
    // then seen outside a take, whatever it takes from now on is that request,
    // and what it took before is published in the held pointers. The staged
    // pointer is read before the active one because the audio thread moves a
    // request from staged to active in the opposite order.
    const Request* pending = pendingRequest.load();
    if (consuming.load())
        return;
    const Request* stagedNow = heldStaged.load();
    const Request* activeNow = heldActive.load();

    retained.erase (std::remove_if (retained.begin(), retained.end(),
                                    [&] (const std::shared_ptr<const Request>& r)
                                    {
                                        const auto* p = r.get();
                                        return r != lastRequest && p != pending && p != stagedNow && p != activeNow;
                                    }),
                    retained.end());
}

size_t ReverbProcessor::getNumRetainedRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return retained.size();
}

bool ReverbProcessor::isImpulseResponseReady() const noexcept
{
    const auto requested = requestGeneration.load();
    return readyGeneration.load() >= requested && ! waitingForLoad.load();
}

void ReverbProcessor::markReady (std::uint64_t generation) noexcept
{
    if (generation > readyGeneration.load (std::memory_order_relaxed))
        readyGeneration.store (generation);
}

bool ReverbProcessor::activeLoadSettled() noexcept
{
    return ! loadWanted && (awaitedLoad == 0 || getActiveConvolution().getSettledLoad() >= awaitedLoad);
}

void ReverbProcessor::publishReadiness() noexcept
{
    // After the size of the pass is published: whoever sees the response
    // ready also sees its size. The active request is the newest one taken
    // unless another is staged, which then keeps readiness back. Unheard, the
    // response is ready once the loader has taken its newest load (it applies
    // nothing older after that); a load the loader refused keeps it back,
    // heard or not.
    const bool settled = activeLoadSettled();
    if (! hasActiveImpulse)
        markReady (consumedGeneration);
    else if (active != nullptr && ! loadWanted && (convolutionGated || settled))
        markReady (active->generation);
    waitingForLoad.store (hasActiveImpulse && (loadWanted || (! convolutionGated && ! settled)));
}

//==============================================================================
void ReverbProcessor::consumePendingRequest (const ReverbParameters& parameters) noexcept
{
    if (pendingRequest.load (std::memory_order_relaxed) == nullptr)
        return;

    consuming.store (true);
    const Request* request = pendingRequest.exchange (nullptr);
    if (request == nullptr)
    {
        consuming.store (false);
        return;
    }
    consumedGeneration = std::max (consumedGeneration, request->generation);

    if (request->clear || isEmptyFile (request->file))
    {
        // Read before the take ends: once `consuming` falls, the message
        // thread may free the request.
        const auto generation = request->generation;

        // The response goes at once, and with it any switch under way: a
        // staged response must not come back when a fade-out ends.
        active = nullptr;
        staged = nullptr;
        heldStaged.store (nullptr);
        heldActive.store (nullptr);
        consuming.store (false);

        hasActiveImpulse = false;
        impulseRequested.store (false, std::memory_order_relaxed);
        publishedSize.store (0, std::memory_order_relaxed);
        convolutionShort.reset();
        convolutionLong.reset();
        switchState = 0;
        switchCounter = 0;
        awaitedLoad = 0;
        loadWanted = false;
        switchFade.setCurrentAndTargetValue (1.0f);
        markReady (generation);
        return;
    }

    staged = request;
    heldStaged.store (request);
    consuming.store (false);

    const bool audible = hasActiveImpulse && ! convolutionGated && parameters.enabled
                         && parameters.engine == ReverbEngine::convolution;
    if (! audible)
    {
        applyStagedImpulse (parameters);
    }
    else if (switchState != 2)
    {
        switchState = 1;
        switchFade.setTargetValue (0.0f);
    }
    // While a load is under way the new response waits (the wet part is
    // already muted): the convolution reports only the size of what it
    // holds, so a second load into it before the first has arrived would
    // leave no way to tell which of the two is in use.
}

void ReverbProcessor::applyStagedImpulse (const ReverbParameters& parameters) noexcept
{
    if (staged == nullptr)
    {
        switchState = 0;
        return;
    }

    active = staged;
    staged = nullptr;
    heldActive.store (active);
    heldStaged.store (nullptr);

    activeLong = active->isLong;
    activeMatchGain = active->matchGain;
    smoothedMatchGain.setCurrentAndTargetValue (parameters.normalise ? activeMatchGain : 1.0f);

    publishedSize.store (0, std::memory_order_relaxed);
    hasActiveImpulse = true;
    impulseRequested.store (true, std::memory_order_relaxed);

    getActiveConvolution().reset();

    switchFade.setCurrentAndTargetValue (0.0f);
    switchState = 2;
    switchCounter = 0;
    loadActiveImpulse (parameters);
}

void ReverbProcessor::loadActiveImpulse (const ReverbParameters& parameters) noexcept
{
    loadWanted = false;
    if (active == nullptr || isEmptyFile (active->file))
        return;

    // The response is cut before it is resampled, so the cap counts the
    // file's own samples.
    size_t maximumLength = 0;
    if (parameters.cpuSaver && active->seconds > cpuSaverSeconds)
    {
        const double fileRate = active->fileSampleRate > 0.0 ? active->fileSampleRate : sampleRate;
        maximumLength = (size_t) std::llround (cpuSaverSeconds * fileRate);
    }

    // A load the loader cannot take (its queue is full while it is held up)
    // stays wanted: it is asked for again at the next pass, with the settings
    // of that pass, and until the loader has taken it nothing counts as
    // loaded or ready.
    const auto load = loadsPosted + 1;
    if (! convolutionLoader.post (getActiveConvolution(), active->file, active->stereo, parameters.trim,
                                  maximumLength, load))
    {
        loadWanted = true;
        return;
    }
    loadsPosted = load;
    awaitedLoad = load;
    loadedTrim = parameters.trim;
    loadedCpuSaver = parameters.cpuSaver;
}

void ReverbProcessor::keepLoadCurrent (const ReverbParameters& parameters) noexcept
{
    // A load still wanted, or new trim or CPU-saver settings: the active
    // response is loaded again (a plain reload, without the switch's fades).
    if (hasActiveImpulse && (loadWanted || parameters.trim != loadedTrim || parameters.cpuSaver != loadedCpuSaver))
        loadActiveImpulse (parameters);
}

void ReverbProcessor::finishPass() noexcept
{
    // Unheard, a response the loader has built comes into use at once, so
    // the size read back is the one the convolution will play.
    if (convolutionGated && hasActiveImpulse)
        getActiveConvolution().takeNewResponseUnheard();
    publishedSize.store (hasActiveImpulse ? getActiveConvolution().getCurrentIRSize() : 0);
    publishReadiness();
}

void ReverbProcessor::advanceImpulseSwitch (int numSamples, const ReverbParameters& parameters) noexcept
{
    if (switchState == 2)
    {
        switchCounter += numSamples;
        // The load asked for is in use (or refused), or it is given up on: the
        // wet part comes back with whatever response the convolution holds.
        if (activeLoadSettled() || switchCounter > (int) std::lround (2.0 * sampleRate))
        {
            switchState = 3;
            switchCounter = 0;

            // A response that arrived during the load goes next.
            if (staged != nullptr)
                applyStagedImpulse (parameters);
        }
    }
    else if (switchState == 3)
    {
        switchCounter += numSamples;
        if (switchCounter > (int) std::lround (0.06 * sampleRate))
        {
            switchState = 0;
            switchFade.setTargetValue (1.0f);
        }
    }
}

//==============================================================================
void ReverbProcessor::process (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept
{
    consumePendingRequest (parameters);
    keepLoadCurrent (parameters);

    if (parameters.engine == ReverbEngine::convolution)
    {
        processConvolution (buffer, parameters);
    }
    else
    {
        algorithmic.process (buffer, parameters);
        convolutionGated = true;
        if (staged != nullptr)
            applyStagedImpulse (parameters);
    }

    finishPass();
}

void ReverbProcessor::idle (const ReverbParameters& parameters) noexcept
{
    consumePendingRequest (parameters);
    if (staged != nullptr)
        applyStagedImpulse (parameters);
    keepLoadCurrent (parameters);
    convolutionGated = true;
    finishPass();
}

void ReverbProcessor::processConvolution (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept
{
    const int n = buffer.getNumSamples();

    const float mix = std::clamp (EffectSafety::finiteOr (parameters.mix, 0.0f), 0.0f, 1.0f);
    setRampTarget (smoothedMix, parameters.enabled && hasActiveImpulse ? mix : 0.0f);
    setRampTarget (smoothedMatchGain, parameters.normalise ? activeMatchGain : 1.0f);
    setRampTarget (smoothedLevel, gainFromDecibels (EffectSafety::finiteOr (parameters.level, 0.0f)));

    const bool audible = hasActiveImpulse && parameters.enabled;
    if (! audible || n <= 0 || buffer.getNumChannels() <= 0)
    {
        if (staged != nullptr)
            applyStagedImpulse (parameters);
        smoothedMix.skip (n);
        smoothedMatchGain.skip (n);
        smoothedLevel.skip (n);
        convolutionGated = true;
        return;
    }

    auto& convolution = getActiveConvolution();
    if (convolutionGated)
    {
        convolution.reset();
        convolutionGated = false;
    }

    // The convolution was prepared for chunks of at most maximumBlock samples.
    const int channels = std::min ({ buffer.getNumChannels(), dryBuffer.getNumChannels(), 2 });
    for (int start = 0; start < n; start += maximumBlock)
    {
        const int length = std::min (maximumBlock, n - start);
        for (int c = 0; c < channels; ++c)
            dryBuffer.copyFrom (c, 0, buffer, c, start, length);

        float* wet[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (channels > 1 ? 1 : 0, start) };
        convolution.process (wet, channels, length);
        mixConvolution (buffer, start, length);
    }

    if (! EffectSafety::isFinite (buffer, n))
    {
        // Only non-finite input can get here; drop the state it left behind.
        convolutionShort.reset();
        convolutionLong.reset();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c), n);
    }

    if (switchState == 1 && ! switchFade.isSmoothing())
        applyStagedImpulse (parameters);
    else
        advanceImpulseSwitch (n, parameters);
}

void ReverbProcessor::mixConvolution (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    const int channels = std::min ({ buffer.getNumChannels(), dryBuffer.getNumChannels(), 2 });

    const bool moving = smoothedMix.isSmoothing() || switchFade.isSmoothing()
                        || smoothedMatchGain.isSmoothing() || smoothedLevel.isSmoothing();
    if (! moving)
    {
        const float a = std::clamp (smoothedMix.getCurrentValue(), 0.0f, 1.0f) * halfPi;
        const float wetGain = std::sin (a) * switchFade.getCurrentValue() * smoothedMatchGain.getCurrentValue()
                              * smoothedLevel.getCurrentValue();
        const float dryGain = std::cos (a);
        for (int c = 0; c < channels; ++c)
        {
            float* out = buffer.getWritePointer (c, start);
            const float* dry = dryBuffer.getReadPointer (c);
            for (int i = 0; i < numSamples; ++i)
                out[i] = out[i] * wetGain + dry[i] * dryGain;
        }
        return;
    }

    float* left = buffer.getWritePointer (0, start);
    float* right = channels > 1 ? buffer.getWritePointer (1, start) : nullptr;
    const float* dryLeft = dryBuffer.getReadPointer (0);
    const float* dryRight = channels > 1 ? dryBuffer.getReadPointer (1) : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        const float mix = smoothedMix.getNextValue();
        const float fade = switchFade.getNextValue();
        const float match = smoothedMatchGain.getNextValue();
        const float level = smoothedLevel.getNextValue();
        const float a = std::clamp (mix, 0.0f, 1.0f) * halfPi;
        const float wetGain = std::sin (a) * fade * match * level;
        const float dryGain = std::cos (a);
        left[i] = left[i] * wetGain + dryLeft[i] * dryGain;
        if (right != nullptr)
            right[i] = right[i] * wetGain + dryRight[i] * dryGain;
    }
}
} // namespace Kelmora
