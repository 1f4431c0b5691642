/*
 * Runs a tabbed workspace in which one index ties together a tab, an entry of `pages` and an entry
 * of `minis`; the matrix comes last and has no small display. The constructor adds the caller's
 * pages, then two sequencers, then the matrix. A tab change comes back through the bar's change
 * message to updateVisiblePage, which sets what is visible and then lays out by calling resized.
 * Tab buttons look their source up in the bar by index and hand drops to applyDrop. Right-clicks
 * on tabs reach mouseDown because the workspace listens to the buttons.
 */
#include "ui/controls/ModWorkspace.h"

#include "ui/controls/ModTransfers.h"

namespace Kelmora::ModUi
{
namespace
{
using KelmTheme::themed;

/** A workspace tab: a drop target for sources, lit in the dragged source's
    colour while a drag it accepts hovers over it. */
class SourceTabButton : public juce::TabBarButton,
                        public juce::DragAndDropTarget
{
public:
    SourceTabButton (const juce::String& name, SourceTabBar& ownerBar)
        : juce::TabBarButton (name, ownerBar), bar (ownerBar)
    {
    }

    bool isInterestedInDragSource (const SourceDetails& details) override
    {
        SourceRef dragged, shown;
        bool swap = false;
        // Turned away are a drag that does not parse, a drag onto the source's own tab, and a drag
        // onto a tab without a source, such as MATRIX.
        return MiniDisplay::parse (details.description, dragged, swap) && bar.sourceAt (getIndex(), shown) && shown != dragged;
    }

    void itemDragEnter (const SourceDetails& details) override
    {
        SourceRef dragged;
        bool swap = false;

        if (MiniDisplay::parse (details.description, dragged, swap))
        {
            highlight = true;
            highlightColour = colourFor (dragged);
            repaint();
        }
    }

    void itemDragExit (const SourceDetails&) override
    {
        highlight = false;
        repaint();
    }

    void itemDropped (const SourceDetails& details) override
    {
        // The framework sends no itemDragExit after a drop, so the highlight has to be cleared
        // here too.
        highlight = false;
        repaint();

        SourceRef dragged, shown;
        bool swap = false;

        if (MiniDisplay::parse (details.description, dragged, swap) && bar.sourceAt (getIndex(), shown))
            applyDrop (bar.getContext(), dragged, shown, swap);
    }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown) override
    {
        juce::TabBarButton::paintButton (g, isMouseOver, isMouseDown);

        if (! highlight)
            return;

        // The 2 px outline is centred on the edge of this area and reaches 1 px outside it; the
        // 1.5 px inset keeps it within the button.
        const auto area = getLocalBounds().toFloat().reduced (1.5f);

        if (area.isEmpty())
            return;

        g.setColour (highlightColour.withAlpha (0.22f));
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (highlightColour);
        g.drawRoundedRectangle (area, 4.0f, 2.0f);
    }

private:
    SourceTabBar& bar;
    bool highlight = false;
    juce::Colour highlightColour;
};

constexpr const char* sequencerTooltip = "Step sequencer. Right-click this header to generate a new pattern.";
constexpr const char* matrixTooltip = "The 24-slot modulation matrix. Right-click this header to randomise it.";
/** The height of the row of source tabs and small displays. */
constexpr int tabRowHeight = 28;
} // namespace

//==============================================================================
SourceTabBar::SourceTabBar (std::shared_ptr<const Context> sharedContext)
    : juce::TabbedButtonBar (juce::TabbedButtonBar::TabsAtTop), context (std::move (sharedContext))
{
}

void SourceTabBar::appendSource (std::optional<SourceRef> source)
{
    sources.push_back (source);
}

bool SourceTabBar::sourceAt (int tabIndex, SourceRef& source) const
{
    // A button that is not in the bar reports index -1, which must be turned away before the cast
    // to an unsigned size.
    if (tabIndex < 0 || tabIndex >= (int) sources.size() || ! sources[(size_t) tabIndex].has_value())
        return false;

    source = *sources[(size_t) tabIndex];
    return true;
}

juce::TabBarButton* SourceTabBar::createTabButton (const juce::String& tabName, int)
{
    return new SourceTabButton (tabName, *this);
}

