#pragma once

// The real editor window in tests: a fresh home, a processor, the editor in a
// chosen scaling mode, and ways to find its parts the way a user sees them
// (by button text, component name or knob caption).

#include "core/PluginProcessor.h"
#include "support/RenderProbe.h"
#include "support/SharedUiState.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/PluginEditor.h"

#include <functional>
#include <memory>

namespace KelmoraTest
{

/** Every component of a tree, depth first. */
inline void forEachComponent (juce::Component& root, const std::function<void (juce::Component&)>& visit)
{
    visit (root);

    for (auto* child : root.getChildren())
        forEachComponent (*child, visit);
}

template <typename Type>
Type* findComponent (juce::Component& root, const std::function<bool (Type&)>& matches)
{
    Type* found = nullptr;

    forEachComponent (root, [&] (juce::Component& c)
    {
        if (found == nullptr)
            if (auto* typed = dynamic_cast<Type*> (&c); typed != nullptr && matches (*typed))
                found = typed;
    });

    return found;
}

inline juce::Button* findButton (juce::Component& root, const juce::String& textOrName)
{
    return findComponent<juce::Button> (root, [&] (juce::Button& b)
    {
        return (b.getButtonText() == textOrName && dynamic_cast<juce::TextButton*> (&b) != nullptr)
               || (dynamic_cast<juce::TextButton*> (&b) == nullptr && b.getName() == textOrName);
    });
}

inline juce::Label* findLabel (juce::Component& root, const juce::String& name)
{
    return findComponent<juce::Label> (root, [&] (juce::Label& l) { return l.getName() == name; });
}

/** The knob whose caption is the given text. */
inline Kelmora::LabeledSlider* findKnob (juce::Component& root, const juce::String& caption)
{
    return findComponent<Kelmora::LabeledSlider> (root, [&] (Kelmora::LabeledSlider& k) { return k.label.getText() == caption; });
}

/** The banner's collapse toggle, whichever way it points. */
inline juce::TextButton* findBannerToggle (juce::Component& root)
{
    return findComponent<juce::TextButton> (root, [] (juce::TextButton& b) { return b.getName().contains ("Kelmora banner"); });
}

/** A desktop window that currently shows, of a type, or nullptr. */
template <typename Type>
Type* findOnDesktop (const std::function<bool (Type&)>& matches = [] (Type&) { return true; })
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* typed = dynamic_cast<Type*> (desktop.getComponent (i)); typed != nullptr && typed->isVisible() && matches (*typed))
            return typed;

    return nullptr;
}

/** Makes this process the foreground application, as a user's click on a
    host window would: menus then stay open and tooltips show. The window that
    takes the focus for it goes away again at once, so no window of the process
    holds the X focus, and tests running side by side on the same display
    cannot take it away. */
inline void becomeForegroundApplication()
{
    if (juce::Process::isForegroundProcess())
        return;

    juce::Component stand;
    {
        ScopedDesktopWindow window (stand, { 0, 0, 40, 30 });

        // Asked again until the focus is there: another process may take it
        // between the ask and its answer.
        runMessageLoopUntil ([&]
        {
            if (juce::Process::isForegroundProcess())
                return true;

            if (auto* peer = stand.getPeer())
                peer->grabFocus();

            return false;
        }, 60000);
    }
}

/** A fresh home, the processor, and the editor opened in a scaling mode; the
    theme's shared state is put back when it goes. */
class EditorHarness
{
public:
    explicit EditorHarness (int scalingMode = Kelmora::EditorScaling::relaxed)
    {
        processor = std::make_unique<KelmoraAudioProcessor>();
        processor->getTheme().setScalingMode (scalingMode);
    }

    ~EditorHarness()
    {
        closeEditor();
        processor.reset();
    }

    KelmoraAudioProcessorEditor& open (int width = 0, int height = 0)
    {
        editor.reset (dynamic_cast<KelmoraAudioProcessorEditor*> (processor->createEditor()));

        // What the window posts as it opens runs once the message loop does;
        // let that happen first, as it does before a user could resize.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        runMessageLoopUntil ([&] { return *done; });

        if (width > 0)
            editor->setSize (width, height);

        editor->setVisible (true);
        return *editor;
    }

    /** Puts the open editor on the (virtual) screen at its size, so mouse
        events reach it, in a process that is the foreground application.
        Returns once what the window posted as it went on screen (its
        re-size) has run. */
    void showOnDesktop (juce::Point<int> topLeft = { 0, 0 })
    {
        becomeForegroundApplication();
        window = std::make_unique<ScopedDesktopWindow> (*editor, editor->getBounds().withPosition (topLeft));
        runMessageLoopUntilQueuedMessagesRan();
    }

    /** Puts the open editor on the desktop wholly outside the screen: a real
        window, mapped and not minimised, that paints itself and runs its live
        displays as on screen, but that the pointer (kept on the screen) is
        never over. Other processes on the same display map windows under the
        pointer now and then; out here none of that reaches the window. It
        holds the display's focus only while one of its controls has taken
        the keyboard focus (which other processes then take and give back):
        a test that counts repaints lets go of that focus first. Returns once
        what the window posted as it went on has run. */
    void showOutOfReach()
    {
        window = std::make_unique<ScopedDesktopWindow> (*editor, editor->getBounds().withPosition ({ -16000, -16000 }));
        runMessageLoopUntilQueuedMessagesRan();
    }

    void closeEditor()
    {
        window.reset();
        editor.reset();
    }

    /** Runs the editor's timer by hand. */
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    /** Loads a short sine file and waits for it. */
    juce::File loadSample (const juce::String& name = "Tone.wav")
    {
        const auto file = folder.getChildFile (name);
        writeAudioFile (file, makeSine (2, 22050, 44100.0, 220.0, 0.5f));
        processor->getDocument().sample().loadAsync (file, {});
        runMessageLoopUntil ([&] { return ! processor->getDocument().sample().isLoading() && processor->getDocument().sample().getLoadedFile() == file; }, 60000);
        return file;
    }

    juce::Label& status() { return *findLabel (*editor, "Status"); }
    juce::Label& limiter() { return *findLabel (*editor, "Limiter"); }
    juce::Label& sampleName() { return *findLabel (*editor, "Sample name"); }
    juce::Button& button (const juce::String& textOrName) { return *findButton (*editor, textOrName); }

    /** The colour the status line asked for, before the theme tinted it. */
    juce::Colour statusColour() { return designedColour (status()); }

    static juce::Colour designedColour (juce::Label& label)
    {
        const auto property = "kmraw_" + juce::String::toHexString (juce::Label::textColourId);
        return juce::Colour ((juce::uint32) (int) label.getProperties().getWithDefault (property, 0));
    }

    ScopedSharedUiState sharedUi;   // made first, goes last: puts the theme back after the editor and processor
    ScopedFreshHome home;
    TemporaryFolder folder;
    std::unique_ptr<KelmoraAudioProcessor> processor;
    std::unique_ptr<KelmoraAudioProcessorEditor> editor;
    std::unique_ptr<ScopedDesktopWindow> window;
    SyntheticMouse mouse;
};

} // namespace KelmoraTest
