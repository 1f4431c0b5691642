#pragma once

// The modulation workspace: the tabbed area of the MODULATION page, with a
// page per LFO and wandering source (handed in), two step-sequencer pages and
// the matrix, a strip of small live displays beside the tabs, and drops of
// one source on another's display or tab. Message thread only.

#include "ui/KelmTheme.h"
#include "ui/controls/MatrixPage.h"
#include "ui/controls/ModSourceDisplays.h"
#include "ui/controls/StepSequencerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Kelmora::ModUi
{
/** The workspace's tab bar: it knows which source each tab shows, and its
    buttons are drop targets for sources. */
class SourceTabBar : public juce::TabbedButtonBar
{
public:
    explicit SourceTabBar (std::shared_ptr<const Context> context);

    /** Records what the next tab shows: a source, or nothing (MATRIX). */
    void appendSource (std::optional<SourceRef> source);

    /** The source a tab shows; false (and `source` untouched) for a tab
        that shows none or does not exist. */
    bool sourceAt (int tabIndex, SourceRef& source) const;

    const Context& getContext() const noexcept { return *context; }

protected:
    juce::TabBarButton* createTabButton (const juce::String& tabName, int tabIndex) override;

private:
    std::shared_ptr<const Context> context;
    std::vector<std::optional<SourceRef>> sources;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceTabBar)
};

class Workspace : public juce::Component,
                  public juce::DragAndDropContainer,
                  private juce::ChangeListener,
                  private KelmTheme::Manager::Listener
{
public:
    /** A page the owner hands in (the owner keeps it). */
    struct SourcePage
    {
        juce::String title;
        juce::Component* component = nullptr;
        SourceRef source;
        juce::String tooltip;
    };

    /** The page numbers: 0-3 LFOs, 4-7 wandering sources, 8-9 sequencers, 10 the matrix. */
    static constexpr int firstSequencerPage = 8;
    static constexpr int matrixPageNumber = 10;

    Workspace (std::shared_ptr<const Context> context, const std::vector<SourcePage>& pages);
    ~Workspace() override;

    /** A right-click on the tab of a page other than the sequencers'; may be empty. */
    std::function<void (int page)> onHeaderRightClick;

    /** The page showing: 0-10 (a new workspace shows 0, "LFO 1"). */
    int getCurrentPage() const { return tabBar.getCurrentTabIndex(); }

    /** Shows the current page (and the matrix below a source page in the
        compact arrangement), marks its display, and lays out. */
    void updateVisiblePage();
    /** Makes a page (clamped) current. */
    void showTab (int page);
    /** True when the current page is a source page and the matrix sits below it. */
    bool matrixUnderSourcePage() const;

    /** How a page area of this height is split in the compact arrangement:
        the source page's height, the matrix taking the rest after a gap. */
    static int compactSourcePageHeight (int pageAreaHeight);

    SourceTabBar& getTabBar() noexcept { return tabBar; }
    MiniDisplay& miniDisplay (int page) { return *minis[(size_t) page]; }
    int miniDisplayCount() const noexcept { return (int) minis.size(); }
    StepSequencerPanel& sequencerPanel (int index) { return *sequencers[(size_t) juce::jlimit (0, 1, index)]; }
    MatrixPage& getMatrixPage() noexcept { return *matrix; }
    juce::Component* pageComponent (int page) const { return pages[(size_t) page]; }

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    void addPage (const juce::String& title, juce::Component* component, std::optional<SourceRef> source,
                  const juce::String& tooltip, juce::Colour tabColour);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void uiSettingsChanged (bool coloursChanged) override;
    bool compactArrangement() const;

    std::shared_ptr<const Context> context;
    SourceTabBar tabBar;
    std::vector<juce::Component*> pages;
    std::vector<std::unique_ptr<MiniDisplay>> minis;
    std::array<std::unique_ptr<StepSequencerPanel>, 2> sequencers;
    std::unique_ptr<MatrixPage> matrix;
    juce::SharedResourcePointer<KelmTheme::Manager> theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Workspace)
};
} // namespace Kelmora::ModUi
