#pragma once

// The binders of the editor's parts: each returns the part's Host, bound to
// the processor. Only the editor calls them; a part itself never sees the
// processor. See ui/EditorHosts.cpp for the shape a new part follows.

#include "ui/EditorAnimators.h"
#include "ui/EditorBanner.h"
#include "ui/EditorTopBar.h"
#include "ui/PluginEditor.h"
#include "ui/SampleWaveformPanel.h"
#include "ui/StatusLine.h"
#include "ui/controls/ParameterControls.h"

class KelmoraAudioProcessor;

namespace Kelmora
{
SampleWaveformPanel::Host sampleWaveformPanelHost (KelmoraAudioProcessor& processor);

/** The modulation read-back of the labelled knobs: the processor's layer engine. */
const ModulationReadBack& modulationReadBack (KelmoraAudioProcessor& processor);

// The window's frame and its parts (ui/EditorFrameHosts.cpp).

/** The processor as the framework's editor base takes it. */
juce::AudioProcessor& audioProcessorOf (KelmoraAudioProcessor& processor);
/** The parameters the window's controls attach to. */
juce::AudioProcessorValueTreeState& parameterStateOf (KelmoraAudioProcessor& processor);

/** The window's own record: its size, the loaded sample and the status text. */
KelmoraAudioProcessorEditor::Host editorWindowHost (KelmoraAudioProcessor& processor);
/** The logo menu's randomiser. */
EditorBanner::Host editorBannerHost (KelmoraAudioProcessor& processor);
/** Undo and redo, Init, and the sample's load and clear. */
EditorTopBar::Host editorTopBarHost (KelmoraAudioProcessor& processor);
/** The status text with the engine's notes, and the limiter. */
StatusLine::Host statusLineHost (KelmoraAudioProcessor& processor);
/** The disco switch and the levels it follows. */
DiscoAnimator::Host discoHost (KelmoraAudioProcessor& processor);
} // namespace Kelmora
