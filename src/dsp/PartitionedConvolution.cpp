#include "dsp/PartitionedConvolution.h"

#include "core/SampleLoadService.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace ConvolutionDetail
{
using Complex = juce::dsp::Complex<float>;

/** One uniformly partitioned convolution of both channels with one stretch of
    the response, in blocks of B samples with transforms of N = 2B (4B for
    blocks up to 128, so each response segment spans 3 blocks). Spectra hold
    the M = N / 2 + 1 bins of each channel as separate real and imaginary
    arrays: left real, left imaginary, right real, right imaginary.

    At zero latency every call transforms the block so far and writes its
    output at once; the sums over earlier blocks are formed when a block
    starts. With one block of latency, each completed block's output is
    played during the next one, and the sums over earlier blocks are formed a
    little in every chunk while the block fills. */
class Stage
{
public:
    Stage (const float* responseLeft, const float* responseRight, int responseLength, int blockSize, bool zeroLatencyIn)
        : B (blockSize),
          N (blockSize > 128 ? 2 * blockSize : 4 * blockSize),
          L (N - B),
          M (N / 2 + 1),
          S (std::max (1, (int) (((juce::int64) responseLength + L - 1) / L))),
          step (L / B),
          numInputSegments (S * step),
          zeroLatency (zeroLatencyIn),
          fft (juce::roundToInt (std::log2 ((double) N))),
          timeBuffer ((size_t) N),
          frequencyBuffer ((size_t) N),
          responseSpectra ((size_t) S * 4 * (size_t) M),
          inputSpectra ((size_t) numInputSegments * 4 * (size_t) M),
          sum ((size_t) (4 * M)),
          spectrum ((size_t) (4 * M)),
          inputLeft ((size_t) N), inputRight ((size_t) N),
          resultLeft ((size_t) N), resultRight ((size_t) N),
          overlapLeft ((size_t) (N - B)), overlapRight ((size_t) (N - B))
    {
        for (int j = 0; j < S; ++j)
        {
            for (int n = 0; n < N; ++n)
            {
                const auto index = (juce::int64) j * L + n;
                const bool inside = n < L && index < responseLength;
                timeBuffer[(size_t) n] = inside ? Complex (responseLeft[index], responseRight[index]) : Complex();
            }
            fft.perform (timeBuffer.data(), frequencyBuffer.data(), false);
            separate (responseSpectra.data() + (size_t) j * 4 * (size_t) M);
        }
        reset();
    }

    void reset() noexcept
    {
        std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
        std::fill (sum.begin(), sum.end(), 0.0f);
        std::fill (inputLeft.begin(), inputLeft.end(), 0.0f);
        std::fill (inputRight.begin(), inputRight.end(), 0.0f);
        std::fill (resultLeft.begin(), resultLeft.end(), 0.0f);
        std::fill (resultRight.begin(), resultRight.end(), 0.0f);
        std::fill (overlapLeft.begin(), overlapLeft.end(), 0.0f);
        std::fill (overlapRight.begin(), overlapRight.end(), 0.0f);
        inputPosition = 0;
        currentSegment = 0;
        segmentsSummed = 0;
    }

    /** Convolves n samples; the output overwrites outLeft and outRight. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
    {
        if (zeroLatency)
            processAtZeroLatency (inLeft, inRight, outLeft, outRight, n);
        else
            processWithLatency (inLeft, inRight, outLeft, outRight, n);
    }

private:
    void processAtZeroLatency (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            const int k = std::min (n - done, B - inputPosition);
            if (inputPosition == 0)
                sumEarlierBlocks (S);

            std::copy (inLeft + done, inLeft + done + k, inputLeft.data() + inputPosition);
            std::copy (inRight + done, inRight + done + k, inputRight.data() + inputPosition);
            transformCurrentBlock();
            computeResult();

            for (int i = 0; i < k; ++i)
            {
                outLeft[done + i] = resultLeft[(size_t) (inputPosition + i)] + overlapLeft[(size_t) (inputPosition + i)];
                outRight[done + i] = resultRight[(size_t) (inputPosition + i)] + overlapRight[(size_t) (inputPosition + i)];
            }

            inputPosition += k;
            done += k;
            if (inputPosition == B)
                finishBlock (false);
        }
    }

    void processWithLatency (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            const int k = std::min (n - done, B - inputPosition);
            std::copy (inLeft + done, inLeft + done + k, inputLeft.data() + inputPosition);
            std::copy (inRight + done, inRight + done + k, inputRight.data() + inputPosition);
            std::copy (resultLeft.data() + inputPosition, resultLeft.data() + inputPosition + k, outLeft + done);
            std::copy (resultRight.data() + inputPosition, resultRight.data() + inputPosition + k, outRight + done);
            inputPosition += k;
            done += k;

            // The sums over earlier blocks, spread over the block: by now the
            // share of them that this much of the block stands for.
            sumEarlierBlocks ((int) ((int64_t) (S - 1) * inputPosition / B) + 1);

            if (inputPosition == B)
            {
                sumEarlierBlocks (S);
                transformCurrentBlock();
                computeResult();
                finishBlock (true);
            }
        }
    }

    // Adds segments 1.. of the response times the earlier blocks' spectra to
    // the sum, up to (not including) segment `upTo`; starts a new sum at a
    // block's first call.
    void sumEarlierBlocks (int upTo) noexcept
    {
        if (segmentsSummed == 0)
        {
            std::fill (sum.begin(), sum.end(), 0.0f);
            segmentsSummed = 1;
        }
        for (; segmentsSummed < upTo; ++segmentsSummed)
        {
            const int slot = (currentSegment + segmentsSummed * step) % numInputSegments;
            multiplyAdd (inputSpectra.data() + (size_t) slot * 4 * (size_t) M,
                         responseSpectra.data() + (size_t) segmentsSummed * 4 * (size_t) M, sum.data());
        }
    }

    void transformCurrentBlock() noexcept
    {
        for (int i = 0; i < N; ++i)
            timeBuffer[(size_t) i] = Complex (inputLeft[(size_t) i], inputRight[(size_t) i]);
        fft.perform (timeBuffer.data(), frequencyBuffer.data(), false);
        separate (inputSpectra.data() + (size_t) currentSegment * 4 * (size_t) M);
    }

    // result = inverse transform of (sum + current block x first segment).
    void computeResult() noexcept
    {
        std::copy (sum.begin(), sum.end(), spectrum.begin());
        multiplyAdd (inputSpectra.data() + (size_t) currentSegment * 4 * (size_t) M, responseSpectra.data(), spectrum.data());

        const float* leftRe = spectrum.data();
        const float* leftIm = leftRe + M;
        const float* rightRe = leftIm + M;
        const float* rightIm = rightRe + M;
        for (int k = 0; k < M; ++k)
            frequencyBuffer[(size_t) k] = Complex (leftRe[k] - rightIm[k], leftIm[k] + rightRe[k]);
        for (int k = 1; k < M - 1; ++k)
            frequencyBuffer[(size_t) (N - k)] = Complex (leftRe[k] + rightIm[k], rightRe[k] - leftIm[k]);

        fft.perform (frequencyBuffer.data(), timeBuffer.data(), true);
        for (int i = 0; i < N; ++i)
        {
            resultLeft[(size_t) i] = timeBuffer[(size_t) i].real();
            resultRight[(size_t) i] = timeBuffer[(size_t) i].imag();
        }
    }

    void finishBlock (bool overlapIntoResult) noexcept
    {
        const int saved = N - B;
        if (overlapIntoResult)
            for (int i = 0; i < B; ++i)
            {
                resultLeft[(size_t) i] += overlapLeft[(size_t) i];
                resultRight[(size_t) i] += overlapRight[(size_t) i];
            }
        for (int i = B; i < saved; ++i)
        {
            resultLeft[(size_t) i] += overlapLeft[(size_t) i];
            resultRight[(size_t) i] += overlapRight[(size_t) i];
        }
        std::copy (resultLeft.begin() + B, resultLeft.end(), overlapLeft.begin());
        std::copy (resultRight.begin() + B, resultRight.end(), overlapRight.begin());

        std::fill (inputLeft.begin(), inputLeft.end(), 0.0f);
        std::fill (inputRight.begin(), inputRight.end(), 0.0f);
        inputPosition = 0;
        segmentsSummed = 0;
        currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
    }

    // Splits the transform of (left + i right) into the two channels' spectra.
    void separate (float* destination) noexcept
    {
        float* leftRe = destination;
        float* leftIm = leftRe + M;
        float* rightRe = leftIm + M;
        float* rightIm = rightRe + M;
        for (int k = 0; k < M; ++k)
        {
            const Complex z = frequencyBuffer[(size_t) k];
            const Complex mirror = std::conj (frequencyBuffer[(size_t) ((N - k) & (N - 1))]);
            leftRe[k] = 0.5f * (z.real() + mirror.real());
            leftIm[k] = 0.5f * (z.imag() + mirror.imag());
            rightRe[k] = 0.5f * (z.imag() - mirror.imag());
            rightIm[k] = -0.5f * (z.real() - mirror.real());
        }
    }

    void multiplyAdd (const float* __restrict x, const float* __restrict h, float* __restrict y) const noexcept
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const float* xr = x + 2 * channel * M;
            const float* xi = xr + M;
            const float* hr = h + 2 * channel * M;
            const float* hi = hr + M;
            float* yr = y + 2 * channel * M;
            float* yi = yr + M;
            for (int k = 0; k < M; ++k)
            {
                yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
                yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
            }
        }
    }

    const int B, N, L, M, S, step, numInputSegments;
    const bool zeroLatency;
    juce::dsp::FFT fft;
    std::vector<Complex> timeBuffer, frequencyBuffer;
    std::vector<float> responseSpectra, inputSpectra, sum, spectrum;
    std::vector<float> inputLeft, inputRight, resultLeft, resultRight, overlapLeft, overlapRight;
    int inputPosition = 0;
    int currentSegment = 0;
    int segmentsSummed = 0;
};

/** A response ready to play: the head at zero latency, the rest a head's
    length late, which is where it starts in the response. */
class Engine : public RetiredLink
{
public:
    Engine (const juce::AudioBuffer<float>& response, int maximumBlockSize, int headSize, std::uint32_t epochIn,
            std::uint64_t loadIn)
        : epoch (epochIn), load (loadIn), size (response.getNumSamples())
    {
        const int headLength = juce::nextPowerOfTwo (std::max (64, headSize));
        const float* left = response.getReadPointer (0);
        const float* right = response.getReadPointer (std::min (1, response.getNumChannels() - 1));
        const int block = std::max (32, juce::nextPowerOfTwo (std::max (1, maximumBlockSize)));

        head = std::make_unique<Stage> (left, right, std::min (size, headLength), block, true);
        if (size > headLength)
        {
            tail = std::make_unique<Stage> (left + headLength, right + headLength, size - headLength, headLength, false);
            tailOut.setSize (2, std::max (1, maximumBlockSize));
        }
    }

    void reset() noexcept
    {
        head->reset();
        if (tail != nullptr)
            tail->reset();
    }

    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
    {
        head->process (inLeft, inRight, outLeft, outRight, n);
        if (tail != nullptr)
        {
            float* tailLeft = tailOut.getWritePointer (0);
            float* tailRight = tailOut.getWritePointer (1);
            tail->process (inLeft, inRight, tailLeft, tailRight, n);
            juce::FloatVectorOperations::add (outLeft, tailLeft, n);
            juce::FloatVectorOperations::add (outRight, tailRight, n);
        }
    }

    const std::uint32_t epoch;
    const std::uint64_t load; // the loader's load it was built from; 0 when handed over directly
    const int size;

private:
    std::unique_ptr<Stage> head, tail;
    juce::AudioBuffer<float> tailOut;
};

namespace
{
    // Leading and trailing samples below -80 dB in every channel go; a
    // response that is silent throughout keeps one silent sample.
    juce::AudioBuffer<float> trimmed (const juce::AudioBuffer<float>& response)
    {
        const float threshold = juce::Decibels::decibelsToGain (PartitionedConvolution::trimThresholdDb);
        const int n = response.getNumSamples();
        int first = n, lastExclusive = 0;
        for (int c = 0; c < response.getNumChannels(); ++c)
        {
            const float* x = response.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                if (std::abs (x[i]) >= threshold)
                {
                    first = std::min (first, i);
                    break;
                }
            for (int i = n; --i >= 0;)
                if (std::abs (x[i]) >= threshold)
                {
                    lastExclusive = std::max (lastExclusive, i + 1);
                    break;
                }
        }
        if (first >= lastExclusive)
        {
            juce::AudioBuffer<float> silent (response.getNumChannels(), 1);
            silent.clear();
            return silent;
        }
        juce::AudioBuffer<float> result (response.getNumChannels(), lastExclusive - first);
        for (int c = 0; c < response.getNumChannels(); ++c)
            result.copyFrom (c, 0, response, c, first, lastExclusive - first);
        return result;
    }

    // To the session's rate, keeping the level a response of that length
    // would have there. Empty when the result would be longer than
    // maximumLength samples (both rates are checked and the response is
    // bounded before it gets here: this only keeps the arithmetic honest).
    juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& response, double from, double to,
                                        juce::int64 maximumLength)
    {
        if (from == to)
            return response;

        const double ratio = from / to;
        const double wanted = std::max (1.0, response.getNumSamples() / ratio);
        if (! (ratio > 0.0) || ! (wanted <= (double) maximumLength))
            return {};

        juce::AudioBuffer<float> source (response);
        juce::MemoryAudioSource memory (source, false);
        juce::ResamplingAudioSource resampler (&memory, false, source.getNumChannels());
        const int length = juce::roundToInt (wanted);
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (length, from);

        juce::AudioBuffer<float> result (source.getNumChannels(), length);
        resampler.getNextAudioBlock ({ &result, 0, length });
        result.applyGain ((float) ratio);
        return result;
    }
}

void deleteEngine (RetiredLink* engine) noexcept
{
    delete static_cast<Engine*> (engine);
}
} // namespace ConvolutionDetail

