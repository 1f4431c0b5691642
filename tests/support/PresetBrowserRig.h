#pragma once

// The preset browser in a stand-in for the editor window: either on a real
// processor (fresh home and content folders, the processor's own preset
// operations) or on a recording host with a table of rows. The window sits on
// the display, so mouse and key events arrive through its peer as a window
// system delivers them.

#include "core/ContentPaths.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/LookAndFeelWindow.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmTheme.h"
#include "ui/PresetBrowser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KelmoraTest
{

/** The editor's place: a window-sized component with the window's
    look-and-feel that records every key that reaches it (a key it does not
    take goes on to the host). */
struct StandInEditor final : public LookAndFeelWindow
{
    StandInEditor()
    {
        setSize (980, 750);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keysSeen.add (key);
        return false;
    }

    bool keyStateChanged (bool) override
    {
        ++keyStatesSeen;
        return false;
    }

    void paint (juce::Graphics& g) override
    {
        // Something bright behind the overlay, so its dimming shows.
        g.fillAll (KelmTheme::themed (juce::Colour (0xff04060e), -1));
        g.setColour (KelmTheme::themed (juce::Colour (0xff2a5a8a), -1));
        for (int x = 0; x < getWidth(); x += 40)
            g.fillRect (x, 0, 20, getHeight());
    }

    juce::Array<juce::KeyPress> keysSeen;
    int keyStatesSeen = 0;
};

/** A browser host that records what the browser asks for and plays a table
    of presets. */
struct RecordingHost
{
    std::vector<Kelmora::PresetEntry> presets;
    juce::File userFolder;
    juce::String presetName { "Init" };
    juce::File presetFile;
    std::vector<juce::String> calls;
    juce::File failingFile;
    std::vector<juce::File> saved;
    bool previewRemembered = false;
    bool previewSounding = false;

    Kelmora::PresetBrowser::Host make()
    {
        Kelmora::PresetBrowser::Host host;
        host.productName = "Kelmora";
        host.presetExtension = ".kmpreset";
        host.scanPresets = [this] { return presets; };
        host.userPresetDirectory = [this] { return userFolder; };
        host.currentPresetName = [this] { return presetName; };
        host.currentPresetFile = [this] { return presetFile; };
        host.beginAudition = [this] { calls.push_back ("begin"); };
        host.loadEntry = [this] (const Kelmora::PresetEntry& entry)
        {
            calls.push_back ("load " + entry.name);
            return entry.file != failingFile || failingFile == juce::File();
        };
        host.commitAudition = [this] { calls.push_back ("commit"); };
        host.cancelAudition = [this] { calls.push_back ("cancel"); };
        host.savePreset = [this] (const juce::File& file)
        {
            saved.push_back (file);
            file.getParentDirectory().createDirectory();
            return file.replaceWithText ("saved");
        };
        host.previewNote = [this] (bool on) { previewSounding = on; };
        host.previewRemembered = [this] { return previewRemembered; };
        host.setPreviewRemembered = [this] (bool on) { previewRemembered = on; };
        host.statusText = [] { return juce::String ("Preset load failed: This file is not a Kelmora preset."); };
        return host;
    }

    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.startsWith (prefix) ? 1 : 0;
        return n;
    }
};

inline Kelmora::PresetEntry entry (const juce::String& name, const juce::String& folder, bool factory, bool pack)
{
    Kelmora::PresetEntry e;
    e.name = name;
    e.folder = folder;
    e.factory = factory;
    e.pack = pack;
    const auto group = factory ? "Factory" : (pack ? "Packs" : "User");
    e.file = juce::File ("/presets").getChildFile (group).getChildFile (folder).getChildFile (name + ".kmpreset");
    return e;
}

/** What every browser test holds: the stand-in window on the display, the
    browser inside it at the window's logical size, and a mouse. */
struct BrowserWindow
{
    explicit BrowserWindow (Kelmora::PresetBrowser::Host host)
        : browser (std::make_unique<Kelmora::PresetBrowser> (std::move (host)))
    {
        editor.addChildComponent (*browser);
        browser->setBounds (editor.getLocalBounds());
        runMessageLoopUntilQueuedMessagesRan();
    }

    ~BrowserWindow() { browser.reset(); }

