/*
 * Builds the parts of one controller map, links them through callbacks and passes MIDI on to the
 * mapper. The initialisers follow the member order, since later parts take references to earlier
 * ones.
 */
#include "midi/MidiMapping.h"

namespace KelmoraMidi
{

Manager::Manager (juce::AudioProcessor& p, juce::UndoManager& um, juce::String key, juce::String name,
                  juce::CriticalSection* documentLock, std::function<void()> recordPending)
    : targetList (p),
      mapper (targetList.parameters()),
      mapModel (targetList, mapper, um, documentLock, std::move (recordPending)),
      learnSession (mapModel, mapper),
      mapLibrary (mapModel, std::move (key), std::move (name), [this] { learnSession.cancel(); })
{
    // The model is built before the learn session and the library, so its calls to them are linked
    // here, once both exist. This has to come before loadAtStart, whose loading may already need
    // the links.
    MapModel::Links links;
    links.learnSlot = [this] { return learnSession.rawSlot(); };
    links.cancelLearn = [this] { learnSession.cancel(); };
    links.armLearn = [this] (int slot, int target) { learnSession.arm (slot, target); };
    links.isGlobal = [this] { return mapLibrary.scope() == Scope::GLOBAL; };
    links.writeGlobal = [this] { mapLibrary.saveGlobal(); };
    links.replaced = [this] { mapLibrary.mapReplaced(); };
    links.renamed = [this] { mapLibrary.mapRenamed(); };
    mapModel.setLinks (std::move (links));

    mapLibrary.loadAtStart();
}

Manager::~Manager() = default;

void Manager::processMidi (const juce::MidiBuffer& buffer) noexcept
{
    mapper.processMidi (buffer);
}

void Manager::processMessage (const juce::MidiMessage& message) noexcept
{
    mapper.processMessage (message);
}

} // namespace KelmoraMidi