//==============================================================================
PartitionedConvolution::PartitionedConvolution (int headSizeIn, ConvolutionLoader& loaderIn)
    : headSize (headSizeIn), loader (loaderIn)
{
}

PartitionedConvolution::~PartitionedConvolution()
{
    delete incoming.exchange (nullptr);
    delete current;
    delete previous;
}

void PartitionedConvolution::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    const std::lock_guard<std::mutex> lock (buildLock);
    spec.sampleRate = std::max (processSpec.sampleRate, 1.0);
    spec.maximumBlockSize = std::max ((int) processSpec.maximumBlockSize, 1);
    const auto newEpoch = epoch.load() + 1;
    epoch.store (newEpoch);

    dry.setSize (2, spec.maximumBlockSize);
    previousOut.setSize (2, spec.maximumBlockSize);
    monoRight.setSize (1, spec.maximumBlockSize);
    fadeLength = std::max (1, (int) std::lround (0.05 * spec.sampleRate));
    fadeRemaining = 0;

    delete previous;
    previous = nullptr;
    delete current;
    current = nullptr;

    if (cachedResponse.getNumSamples() > 0)
        current = makeEngine (cachedResponse, cachedRate, spec, newEpoch, cachedLoad).release();
}

void PartitionedConvolution::reset() noexcept
{
    if (current != nullptr)
        current->reset();
    if (previous != nullptr)
    {
        retireLater (previous);
        previous = nullptr;
    }
    fadeRemaining = 0;
}