//==============================================================================
Workspace::Workspace (std::shared_ptr<const Context> sharedContext, const std::vector<SourcePage>& callerPages)
    : context (std::move (sharedContext)), tabBar (context)
{
    const auto tabColour = themed (0xff0a0d1b);
    addAndMakeVisible (tabBar);
    // Tabs added to a bar of no height are laid out at a depth of zero, where
    // the framework divides by zero: the bar has its row's height from the
    // start, and its real bounds once the workspace is laid out.
    tabBar.setSize (0, tabRowHeight);

    // firstSequencerPage is a constant, so the sequencers land on pages 8 and 9 only if the caller
    // hands in exactly eight pages.
    for (const auto& page : callerPages)
        addPage (page.title, page.component, page.source, page.tooltip, tabColour);

    for (int i = 0; i < 2; ++i)
    {
        sequencers[(size_t) i] = std::make_unique<StepSequencerPanel> (context, i);
        addPage ("SEQ " + juce::String (i + 1), sequencers[(size_t) i].get(), SourceRef { SourceKind::stepSequencer, i },
                 sequencerTooltip, tabColour);
    }

    matrix = std::make_unique<MatrixPage> (context);
    // The matrix bypasses addPage, which would also give it a small display; `minis` is therefore
    // one shorter than `pages`.
    tabBar.appendSource (std::nullopt);
    tabBar.addTab ("MATRIX", tabColour, -1);

    if (auto* button = tabBar.getTabButton (tabBar.getNumTabs() - 1))
    {
        button->addMouseListener (this, false);
        button->setTooltip (matrixTooltip);
    }

    pages.push_back (matrix.get());
    addChildComponent (*matrix);

    tabBar.addChangeListener (this);
    theme->listeners.add (this);

    tabBar.setCurrentTabIndex (0, false);
    updateVisiblePage();
}

Workspace::~Workspace()
{
    theme->listeners.remove (this);
    tabBar.removeChangeListener (this);

    for (int i = 0; i < tabBar.getNumTabs(); ++i)
        if (auto* button = tabBar.getTabButton (i))
            button->removeMouseListener (this);
}

void Workspace::addPage (const juce::String& title, juce::Component* component, std::optional<SourceRef> source,
                         const juce::String& tooltip, juce::Colour tabColour)
{
    // Taken before the push, this is the index of the new tab, and the display's click handler
    // keeps it by value. appendSource and addTab must be called in pairs, or sourceAt would answer
    // for the wrong tab.
    const int page = (int) pages.size();

    tabBar.appendSource (source);
    tabBar.addTab (title, tabColour, -1);

    if (auto* button = tabBar.getTabButton (tabBar.getNumTabs() - 1))
    {
        button->addMouseListener (this, false);
        button->setTooltip (tooltip);
    }

    pages.push_back (component);

    if (component != nullptr)
        addChildComponent (component);

    auto display = std::make_unique<MiniDisplay> (context, source.value_or (SourceRef {}));
    display->onClick = [this, page] { showTab (page); };
    addAndMakeVisible (*display);
    minis.push_back (std::move (display));
}

bool Workspace::compactArrangement() const
{
    const int current = getCurrentPage();
    return matrix != nullptr && ! theme->settings.relaxedSourceLayout && current >= 0 && current < firstSequencerPage;
}

bool Workspace::matrixUnderSourcePage() const
{
    const int current = getCurrentPage();
    return current >= 0 && current < firstSequencerPage && ! theme->settings.relaxedSourceLayout;
}

void Workspace::updateVisiblePage()
{
    const int current = getCurrentPage();

    for (int i = 0; i < (int) pages.size(); ++i)
        if (auto* page = pages[(size_t) i])
            page->setVisible (i == current);

    // The loop above has just hidden the matrix, as it is not the current page; here it is brought
    // back below the source page.
    if (compactArrangement())
        matrix->setVisible (true);

    for (int i = 0; i < (int) minis.size(); ++i)
        minis[(size_t) i]->setSelected (i == current);

    // Called directly, because a tab or setting change alters the split of the area without
    // changing the workspace's own size.
    resized();
}

