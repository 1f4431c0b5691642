#pragma once

// Quick MOD: the small "MOD" button under a knob whose parameter is a
// modulation destination, and the box it opens to route one source to that
// destination through a matrix slot. The route lives only in the slot's four
// parameters, so the matrix and Quick MOD always show the same routes.

#include "ui/EditorTick.h"
#include "ui/controls/ModUi.h"
#include "ui/controls/ParameterControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Kelmora
{
class QuickModEditor;

/** "MOD": lit while an enabled route with a source drives its destination
    (polled 8 times a second from the slots' values, looked up once, while
    the button is shown in its tree); a click opens the Quick MOD box in a
    call-out pointing at the button. */
class ModulationQuickButton : public juce::TextButton
{
public:
    ModulationQuickButton (std::shared_ptr<const ModUi::Context> context, ModulationDestination destination);
    ~ModulationQuickButton() override;

    /** Points the button at another destination (the DELAY page's time
        button follows the delay timing). Nothing happens for the current one. */
    void setDestination (ModulationDestination destination);
    ModulationDestination getDestination() const noexcept { return destination; }

    /** Opens the box for the destination; the button's click calls it. */
    void openEditor();

    /** The box while it is open, else null. */
    QuickModEditor* getOpenEditor() const noexcept { return editor.getComponent(); }
    juce::CallOutBox* getOpenCallOut() const noexcept { return callOut.getComponent(); }

    /** Sets the lit state from the slots now (what every tick does). */
    void refreshLit();

private:
    void updateTooltip();

    std::shared_ptr<const ModUi::Context> context;
    ModUi::SlotReader slots;
    ModulationDestination destination;
    juce::Component::SafePointer<juce::CallOutBox> callOut;
    juce::Component::SafePointer<QuickModEditor> editor;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationQuickButton)
};

/** The content of the Quick MOD call-out: one matrix slot chosen for the
    destination, edited in place (source, enabled, the source's unipolar
    flag, signed depth) or cleared.

    Opening writes nothing. A slot already routed to the destination is shown
    and bound at once. A fresh slot is shown as reset (source "Off", Enabled
    off, depth 0) with the switch and the depth not yet bound; the first
    change of any control writes the reset and the destination, binds them
    and then applies the change. Each of the box's own writes is one undo
    step: pending changes are recorded before it begins and after its writes.
    The box's own writes go to the host without gestures; the switch and the
    depth write through their attachments. */
class QuickModEditor : public juce::Component
{
public:
    QuickModEditor (std::shared_ptr<const ModUi::Context> context, int destination);
    ~QuickModEditor() override;

    /** Which slot the box edits for a destination: the first slot routed to
        it; else the first that names it; else the first slot whose four
        values are all 0, else the first unused one (not enabled, no source
        or no destination); else none (-1). `bound` tells whether the slot
        already names the destination. */
    struct Choice
    {
        int slot = -1;
        bool bound = false;
    };
    static Choice chooseSlot (const ModUi::Context& context, int destination);

    int getSlot() const noexcept { return slot; }
    /** True once the switch and the depth are bound to the slot. */
    bool isBound() const noexcept { return bound; }

    /** Sets the unipolar switch from the selected source. */
    void updateUnipolarControl();

    /** Frees the enabled switch and the depth attachment and disconnects the
        list and the buttons: the box must not touch parameters after its
        button (and perhaps the processor) went, as the call-out deletes its
        content only later. */
    void detach();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label title;
    juce::Label message;
    juce::Label sourceCaption;
    juce::Label depthCaption;
    juce::ComboBox sourceList;
    juce::ToggleButton unipolarSwitch { "Unipolar source" };

    /** A slider that tells its owner just before any change begins (drag,
        typed value, double-click, wheel, keys), so the box can bind it first. */
    class DepthSlider : public juce::Slider
    {
    public:
        std::function<void()> beforeChange;
        void startedDragging() override;
    };

    DepthSlider depthSlider;
    juce::TextButton clearButton { "CLEAR ROUTE" };

    /** The enabled switch: bound (ParameterToggle) once the slot is, a
        stand-in showing "off" before. */
    juce::ToggleButton& enabledSwitch();

private:
    void bindSlot();
    void materialise();
    void sourceChanged();
    void enabledStandInClicked();
    void unipolarClicked();
    void clearClicked();
    int selectedSource() const;
    /** The box's own writes: the notifying setter without a gesture; unchanged values are skipped. */
    void write (const char* id, float plainValue) const;

    std::shared_ptr<const ModUi::Context> context;
    int destination = 0;
    int slot = -1;
    bool bound = false;
    bool detached = false;

    std::unique_ptr<ParameterToggle> enabledToggle;
    juce::ToggleButton enabledStandIn { "Enabled" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickModEditor)
};
} // namespace Kelmora
