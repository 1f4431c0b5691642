#include "ManualPictures.h"

#include "ToolHome.h"

#include "core/PluginProcessor.h"
#include "ui/EditorOverlays.h"
#include "ui/KelmTheme.h"
#include "ui/PluginEditor.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ModWorkspace.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <functional>

// After the framework, whose headers tell the platform.
#include "host/HostX11.h"

namespace ManualPictures
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    template <typename Type>
    Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches = [] (Type&) { return true; })
    {
        if (auto* typed = dynamic_cast<Type*> (&root); typed != nullptr && matches (*typed))
            return typed;

        for (auto* child : root.getChildren())
            if (auto* found = findChild<Type> (*child, matches))
                return found;

        return nullptr;
    }

    /** The instrument with its window open on the screen, as a user has it. */
    class Scene
    {
    public:
        Scene()
        {
            processor.setPlayConfigDetails (0, 2, rate, block);
            processor.prepareToPlay (rate, block);
            // The scaling mode is left as a new installation has it: the home
            // is fresh, so the window looks as a new user first sees it.
        }

        ~Scene()
        {
            closeEditor();
            processor.releaseResources();
        }

        bool loadPreset (const juce::File& file)
        {
            if (! processor.getDocument().presets().load (file, true))
            {
                std::fprintf (stderr, "%s: %s\n", file.getFileName().toRawUTF8(), processor.getDocument().getStatusText().toRawUTF8());
                return false;
            }

            const auto end = juce::Time::getMillisecondCounter() + 60000;
            while ((processor.getDocument().sample().isLoading() || ! processor.getDocument().sample().getLoadedFile().existsAsFile())
                   && juce::Time::getMillisecondCounter() < end)
                pump (5);

            if (! processor.getDocument().sample().getLoadedFile().existsAsFile())
            {
                std::fprintf (stderr, "%s: the sample did not load\n", file.getFileName().toRawUTF8());
                return false;
            }

            return true;
        }

        /** The window at the size a new installation opens it (nothing
            remembered in the fresh home), which it takes once the message
            loop runs. */
        void openEditor()
        {
            editor.reset (dynamic_cast<KelmoraAudioProcessorEditor*> (processor.createEditor()));
            pump (50);
            std::printf ("window: %d x %d, %s\n", editor->getWidth(), editor->getHeight(),
                         KelmTheme::Manager::scalingModeName (processor.getTheme().settings.scalingMode).toRawUTF8());
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            pump (200);
        }

        void closeEditor()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();
            editor.reset();
        }

        /** Plays a note (or holds it) for a while in about real time, so the
            window's displays follow the sound as they would in a host. */
        void play (double seconds, int note)
        {
            juce::AudioBuffer<float> buffer (2, block);
            const int blocks = (int) (seconds * rate / block);

            for (int i = 0; i < blocks; ++i)
            {
                juce::MidiBuffer midi;
                if (i == 0 && note >= 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
                pump ((int) (1000.0 * block / rate));
            }
        }

        void release (int note)
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            processor.processBlock (buffer, midi);
            play (0.5, -1);
        }

        Kelmora::ControlTabs& tabs() { return *findChild<Kelmora::ControlTabs> (*editor); }

        juce::Image snapshot (juce::Rectangle<int> area = {})
        {
            pump (100);
            return editor->createComponentSnapshot (area.isEmpty() ? editor->getLocalBounds() : area, true, 1.0f);
        }

        /** The control pages' area in the window's pixels. */
        juce::Rectangle<int> controlPagesArea()
        {
            auto& t = tabs();
            return editor->getLocalArea (&t, t.getLocalBounds());
        }

        KelmoraAudioProcessor processor;
        std::unique_ptr<KelmoraAudioProcessorEditor> editor;
    };

    bool write (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        const bool ok = image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
        std::printf ("%s  %d x %d  %s\n", file.getFileName().toRawUTF8(), image.getWidth(), image.getHeight(), ok ? "" : "FAILED");
        return ok;
    }
} // namespace

