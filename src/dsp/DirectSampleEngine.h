#pragma once

#include "dsp/VoiceEngine.h"

namespace Kelmora
{
struct DirectSampleEngineImpl;
extern template class VoiceEngine<DirectSampleEngineImpl>;

/** Plays the loop region as a pitched sampler with up to eight voices: note 60
    plays the sample at its recorded speed, whatever the output rate. */
class DirectSampleEngine final : public VoiceEngine<DirectSampleEngineImpl>
{
};
}
