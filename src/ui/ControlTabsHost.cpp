// The control tabs' record, bound to the processor: the section randomisers,
// the modulation record and rings, the grain-spacing switch and the
// impulse-response document.

#include "core/PluginProcessor.h"
#include "ui/controls/ControlTabs.h"

namespace Kelmora
{
// Builds a record whose callbacks capture the processor as a raw pointer, so the processor must
// outlive the returned host and its copies. Each callback asks the processor for its randomiser,
// document or layer engine when it runs, so no reference to them is kept from the time of this
// call.
ControlTabs::Host controlTabsHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    ControlTabs::Host host;

    host.randomiseEngine = [p] { p->getRandomiser().randomizeCurrentEngine(); };
    host.randomiseFilter = [p] { p->getRandomiser().randomizeFilter(); };
    host.randomiseDelay = [p] { p->getRandomiser().randomizeDelay(); };
    host.randomiseReverb = [p] { p->getRandomiser().randomizeReverb(); };
    host.randomiseMatrix = [p] { p->getRandomiser().randomizeModulationMatrix(); };
    host.randomiseLfo = [p] (int lfo) { p->getRandomiser().randomizeLfo (lfo); };
    host.randomiseWander = [p] (int source) { p->getRandomiser().randomizeWander (source); };

    // Unlike the callbacks around it, this context is made at once, from the parameter state as it
    // is handed out now.
    host.pages.modulation = makeModulationContext (p->getParameterState(), *p);
    host.pages.showModulation = [p] (LabeledSlider& knob, ModulationDestination destination)
    {
        knob.setModulationDisplay (p->getLayerEngine(), destination);
    };

    host.toggleGrainSpacingMode = [p] { p->getRandomiser().toggleGrainSpacingMode(); };

    // A reference into host, so the assignments below fill the record that is returned.
    auto& ir = host.impulseResponses;
    // Each call builds a new vector with the id, title and category of every factory response, so
    // the list follows what the document holds at that moment.
    ir.factoryList = [p]
    {
        std::vector<ReverbTab::FactoryEntry> entries;

        for (const auto& entry : p->getDocument().impulseResponse().getFactoryResponses())
            entries.push_back ({ entry.id, entry.title, entry.category });

        return entries;
    };
    ir.loadFactory = [p] (const juce::String& contentId) { return p->getDocument().impulseResponse().loadFactory (contentId); };
    ir.loadFile = [p] (const NameBytes::Named& named) { return p->getDocument().impulseResponse().loadNamed (named); };
    ir.clear = [p] { p->getDocument().impulseResponse().clear(); };
    ir.loadedFile = [p] { return p->getDocument().impulseResponse().getLoadedFile(); };
    ir.currentName = [p] { return p->getDocument().impulseResponse().getCurrentName(); };
    ir.currentContentId = [p] { return p->getDocument().impulseResponse().getCurrentContentId(); };
    ir.userFolder = [p] { return p->getDocument().getContentLocator().getUserImpulseResponsesDirectory(); };
    // Length and presence come from the layer engine, while the name, file and content id above
    // come from the document.
    ir.activeLength = [p] { return p->getLayerEngine().getCurrentImpulseResponseSize(); };
    ir.hasResponse = [p] { return p->getLayerEngine().hasImpulseResponse(); };

    return host;
}
} // namespace Kelmora