    template <typename Type>
    Type& part (const juce::String& id) const
    {
        auto* component = dynamic_cast<Type*> (browser->findChildWithID (id));
        jassert (component != nullptr);
        return *component;
    }

    juce::ListBox& list() const { return part<juce::ListBox> ("list"); }

    int rowOf (const juce::String& name) const
    {
        const auto& rows = browser->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return (int) i;
        return -1;
    }

    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (const auto& row : browser->getRows())
            names.add (row.name);
        return names;
    }

    void clickRow (int row)
    {
        list().scrollToEnsureRowIsOnscreen (row);
        mouse.click (list(), list().getRowPosition (row, true).getCentre());
    }

    void clickRow (const juce::String& name) { clickRow (rowOf (name)); }

    void click (const juce::String& id) { mouse.clickCentre (*browser->findChildWithID (id)); }

    /** Gives a component the keyboard focus. The display is shared with
        other tests that take the window system's focus now and then (and a
        window just put on the display takes it only once it is there), so
        this asks again until the focus is there (a minute at most). */
    bool focus (juce::Component& target)
    {
        return runMessageLoopUntil ([&]
        {
            if (target.hasKeyboardFocus (false))
                return true;

            if (auto* peer = editor.getPeer())
                peer->grabFocus();

            target.grabKeyboardFocus();
            return target.hasKeyboardFocus (false);
        }, 60000);
    }

    /** Keys as the window system hands them to the window, one after another
        with nothing in between (into a component first given the focus, when
        one is named). True when some component took every one of them; a
        key nobody takes goes on to the host. */
    bool keys (const std::vector<juce::KeyPress>& presses, juce::Component* into = nullptr)
    {
        if (into != nullptr)
        {
            EXPECT_TRUE (focus (*into));
        }

        bool allUsed = true;
        auto* peer = editor.getPeer();

        for (const auto& press : presses)
            allUsed = peer != nullptr && peer->handleKeyPress (press) && allUsed;

        runMessageLoopUntilQueuedMessagesRan(); // text boxes answer Return and Esc through the message queue
        return allUsed;
    }

    bool key (const juce::KeyPress& press, juce::Component* into = nullptr) { return keys ({ press }, into); }

    static std::vector<juce::KeyPress> typed (const juce::String& text)
    {
        std::vector<juce::KeyPress> presses;
        for (auto c : text)
            presses.emplace_back ((int) c, juce::ModifierKeys(), c);
        return presses;
    }

    /** Typing into a component. */
    void type (const juce::String& text, juce::Component& into) { keys (typed (text), &into); }

    /** Replaces a text box's text by typing. */
    void retype (juce::TextEditor& box, const juce::String& text)
    {
        EXPECT_TRUE (focus (box));
        box.selectAll();
        auto presses = typed (text);
        presses.insert (presses.begin(), juce::KeyPress (juce::KeyPress::deleteKey));
        keys (presses);
    }

    StandInEditor editor;
    std::unique_ptr<Kelmora::PresetBrowser> browser;
    ScopedDesktopWindow desktop { editor, { 40, 40, 980, 750 } };
    SyntheticMouse mouse;
};

/** The browser on a real processor with fresh user content. */
struct ProcessorBrowser
{
    ProcessorBrowser() = default;

    juce::File userFolder() const { return processor.getDocument().presets().getUserDirectory(); }

    void setParameter (const char* id, float normalised)
    {
        processor.getParameterState().getParameter (id)->setValueNotifyingHost (normalised);
    }

    float parameter (const char* id) const { return processor.getParameterState().getParameter (id)->getValue(); }

    /** Saves the current state as a user preset under a relative path. */
    juce::File saveUserPreset (const juce::String& relativePath)
    {
        const auto file = userFolder().getChildFile (relativePath + ".kmpreset");
        EXPECT_TRUE (processor.getDocument().presets().save (file));
        return file;
    }

    juce::ValueTree state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    ScopedFreshHome home;
    ScopedContentFolders content;
    KelmoraAudioProcessor processor;
    std::unique_ptr<BrowserWindow> window;

    BrowserWindow& openWindow()
    {
        window = std::make_unique<BrowserWindow> (Kelmora::presetBrowserHost (processor));
        return *window;
    }

    ~ProcessorBrowser()
    {
        window.reset();
        runMessageLoopUntilQueuedMessagesRan();
    }
};

} // namespace KelmoraTest
