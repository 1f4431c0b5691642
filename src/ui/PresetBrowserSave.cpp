// The preset browser's save mode: the folder box of User sub-folders, the
// typed name and the save itself, with the two-step REPLACE.

#include "ui/PresetBrowser.h"

#include "core/FileChecks.h"

namespace Kelmora
{
namespace
{
constexpr int maxNamePartLength = 96;

const juce::String saveHint ("Choose a folder and enter a name (Pads/Dark Drone creates a Pads folder). "
                             "The preset keeps the current sample, impulse response and MIDI map.");

/** The parts of the folder chosen in the save folder box; none for the top level. */
juce::StringArray chosenFolderParts (const juce::ComboBox& box)
{
    if (box.getSelectedItemIndex() <= 0)
        return {};

    return juce::StringArray::fromTokens (box.getText(), "/", {});
}

/** A cleaned name between double quotes, shortened when it is very long. */
juce::String shownName (const juce::String& name)
{
    constexpr int longest = 60;
    return "\"" + (name.length() > longest ? name.substring (0, longest) + "..." : name) + "\"";
}

/** The path of a folder below a root, "/"-separated. */
juce::String relativeFolder (const juce::File& folder, const juce::File& root)
{
    return folder.getRelativePathFrom (root).replaceCharacter ('\\', '/');
}
} // namespace

//==============================================================================
void PresetBrowser::showSave()
{
    currentMode = Mode::save;
    replaceArmed = false;
    failedValid = false;

    title.setText ("SAVE " + host.productName.toUpperCase() + " PRESET", juce::dontSendNotification);
    hint.setText (saveHint, juce::dontSendNotification);

    rebuildSaveFolders();
    loadButton.setButtonText ("SAVE");

    auto proposed = host.currentPresetName ? host.currentPresetName() : juce::String();

    if (proposed.isEmpty() || proposed == "Init" || proposed == "Restored Session")
        proposed = "New " + host.productName + " Preset";

    if (proposed.startsWithIgnoreCase ("Factory - "))
        proposed = proposed.substring (10).trim();

    nameBox.setText (proposed, false);

    const auto currentFile = host.currentPresetFile ? host.currentPresetFile() : juce::File();
    const auto userFolder = host.userPresetDirectory ? host.userPresetDirectory() : juce::File();

    if (currentFile.existsAsFile() && userFolder != juce::File() && currentFile.isAChildOf (userFolder)
        && currentFile.getParentDirectory() != userFolder)
    {
        const auto index = saveFolders.indexOf (relativeFolder (currentFile.getParentDirectory(), userFolder));

        if (index >= 0)
            saveFolderBox.setSelectedId (index + 2, juce::dontSendNotification);
    }

    open();
    nameBox.grabKeyboardFocus();
    nameBox.selectAll();
}

void PresetBrowser::rebuildSaveFolders()
{
    saveFolders.clear();

    const auto userFolder = host.userPresetDirectory ? host.userPresetDirectory() : juce::File();

    // Only folders whose paths the plug-in can use: the folder box holds
    // text, and a save descends into the text's parts.
    if (userFolder != juce::File() && userFolder.isDirectory())
        FileChecks::forEachFolder (userFolder, true, [&] (const juce::File& folder)
        {
            saveFolders.add (relativeFolder (folder, userFolder));
            return true;
        });

    saveFolders.sortNatural();

    saveFolderBox.clear (juce::dontSendNotification);
    saveFolderBox.addItem ("User presets (top level)", 1);

    for (int i = 0; i < saveFolders.size(); ++i)
        saveFolderBox.addItem (saveFolders[i], i + 2);

    saveFolderBox.setSelectedId (1, juce::dontSendNotification);
}

juce::File PresetBrowser::saveFolder() const
{
    const auto userFolder = host.userPresetDirectory ? host.userPresetDirectory() : juce::File();
    const auto parts = chosenFolderParts (saveFolderBox);

    return parts.isEmpty() ? userFolder : FileChecks::childInFolder (userFolder, parts).file;
}

juce::String PresetBrowser::safeName (juce::String text)
{
    text = text.trim();

    for (auto reserved : juce::String ("\\:*?\"<>|"))
        text = text.replaceCharacter (reserved, '_');

    while (text.contains ("__"))
        text = text.replace ("__", "_");

    juce::StringArray kept;

    for (auto part : juce::StringArray::fromTokens (text, "/", {}))
    {
        part = part.trim().substring (0, maxNamePartLength).trim();

        if (part.isNotEmpty() && part != "." && part != "..")
            kept.add (part);
    }

    return kept.joinIntoString ("/");
}

void PresetBrowser::save()
{
    const auto name = safeName (nameBox.getText());
    const auto userFolder = host.userPresetDirectory ? host.userPresetDirectory() : juce::File();

    if (name.isEmpty())
    {
        // Between the folders of a longer name "." and ".." are steps that
        // cleaning drops; typed alone they are a name that no file can have,
        // and the reason says so.
        const auto typed = nameBox.getText().trim();
        auto typedParts = juce::StringArray::fromTokens (typed, "/", {});
        typedParts.trim();
        typedParts.removeEmptyStrings();

        if (const auto refused = FileChecks::childInFolder (userFolder, typedParts, host.presetExtension);
            ! typedParts.isEmpty() && ! refused.ok())
            status.setText (shownName (typedParts.joinIntoString ("/")) + " cannot be saved: " + refused.error,
                            juce::dontSendNotification);
        else
            status.setText ("Enter a name for the preset.", juce::dontSendNotification);
        return;
    }

    // The chosen folder and every part of the name are checked as one path
    // inside the User folder before anything is created.
    auto parts = chosenFolderParts (saveFolderBox);
    parts.addTokens (name, "/", {});

    const auto target = FileChecks::childInFolder (userFolder, parts, host.presetExtension);

    if (! target.ok())
    {
        status.setText (shownName (name) + " cannot be saved: " + target.error, juce::dontSendNotification);
        return;
    }

    const auto& file = target.file;

    if (file.exists() && ! replaceArmed)
    {
        replaceArmed = true;
        loadButton.setButtonText ("REPLACE");
        status.setText ("\"" + name + "\" already exists. Press REPLACE to overwrite it, or change the name.",
                        juce::dontSendNotification);
        return;
    }

    // Folders made for this save go again when it fails.
    FileChecks::ScopedNewFolder folder (file.getParentDirectory());

    if (host.savePreset && host.savePreset (file))
    {
        folder.keep();
        hide();
        return;
    }

    status.setText ("Could not save to " + file.getFullPathName(), juce::dontSendNotification);
}

void PresetBrowser::disarmReplace()
{
    replaceArmed = false;
    loadButton.setButtonText (currentMode == Mode::save ? "SAVE" : "LOAD");
    updateStatus();
}

} // namespace Kelmora
