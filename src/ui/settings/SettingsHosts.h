#pragma once

// The binders of the settings panel's pages that reach a service of the
// instrument: each returns a page's Host, bound to it. The MIDI page's binder
// is beside the map, in midi/MidiPageHost.h.

#include "ui/settings/InfoPages.h"

namespace KelmUpdate
{
class Service;
}

namespace Kelmora
{
/** The UPDATES page's Host, bound to the update service, which must outlive the page. */
UpdatesPage::Host updatesPageHost (KelmUpdate::Service& service);
} // namespace Kelmora
