#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kelmora
{
/** Draws the editor's popup menus in the theme's colours. One instance serves
    the whole process: editors hold it through a SharedResourcePointer and set
    it on their menus. */
class KelmMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelmMenuLookAndFeel() = default;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    juce::Font getPopupMenuFont() override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    int getPopupMenuBorderSize() override;

    /** Options for a menu opened at a point on the screen: at least 220 px
        wide, with rows 28 px high. */
    static juce::PopupMenu::Options optionsAt (juce::Point<int> screenPoint);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmMenuLookAndFeel)
};
} // namespace Kelmora
