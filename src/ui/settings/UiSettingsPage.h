#pragma once

#include "ui/IconButtons.h"
#include "ui/KelmTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Kelmora
{
/** The moth-delay button: a text button with the resting moth drawn as a
    silhouette at its left. */
class MothDelayButton : public juce::TextButton
{
public:
    MothDelayButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The resting moth; invalid when the picture is missing. */
    const juce::Image& getImage() const noexcept { return moth; }

private:
    juce::Image moth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MothDelayButton)
};

/** The colour-scheme icon: a circle and three lines, stroked. */
struct PaletteIcon
{
    juce::Path circle, top, middle, bottom;
    juce::Rectangle<float> viewBox { 0.0f, 0.0f, 24.0f, 24.0f };
    float strokeWidth = 2.0f;
    bool valid = false;
};

/** Reads the icon from SVG text: its one path's data split into subpaths; valid
    only with exactly four (the largest is the circle, the rest top to bottom). */
PaletteIcon loadPaletteIcon (const juce::String& svgText);

/** The settings panel's UI page: every user-interface setting of the shared
    theme Manager and its colours. Each control calls one Manager operation;
    after every change, wherever it came from (this page, another instance's
    page, a preset recalling colours, the disco tint), the page rebuilds its
    texts and values from the Manager. The only state of its own is which
    sliders show brightness instead of hue. Message thread only. */
class UiSettingsPage : public juce::Component,
                       public KelmTheme::Manager::Listener,
                       public KelmTheme::Themeable
{
public:
    /** A colour family's hue, or after a right-click its brightness, as a
        gradient bar with a thumb, a mark at the default and the family's
        colours as swatches at the right. */
    class HueSlider : public juce::Slider
    {
    public:
        explicit HueSlider (int family);

        /** Called after a right-click switched between hue and brightness. */
        std::function<void()> onModeChange;

        /** Range, step, double-click value and tooltip for the current mode. */
        void applyMode();
        /** Sets the value from the mouse's place along the bar. */
        void setFromMouse (const juce::MouseEvent&);

        /** The bar, in local coordinates. */
        juce::Rectangle<float> barBounds() const;
        /** The swatch strip at the right. */
        juce::Rectangle<float> swatchStrip() const;

        int getFamily() const noexcept { return family; }
        bool showsBrightness() const noexcept { return brightnessMode; }
        void setShowsBrightness (bool shouldShowBrightness) noexcept { brightnessMode = shouldShowBrightness; }
        void setHue (float degrees) noexcept { hue = degrees; }

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        float hue = 0.0f;
        int family = 0;
        bool brightnessMode = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HueSlider)
    };

    /** One colour-scheme slot: left-click applies a stored scheme or stores
        the current colours in an empty one, right-click clears it (never the
        factory scheme, slot 0). */
    class PaletteButton : public juce::Component,
                          public juce::SettableTooltipClient
    {
    public:
        PaletteButton (KelmTheme::Manager& manager, int slot);

        /** Receives the message of each action. */
        std::function<void (const juce::String&)> onStatus;

        void refreshTooltip();
        /** "FACTORY COLOUR SCHEME" for slot 0, "COLOUR SCHEME n" for the others. */
        static juce::String slotName (int slot);

        int getSlot() const noexcept { return slot; }

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void status (const juce::String& text);

        KelmTheme::Manager& manager;
        int slot = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaletteButton)
    };

    UiSettingsPage();
    ~UiSettingsPage() override;

    /** Copies the Manager's settings and colours into every control. */
    void refresh();
    void setStatus (const juce::String& text);

    /** SAVE: stores the current colours under the typed name. */
    void saveProfile();
    /** LOAD: the saved profiles in a menu under the button. */
    void showLoadMenu();
    juce::PopupMenu buildLoadMenu (const juce::StringArray& names) const;
    /** What a choice of the LOAD menu does (0: nothing). */
    void loadMenuChosen (const juce::StringArray& names, int result);

    void uiSettingsChanged (bool coloursChanged) override;
    void themeChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==========================================================================
    HueSlider* getSlider (int family) const noexcept;
    juce::Label& getFamilyLabel (int family) noexcept { return familyLabels[(size_t) family]; }
    PaletteButton& getPaletteButton (int slot) const noexcept { return *palettes[(size_t) slot]; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextEditor& getProfileNameEditor() noexcept { return profileName; }
    juce::Rectangle<int> getColourCard() const noexcept { return colourCard; }

private:
    void setFamilyValue (int family, double value);

    juce::SharedResourcePointer<KelmTheme::Manager> manager;
    std::array<bool, KelmTheme::numFamilies> showBrightness {};

    juce::Label title, introduction, coloursHeader, coloursHint, schemesLabel, statusLabel;

    juce::TextButton liveOutputButton, staticLfoButton { "STATIC LFO DISPLAYS" }, layoutButton, scalingButton;
    MothDelayButton mothDelayButton;
    juce::TextButton smallLogoButton { "SMALL LOGO" }, randomiseAmountButton, collectSamplesButton { "COLLECT SAMPLES" };

    juce::TextButton presetRecallButton { "PRESET RECALL" };
    juce::TextEditor profileName;
    juce::TextButton saveButton { "SAVE" }, loadButton { "LOAD" };
    std::unique_ptr<SvgIconButton> diceButton;

    std::array<std::unique_ptr<HueSlider>, KelmTheme::numFamilies> sliders;
    std::array<juce::Label, KelmTheme::numFamilies> familyLabels;
    std::array<std::unique_ptr<PaletteButton>, KelmTheme::numPaletteSlots> palettes;

    juce::Rectangle<int> colourCard;
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiSettingsPage)
};
} // namespace Kelmora