int PartitionedConvolution::getCurrentIRSize() const noexcept
{
    return current != nullptr ? current->size : 0;
}

std::uint64_t PartitionedConvolution::getSettledLoad() const noexcept
{
    const auto inUse = current != nullptr ? current->load : 0;
    // The finished load first: its engine was handed over before, so an
    // engine not yet taken into use is seen below.
    const auto finished = finishedLoad.load();
    if (incoming.load() != nullptr)
        return inUse;
    return std::max (inUse, finished);
}

void PartitionedConvolution::finishLoad (std::uint64_t load) noexcept
{
    if (load > finishedLoad.load (std::memory_order_relaxed))
        finishedLoad.store (load);
}

void PartitionedConvolution::retireLater (Engine* engine) noexcept
{
    // However long the loader is held up, it deletes the engine later.
    loader.retire (engine);
}

void PartitionedConvolution::installIncoming() noexcept
{
    // A new engine waits while the last change is still crossfading.
    if (previous != nullptr || incoming.load (std::memory_order_relaxed) == nullptr)
        return;

    Engine* engine = incoming.exchange (nullptr, std::memory_order_acquire);
    if (engine == nullptr)
        return;
    if (engine->epoch != epoch.load (std::memory_order_relaxed))
    {
        retireLater (engine);
        return;
    }

    previous = current;
    current = engine;
    fadeRemaining = previous != nullptr ? fadeLength : 0;
}

