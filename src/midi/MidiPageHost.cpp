// The MIDI page and the learn overlay, bound to a controller map: the map's
// model for slots and edits, its learn session, and its library for scopes
// and map files. See ui/EditorHosts.cpp for the shape every part's Host has.

#include "midi/MidiPageHost.h"

#include "midi/MidiMapping.h"

namespace KelmoraMidi
{
// The functions hold pointers to the Manager's model and learn session, not copies, so each call
// sees the map as it is at that moment. Copying the Host copies the pointers, and the copies work
// on the same map.
LearnController::Host learnControllerHost (Manager& manager)
{
    auto* model = &manager.model();
    auto* learn = &manager.learn();
    LearnController::Host host;

    host.generation = [model] { return model->generation(); };
    host.mappingCount = [model] { return model->mappingCount(); };
    host.nameFor = [model] (const juce::String& id)
    {
        // An id without a target gives a negative index; the id itself is then shown, so the
        // caller still has a text to display.
        const int index = model->targetIndexForId (id);
        return index >= 0 ? model->targets()[(size_t) index].name : id;
    };
    host.ccForParameter = [model] (const juce::String& id, int* channel) { return model->ccForParameter (id, channel); };
    host.unlearnParameter = [model] (const juce::String& id) { return model->unlearnParameter (id); };

    host.armedLearnSlot = [learn] { return learn->armedSlot(); };
    host.armedLearnParameter = [learn] { return learn->armedParameter(); };
    host.armLearnForParameter = [learn] (const juce::String& id) { return learn->armForParameter (id); };
    host.cancelLearn = [learn] { learn->cancel(); };
    // The id, controller and channel come back through the reference parameters; the return value
    // is passed on as the session gives it.
    host.pollLearnResult = [learn] (juce::String& id, int& cc, int& channel) { return learn->pollResult (id, cc, channel); };

    return host;
}
} // namespace KelmoraMidi

namespace Kelmora
{
// Both binders use the same model and learn session, so a learn armed from a knob shows up as an
// armed slot on the page, and the page can cancel it.
MidiSettingsPage::Host midiSettingsPageHost (KelmoraMidi::Manager& manager)
{
    auto* model = &manager.model();
    auto* learn = &manager.learn();
    auto* library = &manager.library();
    MidiSettingsPage::Host host;

    // Copied once, when the Host is made; the functions below ask the map anew at every call.
    host.productName = library->productName();

    // The return type must be spelled out. Without it the lambda would return a copy of the
    // vector, and a reference the page takes to one of its elements would dangle as soon as the
    // temporary went.
    host.targets = [model]() -> const std::vector<KelmoraMidi::Target>& { return model->targets(); };
    host.generation = [model] { return model->generation(); };
    host.getSlot = [model] (int slot) { return model->getSlot (slot); };
    host.slotTargetName = [model] (int slot) { return model->slotTargetName (slot); };
    // The page needs the controller number alone, so the channel argument used by the learn
    // overlay is left to its default.
    host.ccForParameter = [model] (const juce::String& id) { return model->ccForParameter (id); };
    host.beginTransaction = [model] (const juce::String& name) { model->beginTransaction (name); };
    host.setSlot = [model] (int slot, KelmoraMidi::Slot s) { model->setSlot (slot, s); };
    host.clearSlot = [model] (int slot) { model->clearSlot (slot); };
    host.clearAll = [model] { model->clearAll(); };
    host.assignTargetToSlot = [model] (int slot, const juce::String& id, bool armLearn)
    {
        return model->assignTargetToSlot (slot, id, armLearn);
    };
    host.autoAssign = [model] (const std::vector<KelmoraMidi::AutoAssignment>& entries) { return model->autoAssign (entries); };
    host.mapName = [model] { return model->mapName(); };
    host.setMapName = [model] (const juce::String& name) { model->setMapName (name); };

    host.armedLearnSlot = [learn] { return learn->armedSlot(); };
    host.armLearnForSlot = [learn] (int slot) { return learn->armForSlot (slot); };
    host.cancelLearn = [learn] { learn->cancel(); };

    host.scope = [library] { return library->scope(); };
    // The flag goes through unchanged: the page passes false when the user chose to replace the
    // global map with the current one.
    host.setScope = [library] (KelmoraMidi::Scope scope, bool loadExisting) { library->setScope (scope, loadExisting); };
    host.hasSavedGlobalMap = [library] { return library->hasSavedGlobalMap(); };
    host.copyCurrentToGlobal = [library] (juce::String& error) { return library->copyCurrentToGlobal (error); };
    host.mapExists = [library] (const juce::String& name) { return library->mapExists (name); };
    host.savedMapNames = [library] { return library->savedMapNames(); };
    host.saveMap = [library] (const juce::String& name, bool overwrite, juce::String& error)
    {
        return library->saveMap (name, overwrite, error);
    };
    host.loadMap = [library] (const juce::String& name, juce::String& error) { return library->loadMap (name, error); };
    host.takeFileNotice = [library] { return library->takeFileNotice(); };
    host.openMapFolder = [library] { return library->openMapFolder(); };

    return host;
}
} // namespace Kelmora
