#pragma once

#include "dsp/VoiceEngine.h"

namespace Kelmora
{
struct GranularEngineImpl;
extern template class VoiceEngine<GranularEngineImpl>;

/** Rebuilds the loaded sample from short Hann-windowed grains. Each of eight
    voices owns a read head that scans the region while the key is held and
    launches grains from its own pool of 24 slots; every grain reads the
    sample at the note's pitch with its own random offset, pitch deviation,
    direction and stereo place. Grain length is in output time, so pitch
    never changes it. */
class GranularEngine final : public VoiceEngine<GranularEngineImpl>
{
public:
    /** Every voice's generator starts from the system's randomness. This
        restarts them from a known seed instead (voice i from seed + i), so a
        render can be repeated exactly: for tests and offline comparisons. */
    void seedRandomness (juce::int64 seed) noexcept;
};
}
