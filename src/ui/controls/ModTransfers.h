#pragma once

// Copying one modulation source onto another, as a drag between sources
// does: within one kind every parameter (or a swap of the two), between kinds
// only the timing settings both share. Each is one named undo step.

#include "ui/controls/ModUi.h"

namespace Kelmora::ModUi
{
/** Copies (or swaps) every parameter of one source onto another of the same
    kind, as one undo step "Copy <from> to <to>" or "Swap <from> and <to>".
    Every value is written, each in its own gesture, even when unchanged.
    Nothing happens for sources of different kinds, the same source, or a
    record without parameter state. */
void transferSource (const Context& context, SourceRef from, SourceRef to, bool swap);

/** What a drop of one source on another does: within a kind transferSource
    (nothing on itself); between kinds a copy of the timing settings both
    share, one undo step "Copy <from> timing to <to>" (the swap flag is then
    ignored). */
void applyDrop (const Context& context, SourceRef dragged, SourceRef target, bool swap);

/** The step-rate lengths of the sequencers in beats ("1/64" .. "1/2"), and
    the index of a length in it (-1 when none matches within 1e-9). */
double stepRateBeats (StepRate stepRate);
int stepRateForBeats (double beats);
/** The index of the synced division whose straight length is this many beats, or -1. */
int divisionForBeats (double beats);
} // namespace Kelmora::ModUi
