// The preset browser's record, bound to the processor's preset operations.

#include "core/PluginProcessor.h"
#include "ui/PresetBrowser.h"

namespace Kelmora
{
// Builds a set of callbacks through which the browser reaches the processor without holding it
// directly. Each one looks up the document or the preview note when it is called, so the answers
// follow the processor's current state. Scanning copies the available presets into entries, and
// loadEntry later takes such an entry back and decides from its fields how to load it.
PresetBrowser::Host presetBrowserHost (KelmoraAudioProcessor& processor)
{
    // The callbacks copy this pointer, not the processor, so the processor must outlive the
    // returned record and its copies.
    auto* p = &processor;
    PresetBrowser::Host host;

    host.productName = "Kelmora";
    host.presetExtension = ".kmpreset";

    host.scanPresets = [p]
    {
        std::vector<PresetEntry> entries;

        for (const auto& preset : p->getDocument().presets().getAvailable())
        {
            PresetEntry entry;
            entry.name = preset.name;
            entry.file = preset.file;
            entry.factory = preset.factory;
            // loadEntry tests this flag first: a scanned entry marked true would load the init
            // preset instead of its own file.
            entry.isDefault = false;
            entry.folder = preset.folder;
            entry.pack = preset.pack;
            // Holds the reason as text; empty means the file can be loaded.
            entry.unusable = preset.unusable;
            entry.unusableBytes = preset.unusableBytes;
            entries.push_back (entry);
        }

        return entries;
    };

    host.userPresetDirectory = [p] { return p->getDocument().presets().getUserDirectory(); };
    host.currentPresetName = [p] { return p->getDocument().presets().getCurrentName(); };
    host.currentPresetFile = [p] { return p->getDocument().presets().getCurrentFile(); };
    host.beginAudition = [p] { p->getDocument().presets().beginAudition(); };

    host.loadEntry = [p] (const PresetEntry& entry)
    {
        // The Init row: the init preset, without the sample and without an undo step.
        if (entry.isDefault)
        {
            p->getDocument().presets().loadInit (false, false);
            return true;
        }

        // A file whose name the plug-in cannot use is listed, and refused here
        // with the reason, naming it.
        if (entry.unusable.isNotEmpty())
        {
            p->getDocument().setStatusMessage ("Preset load failed: " + entry.unusable);
            return false;
        }

        return p->getDocument().presets().load (entry.file, false);
    };

    host.commitAudition = [p] { p->getDocument().presets().commitAudition(); };
    host.cancelAudition = [p] { p->getDocument().presets().cancelAudition(); };
    // The result steers PresetBrowser::save: true keeps a newly made folder and closes the
    // browser, false leaves it open with an error.
    host.savePreset = [p] (const juce::File& file) { return p->getDocument().presets().save (file); };
    host.previewNote = [p] (bool on) { p->getPreviewNote().setRequested (on); };
    host.previewRemembered = [p] { return p->getPreviewNote().isRemembered(); };
    host.setPreviewRemembered = [p] (bool on) { p->getPreviewNote().setRemembered (on); };
    host.statusText = [p] { return p->getDocument().getStatusText(); };

    return host;
}
} // namespace Kelmora