void PartitionedConvolution::takeNewResponseUnheard() noexcept
{
    if (incoming.load (std::memory_order_relaxed) == nullptr)
        return;

    // Nothing is heard, so nothing needs the crossfade: an engine still
    // fading out goes first (it would hold the new one back), and the one
    // replaced goes at once.
    const auto dropPrevious = [this]
    {
        if (previous != nullptr)
            retireLater (previous);
        previous = nullptr;
        fadeRemaining = 0;
    };
    dropPrevious();
    installIncoming();
    dropPrevious();
}

void PartitionedConvolution::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    installIncoming();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    if (current == nullptr || dry.getNumSamples() <= 0)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (channels[c], numSamples);
        return;
    }

    const int block = dry.getNumSamples();
    for (int start = 0; start < numSamples; start += block)
    {
        const int n = std::min (block, numSamples - start);
        float* left = channels[0] + start;
        float* right = numChannels > 1 ? channels[1] + start : monoRight.getWritePointer (0);
        dry.copyFrom (0, 0, left, n);
        dry.copyFrom (1, 0, numChannels > 1 ? right : left, n);

        if (previous != nullptr)
            previous->process (dry.getReadPointer (0), dry.getReadPointer (1),
                               previousOut.getWritePointer (0), previousOut.getWritePointer (1), n);
        current->process (dry.getReadPointer (0), dry.getReadPointer (1), left, right, n);

        if (previous != nullptr)
        {
            // previous x g + current x (1 - g), g falling from 1 to 0.
            const float* oldLeft = previousOut.getReadPointer (0);
            const float* oldRight = previousOut.getReadPointer (1);
            for (int i = 0; i < n; ++i)
            {
                const float g = (float) std::max (fadeRemaining - i, 0) / (float) fadeLength;
                left[i] = oldLeft[i] * g + left[i] * (1.0f - g);
                right[i] = oldRight[i] * g + right[i] * (1.0f - g);
            }
            fadeRemaining -= n;
            if (fadeRemaining <= 0)
            {
                retireLater (previous);
                previous = nullptr;
                fadeRemaining = 0;
            }
        }
    }
}

