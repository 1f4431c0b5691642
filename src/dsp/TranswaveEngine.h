#pragma once

#include "dsp/VoiceEngine.h"

namespace Kelmora
{
struct TranswaveEngineImpl;
extern template class VoiceEngine<TranswaveEngineImpl>;

/** Plays single cycles cut from the loaded sample. A frame of "Transwave
    Cycle" source samples, taken from the region at "Transwave Position", is
    repeated as one cycle at the note's pitch (440 Hz at note 69, whatever the
    frame's length). "Transwave Scan" moves the frame through the region by
    itself and "Transwave Seam" glides the end of every cycle into its start.
    "Transwave Morph" picks how a voice moves between neighbouring frames:
    Step jumps at cycle boundaries, Linear crossfades, Spectral rebuilds the
    cycle from the partials of both frames, band-limited to the note.

    The Spectral morph's tables are built on the audio thread, at most a few
    per block whatever the number of voices that need one. A new note starts
    on its first table at once while the block may still build one; a voice
    that must wait (a chord's later notes, held notes switched to Spectral)
    plays its frames as the Linear morph reads them until a cycle boundary
    builds its table, which then fades in over one cycle.

    Eight voices with the shared voice rules. The playhead is the newest
    voice's scan position (frame start plus the share of the morph towards
    the next frame) as a share of the sample. Every table and spectrum is
    allocated by the constructor; the audio path neither allocates nor locks. */
class TranswaveEngine final : public VoiceEngine<TranswaveEngineImpl>
{
};
}
