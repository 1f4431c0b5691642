#include "ui/controls/ControlTabs.h"

#include "ui/KelmTheme.h"

namespace Kelmora
{
namespace
{
using KelmTheme::themed;
using State = juce::AudioProcessorValueTreeState;
using Host = ControlTabs::Host;
using PagePointer = std::unique_ptr<juce::Component>;

/** One tab: its header's name and tooltip, the randomiser a right-click on
    the header calls, and how its page is made. */
struct PageEntry
{
    const char* name;
    const char* tooltip;
    std::function<void()> Host::* randomise;
    PagePointer (*make) (State&, const Host&);
};

// The tabs in their order. A new page is one entry here (and, when others
// need it by its type, a member like enginePage).
const PageEntry pageEntries[] {
    { "ENGINE", "Playback engine. Right-click this header to randomise the currently selected Granular or Spectral engine settings.",
      &Host::randomiseEngine,
      [] (State& state, const Host& host) -> PagePointer { return std::make_unique<EngineTab> (state, host.pages, host.toggleGrainSpacingMode); } },
    { "FILTER", "Filter. Right-click this header to randomise its settings; Cutoff is constrained to the central 40-60% of its parameter range.",
      &Host::randomiseFilter,
      [] (State& state, const Host& host) -> PagePointer { return std::make_unique<FilterTab> (state, host.pages); } },
    { "DELAY", "Delay. Right-click this header to randomise delay settings.",
      &Host::randomiseDelay,
      [] (State& state, const Host& host) -> PagePointer { return std::make_unique<DelayTab> (state, host.pages); } },
    { "REVERB", "Reverb. Right-click this header to randomise settings for the currently selected algorithmic/convolution engine.",
      &Host::randomiseReverb,
      [] (State& state, const Host& host) -> PagePointer { return std::make_unique<ReverbTab> (state, host.pages, host.impulseResponses); } },
    { "MODULATION", "Modulation. Right-click this header to randomise the matrix. External sources are only included when an external source is already in use.",
      &Host::randomiseMatrix,
      [] (State& state, const Host& host) -> PagePointer
      { return std::make_unique<ModulationTab> (state, host.pages, ModulationTab::Randomisers { host.randomiseLfo, host.randomiseWander, host.randomiseMatrix }); } },
};

std::vector<PagePointer> makePages (State& state, const Host& host)
{
    std::vector<PagePointer> pages;

    for (const auto& entry : pageEntries)
        pages.push_back (entry.make (state, host));

    return pages;
}
} // namespace

//==============================================================================
template <typename Page>
Page& ControlTabs::pageOfType() const
{
    Page* found = nullptr;

    for (const auto& page : pages)
        if (found == nullptr)
            found = dynamic_cast<Page*> (page.get());

    // Every page with a member of its own has an entry in the table.
    jassert (found != nullptr);
    return *found;
}

ControlTabs::ControlTabs (juce::AudioProcessorValueTreeState& state, Host tabsHost)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      host (std::move (tabsHost)),
      pages (makePages (state, host)),
      enginePage (pageOfType<EngineTab>()),
      filterPage (pageOfType<FilterTab>()),
      delayPage (pageOfType<DelayTab>()),
      reverbPage (pageOfType<ReverbTab>()),
      modulationPage (pageOfType<ModulationTab>())
{
    setTabBarDepth (34);
    // Tabs added at no size are laid out at a depth of zero, where the
    // framework's tab bar divides by zero: a provisional size that holds the
    // headers until the editor gives the real one.
    setSize (1000, 300);

    for (size_t i = 0; i < pages.size(); ++i)
        addTab (pageEntries[i].name, themed (0xff0a0d1b), pages[i].get(), false);

    updatePageOpacity();
    addComponentListener (this);

    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (auto* header = getTabbedButtonBar().getTabButton (i))
        {
            header->addMouseListener (this, false);
            header->setTooltip (pageEntries[i].tooltip);
        }
    }
}

ControlTabs::~ControlTabs()
{
    removeComponentListener (this);

    for (int i = 0; i < getNumTabs(); ++i)
        if (auto* header = getTabbedButtonBar().getTabButton (i))
            header->removeMouseListener (this);

    // Take the pages out of the tabs before they go, the last one first.
    clearTabs();

    while (! pages.empty())
        pages.pop_back();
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
    if (tabIndex < 0 || tabIndex >= (int) std::size (pageEntries))
        return;

    if (const auto& action = host.*(pageEntries[tabIndex].randomise); action != nullptr)
        action();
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

    for (auto& page : pages)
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
