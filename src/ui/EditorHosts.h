#pragma once

// The binders of the editor's parts: each returns the part's Host, bound to
// the processor. Only the editor calls them; a part itself never sees the
// processor. See ui/EditorHosts.cpp for the shape a new part follows.

#include "ui/SampleWaveformPanel.h"
#include "ui/controls/ParameterControls.h"

class KelmoraAudioProcessor;

namespace Kelmora
{
SampleWaveformPanel::Host sampleWaveformPanelHost (KelmoraAudioProcessor& processor);

/** The modulation read-back of the labelled knobs: the processor's layer engine. */
const ModulationReadBack& modulationReadBack (KelmoraAudioProcessor& processor);
} // namespace Kelmora