void Workspace::showTab (int page)
{
    // With 11 tabs, page 99 becomes 10 and -3 becomes 0. The change message is delivered
    // asynchronously, so getCurrentPage answers with the new page before the components are
    // switched.
    tabBar.setCurrentTabIndex (juce::jlimit (0, juce::jmax (0, tabBar.getNumTabs() - 1), page), true);
}

void Workspace::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateVisiblePage();
}

void Workspace::uiSettingsChanged (bool coloursChanged)
{
    if (! coloursChanged)
        updateVisiblePage();
}

void Workspace::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    for (int i = 0; i < tabBar.getNumTabs(); ++i)
    {
        if (tabBar.getTabButton (i) != e.eventComponent)
            continue;

        // Sequencer pages are randomised here by their own panels; page 9, for instance, goes to
        // sequencers[1]. Other pages are left to the owner's callback, when there is one.
        if (i == firstSequencerPage || i == firstSequencerPage + 1)
            sequencers[(size_t) (i - firstSequencerPage)]->randomise();
        else if (onHeaderRightClick != nullptr)
            onHeaderRightClick (i);

        return;
    }
}

// The source page gets 190 px while that is more than half the area, then half, up to 250. An area
// of 300 gives 190, 400 gives 200 and 600 gives 250; at 100 the source page takes it all and the
// matrix gets nothing.
int Workspace::compactSourcePageHeight (int pageAreaHeight)
{
    const int p = pageAreaHeight;
    const int lo = juce::jmin (p, 190);
    const int half = juce::roundToInt (p / 2.0);

    if (lo > half)
        return lo;

    return juce::jmin (half, juce::jmax (p - 84, lo), p, 250);
}

void Workspace::resized()
{
    const auto bounds = getLocalBounds();

    // Nothing to lay out before the workspace has a size (it is built at
    // none): a tab bar laid out at no depth divides by zero.
    if (bounds.isEmpty())
        return;

    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int barHeight = juce::jmin (tabRowHeight, h);

    // The small displays share the right end of the bar row.
    int bestTabs = 0;

    for (int i = 0; i < tabBar.getNumTabs(); ++i)
        if (auto* button = tabBar.getTabButton (i))
            bestTabs += button->getBestTabLength (barHeight);

    const int count = juce::jmax (1, (int) minis.size());
    // With w = 1000, tabs needing 400 and 10 displays, a slot is 58, a display 55 and the strip
    // 584, which leaves the tabs 416. A slot below 28, even a negative one, gives displays of 25,
    // and the tabs have to make do with the rest.
    const int slot = (w - bestTabs - 16) / count;
    const int displayWidth = slot < 28 ? 25 : juce::jmin (slot, 67) - 3;
    const int stripWidth = juce::jmin ((displayWidth + 3) * count + 4, w);

    int displayX = x + w - stripWidth + juce::jmin (4, stripWidth);
    int widthLeft = x + w - displayX;

    for (auto& display : minis)
    {
        const int width = juce::jmin (displayWidth, juce::jmax (widthLeft, 0));
        display->setBounds (displayX, y + 3, width, juce::jmax (barHeight - 6, 0));
        displayX += width;
        widthLeft -= width;
        const int gap = juce::jmin (3, juce::jmax (widthLeft, 0));
        displayX += gap;
        widthLeft -= gap;
    }

    tabBar.setBounds (x, y, w - stripWidth, barHeight);

    const int pageTop = y + barHeight + juce::jmin (2, h - barHeight);
    const auto pageArea = juce::Rectangle<int> (x, pageTop, w, y + h - pageTop);

    if (compactArrangement())
    {
        const int p = pageArea.getHeight();
        const int sourceHeight = compactSourcePageHeight (p);

        // The sequencer pages get the short height as well while hidden; switching to one runs
        // resized again, which gives it the full area.
        for (auto* page : pages)
            if (page != nullptr && page != matrix.get())
                page->setBounds (pageArea.withHeight (sourceHeight));

        const int matrixTop = sourceHeight + juce::jmin (4, p - sourceHeight);
        matrix->setBounds (pageArea.withTrimmedTop (matrixTop));
        return;
    }

    for (auto* page : pages)
        if (page != nullptr)
            page->setBounds (pageArea);
}
} // namespace Kelmora::ModUi
