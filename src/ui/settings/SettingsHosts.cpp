// The UPDATES page, bound to the update service. See ui/EditorHosts.cpp for
// the shape every part's Host has.

#include "ui/settings/SettingsHosts.h"

#include "ui/settings/KelmUpdate.h"

namespace Kelmora
{
UpdatesPage::Host updatesPageHost (KelmUpdate::Service& service)
{
    auto* s = &service;
    UpdatesPage::Host host;

    host.automaticEnabled = [s] { return s->automaticEnabled.load(); };
    host.setAutomaticEnabled = [s] (bool enabled) { s->setAutomaticEnabled (enabled); };
    host.checkRunning = [s] { return s->checkInFlight.load() || s->checkPending.load(); };
    host.requestManualCheck = [s] { s->requestManualCheck(); };
    host.maybeAutomaticCheck = [s] { s->maybeAutomaticCheck(); };
    host.statusText = [s] { return s->statusText(); };
    host.hasUpdate = [s] { return s->hasUpdate(); };
    host.openDownloadPage = [s] { s->openDownloadPage(); };

    return host;
}
} // namespace Kelmora
