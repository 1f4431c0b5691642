#pragma once

// The binders of the MIDI parts of the editor: each returns a part's Host,
// bound to a controller map. The parts themselves never see the Manager.

#include "midi/MidiLearnSupport.h"
#include "midi/MidiSettingsPage.h"

namespace KelmoraMidi
{
class Manager;

/** The learn overlay's (and the knobs') Host, bound to the map. The map must
    outlive whatever holds the Host. */
LearnController::Host learnControllerHost (Manager& manager);
} // namespace KelmoraMidi

namespace Kelmora
{
/** The MIDI page's Host, bound to the map. The map must outlive the page. */
MidiSettingsPage::Host midiSettingsPageHost (KelmoraMidi::Manager& manager);
} // namespace Kelmora
