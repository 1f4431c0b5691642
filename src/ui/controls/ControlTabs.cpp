#include "ui/controls/ControlTabs.h"

#include "ui/KelmTheme.h"

namespace Kelmora
{
namespace
{
using KelmTheme::themed;

struct TabHeader
{
    const char* name;
    const char* tooltip;
};

constexpr TabHeader tabHeaders[] {
    { "ENGINE", "Playback engine. Right-click this header to randomise the currently selected Granular or Spectral engine settings." },
    { "FILTER", "Filter. Right-click this header to randomise its settings; Cutoff is constrained to the central 40-60% of its parameter range." },
    { "DELAY", "Delay. Right-click this header to randomise delay settings." },
    { "REVERB", "Reverb. Right-click this header to randomise settings for the currently selected algorithmic/convolution engine." },
    { "MODULATION", "Modulation. Right-click this header to randomise the matrix. External sources are only included when an external source is already in use." },
};
} // namespace

//==============================================================================
ControlTabs::ControlTabs (juce::AudioProcessorValueTreeState& state, Host tabsHost)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      host (std::move (tabsHost)),
      enginePage (state, host.pages, host.toggleGrainSpacingMode),
      filterPage (state, host.pages),
      delayPage (state, host.pages),
      reverbPage (state, host.pages, host.impulseResponses),
      modulationPage (state, host.pages, { host.randomiseLfo, host.randomiseWander, host.randomiseMatrix })
{
    setTabBarDepth (34);
    // Tabs added at no size are laid out at a depth of zero, where the
    // framework's tab bar divides by zero: a provisional size that holds the
    // headers until the editor gives the real one.
    setSize (1000, 300);

    juce::Component* pages[] { &enginePage, &filterPage, &delayPage, &reverbPage, &modulationPage };

    for (size_t i = 0; i < std::size (tabHeaders); ++i)
        addTab (tabHeaders[i].name, themed (0xff0a0d1b), pages[i], false);

    updatePageOpacity();
    addComponentListener (this);

    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (auto* header = getTabbedButtonBar().getTabButton (i))
        {
            header->addMouseListener (this, false);
            header->setTooltip (tabHeaders[i].tooltip);
        }
    }
}

ControlTabs::~ControlTabs()
{
    removeComponentListener (this);

    for (int i = 0; i < getNumTabs(); ++i)
        if (auto* header = getTabbedButtonBar().getTabButton (i))
            header->removeMouseListener (this);

    // The pages are members: take them out of the tabs before they go.
    clearTabs();
}

void ControlTabs::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (getTabbedButtonBar().getTabButton (i) == e.eventComponent)
        {
            randomiseSection (i);
            return;
        }
    }
}

void ControlTabs::randomiseSection (int tabIndex)
{
    // Each header randomises its section through the processor, as one named
    // undo step: ENGINE the current engine, FILTER the filter, DELAY the
    // delay, REVERB the current reverb engine, MODULATION the matrix.
    const std::function<void()>* actions[] { &host.randomiseEngine, &host.randomiseFilter, &host.randomiseDelay,
                                             &host.randomiseReverb, &host.randomiseMatrix };

    if (tabIndex >= 0 && tabIndex < (int) std::size (actions) && *actions[tabIndex] != nullptr)
        (*actions[tabIndex])();
}

void ControlTabs::componentMovedOrResized (juce::Component&, bool, bool)
{
    // A new transform (the window's scale) arrives here too.
    updatePageOpacity();
}

void ControlTabs::updatePageOpacity()
{
    // Unscaled, a page's edges fall on whole pixels and its background covers
    // every one of them, so nothing below it needs drawing. Scaled, its edges
    // blend with what lies below, which is then drawn as usual.
    const bool opaque = ! isTransformed();

    for (auto* page : std::initializer_list<juce::Component*> { &enginePage, &filterPage, &delayPage, &reverbPage, &modulationPage })
        page->setOpaque (opaque);
}

int ControlTabs::currentModulationPage() const
{
    return modulationPage.getWorkspace().getCurrentPage();
}

//==============================================================================
void paintPanel (juce::Graphics& g, juce::Component& page)
{
    const auto bounds = page.getLocalBounds();
    const auto x = (float) bounds.getX(), y = (float) bounds.getY();
    const auto panel = juce::Rectangle<float> (x + 4.0f, y + 4.0f,
                                               (float) juce::jmax (bounds.getWidth() - 8, 0),
                                               (float) juce::jmax (bounds.getHeight() - 8, 0));

    const GradientPanel::Shape shape { bounds, panel, 10.0f, { x, y }, { (float) bounds.getRight(), (float) bounds.getBottom() } };
    GradientPanel::Look look { themed (0xff0c1226), themed (0xff060812), juce::Colours::transparentBlack };

    if (auto* tabs = page.findParentComponentOfClass<ControlTabs>())
    {
        // An opaque page paints the tab's background itself (see updatePageOpacity).
        if (page.isOpaque())
            look.under = tabs->getTabBackgroundColour (juce::jmax (0, tabs->getCurrentTabIndex()));

        tabs->pageBackground.draw (g, shape, look);
    }
    else
    {
        GradientPanel::drawDirectly (g, shape, look);
    }

    g.setColour (themed (0xff365d8f).withAlpha (0.5f));
    g.drawRoundedRectangle (panel, 10.0f, 1.0f);
}

void layoutCentredRow (const std::vector<juce::Component*>& controls, juce::Rectangle<int> area,
                       int maxCellWidth, int maxCellHeight)
{
    std::vector<juce::Component*> visible;

    for (auto* control : controls)
        if (control != nullptr && control->isVisible())
            visible.push_back (control);

    const int count = (int) visible.size();

    if (count == 0)
        return;

    const int cellWidth = juce::jmin (area.getWidth() / count, maxCellWidth);
    const int cellHeight = juce::jmin (area.getHeight(), maxCellHeight);
    const int rowLeft = area.getX() + (area.getWidth() - count * cellWidth) / 2;
    const int rowRight = rowLeft + count * cellWidth;
    const int top = area.getY() + (area.getHeight() - cellHeight) / 2;

    int x = rowLeft;

    for (auto* control : visible)
    {
        const int width = juce::jmin (cellWidth, rowRight - x);
        control->setBounds (x + 4, top + 2, juce::jmax (width - 8, 0), juce::jmax (cellHeight - 4, 0));
        x += cellWidth;
    }
}

void layoutButtonsBelowControls (const std::vector<juce::Component*>& controls,
                                 const std::vector<juce::Component*>& buttons,
                                 juce::Rectangle<int> strip, int maxButtonWidth)
{
    const size_t count = juce::jmin (controls.size(), buttons.size());

    for (size_t i = 0; i < count; ++i)
    {
        auto* button = buttons[i];
        auto* control = controls[i];

        if (button == nullptr)
            continue;

        if (control == nullptr || ! control->isVisible())
        {
            button->setBounds (0, 0, 0, 0);
            continue;
        }

        const int width = juce::jmin (control->getWidth() < 57 ? 40 : control->getWidth() - 16, maxButtonWidth);
        const int height = juce::jmin (strip.getHeight(), 24);
        const int top = juce::jmax (juce::jmin (strip.getBottom() - height, control->getBottom() + 2), 0);
        const int x = control->getX() + control->getWidth() / 2 - width / 2;

        button->setBounds (x, top, width, height);
    }
}
} // namespace Kelmora