//==============================================================================
void PartitionedConvolution::setImpulseResponse (juce::AudioBuffer<float> response, double responseRate, bool trim,
                                                 std::uint64_t load)
{
    if (response.getNumChannels() < 1 || response.getNumSamples() < 1 || ! (responseRate > 0.0))
        return;
    if (trim)
        response = ConvolutionDetail::trimmed (response);

    Spec specNow;
    std::uint32_t epochNow;
    {
        const std::lock_guard<std::mutex> lock (buildLock);
        cachedResponse = response;
        cachedRate = responseRate;
        cachedLoad = load;
        specNow = spec;
        epochNow = epoch.load();
    }

    if (auto engine = makeEngine (response, responseRate, specNow, epochNow, load))
        delete incoming.exchange (engine.release(), std::memory_order_acq_rel);
}

std::unique_ptr<ConvolutionDetail::Engine> PartitionedConvolution::makeEngine (const juce::AudioBuffer<float>& response, double responseRate,
                                                                               const Spec& specToUse, std::uint32_t engineEpoch,
                                                                               std::uint64_t load) const
{
    // A response of the longest accepted length at the file's rate, at the
    // session's rate.
    const auto maximumLength = (juce::int64) std::ceil (AudioFileLimits::forImpulseResponses().maxSeconds * specToUse.sampleRate) + 1;
    const auto atSessionRate = ConvolutionDetail::resampled (response, responseRate, specToUse.sampleRate, maximumLength);
    if (atSessionRate.getNumSamples() < 1 || atSessionRate.getNumChannels() < 1)
        return {};
    return std::make_unique<Engine> (atSessionRate, specToUse.maximumBlockSize, headSize, engineEpoch, load);
}
} // namespace Kelmora