bool writePictures (const juce::File& contentFolder, const juce::File& presetFolder, const juce::File& outFolder)
{
    // On a bare X server (Xvfb, no window manager), as the test runner does.
    nameWindowManagerAtoms();
    const KelmoraTools::ScopedHome home;
    home.installFactoryContent (contentFolder);
    outFolder.createDirectory();

    auto preset = [&] (const char* title) { return presetFolder.getChildFile (juce::String ("Factory - ") + title + ".kmpreset"); };

    Scene scene;
    if (! scene.loadPreset (preset ("Choir Cloud")))
        return false;

    scene.openEditor();
    // The logo weaves itself in over its first half minute on screen.
    constexpr int choirNote = 60;
    scene.play (32.0, choirNote);

    bool ok = true;

    // The whole window on the ENGINE page, playing.
    scene.tabs().setCurrentTabIndex (0);
    scene.play (1.0, -1);
    ok = write (scene.snapshot(), outFolder.getChildFile ("window.png")) && ok;

    // Quick MOD, opened from the MOD button under Grain size, with the knob beside it.
    auto* grainSizeMod = findChild<Kelmora::ModulationQuickButton> (*scene.editor, [] (Kelmora::ModulationQuickButton& b)
    {
        return b.isShowing() && b.getDestination() == Kelmora::ModulationDestination::grainSize;
    });
    auto* grainSizeKnob = findChild<Kelmora::LabeledSlider> (*scene.editor, [] (Kelmora::LabeledSlider& k)
    {
        return k.isShowing() && k.label.getText() == "Grain size";
    });
    if (grainSizeMod == nullptr || grainSizeKnob == nullptr)
        return false;
    grainSizeMod->triggerClick();
    scene.play (0.5, -1);
    if (auto* callOut = findChild<juce::CallOutBox> (*scene.editor))
    {
        const auto button = scene.editor->getLocalArea (grainSizeMod, grainSizeMod->getLocalBounds());
        const auto knob = scene.editor->getLocalArea (grainSizeKnob, grainSizeKnob->getLocalBounds());
        const auto area = callOut->getBounds().getUnion (button).getUnion (knob).expanded (8).getIntersection (scene.editor->getLocalBounds());
        ok = write (scene.snapshot (area), outFolder.getChildFile ("quick-mod.png")) && ok;
        callOut->dismiss();
        scene.play (0.5, -1);
    }
    else
    {
        std::fprintf (stderr, "Quick MOD did not open\n");
        ok = false;
    }

    // The settings panel on its UI and MIDI pages, over the window.
    scene.editor->getOverlays()->showSettings ("UI");
    scene.play (0.5, -1);
    ok = write (scene.snapshot(), outFolder.getChildFile ("settings.png")) && ok;
    scene.editor->getOverlays()->showSettings ("MIDI");
    scene.play (0.5, -1);
    ok = write (scene.snapshot(), outFolder.getChildFile ("midi-page.png")) && ok;
    scene.editor->getOverlays()->getSettingsPanel().close();
    scene.release (choirNote);

    // A control page: FILTER with a comb tuned to a note.
    if (! scene.loadPreset (preset ("Comb Choir")))
        return false;
    scene.tabs().setCurrentTabIndex (1);
    scene.play (3.0, 60);
    ok = write (scene.snapshot (scene.controlPagesArea()), outFolder.getChildFile ("control-page.png")) && ok;
    scene.release (60);

    // The modulation workspace, opened over the waveform, on a sequencer page.
    if (! scene.loadPreset (preset ("Beat Slicer")))
        return false;
    scene.tabs().setCurrentTabIndex (4);
    scene.play (0.5, -1);
    if (auto* toggle = findChild<juce::TextButton> (*scene.editor, [] (juce::TextButton& b) { return b.getName() == "Expand the Modulation workspace"; }))
        toggle->triggerClick();
    scene.tabs().modulationPage.getWorkspace().showTab (Kelmora::ModUi::Workspace::firstSequencerPage);
    scene.play (4.0, 60);
    ok = write (scene.snapshot(), outFolder.getChildFile ("workspace.png")) && ok;
    scene.release (60);

    return ok;
}
} // namespace ManualPictures
