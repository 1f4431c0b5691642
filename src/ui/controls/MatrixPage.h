#pragma once

// The MATRIX page of the modulation workspace: one row per matrix slot (route
// switch, source, destination, signed depth) in a scrolling page of one or two
// columns. A row keeps its lists valid as the modes change, and takes a
// source dragged from a source display. Message thread only.

#include "midi/MidiLearnSupport.h"
#include "ui/EditorTick.h"
#include "ui/controls/ControlAttachments.h"
#include "ui/controls/ModUi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace Kelmora::ModUi
{
/** The route switch: a toggle whose right-button press calls onRightClick
    instead of toggling. */
class RouteToggle : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool rightPress = false;
};

/** A list box whose popup lays its groups (a heading and its items) out in
    columns, never splitting a group, and which can show a drop highlight. */
class ColumnMenuCombo : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void setDropHighlight (bool on, juce::Colour colour);
    bool isDropHighlighted() const noexcept { return highlight; }
    juce::Colour getDropHighlightColour() const noexcept { return highlightColour; }

    /** How the popup packs groups of these row counts: the number of columns
        and the rows a column holds at most. */
    struct Packing
    {
        int columns = 1;
        int rowsPerColumn = 15;
    };
    static Packing pack (const std::vector<int>& groupRows);
    /** The columns that packing the groups in order under a limit of rows needs. */
    static int columnsNeeded (const std::vector<int>& groupRows, int limit);

    /** The popup menu this list shows, with its packing. */
    juce::PopupMenu buildColumnMenu (Packing& packing) const;

    void showPopup() override;
    void paintOverChildren (juce::Graphics&) override;

private:
    bool highlight = false;
    juce::Colour highlightColour { juce::Colours::transparentBlack };
};

/** One matrix slot: route switch (right-click clears the route), source and
    destination lists, signed depth. A pick in a list, a drop and a clear are
    each one undo step; the 8 Hz tick moves a route between the free and the
    synced delay time outside the undo history when the delay's timing
    changes, and refills the destination list when the modes that shape it
    change. A restored state (a host's, a preset's) brings its routes and its
    timing together and is kept as it comes. */
class MatrixRow : public juce::Component,
                  public juce::DragAndDropTarget
{
public:
    MatrixRow (std::shared_ptr<const Context> context, int slot);
    ~MatrixRow() override;

    void refreshSources();
    void refreshDestinations();
    /** Writes 1 to enabled. */
    void enableRoute();
    /** Writes 0 to enabled, source and destination as one undo step "Clear Mod Slot N"; the depth stays. */
    void clearRoute();

    /** One poll (what the tick runs). */
    void tick();

    int getSlot() const noexcept { return slot; }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    RouteToggle routeSwitch;
    ColumnMenuCombo sourceList;
    ColumnMenuCombo destinationList;
    KelmoraMidi::LearnSlider depthSlider;

private:
    void sourceUpdated (float value);
    void sourcePicked();
    void destinationUpdated (float value);
    void destinationPicked();
    /** Sets the source (first clearing a destination that is its own rate)
        inside the open step, without the attachments' own steps. */
    void writeSource (int source);
    bool hasUndo() const;
    /** The tick's first step: a route on the delay time the timing has just
        stopped using goes to the one it uses now. */
    void followDelayTiming();
    /** The delay time the timing uses (32 free, 34 synced; -1 unknown). */
    int delayTimeInUse() const;

    std::shared_ptr<const Context> context;
    int slot = 0;
    std::unique_ptr<SwitchAttachment> enabledAttachment;
    std::unique_ptr<juce::ParameterAttachment> sourceAttachment;
    std::unique_ptr<juce::ParameterAttachment> destinationAttachment;
    std::unique_ptr<SliderAttachment> depthAttachment;
    bool updatingSource = false;
    bool updatingDestination = false;
    juce::String layoutKey;
    // The delay timing and the count of restores as the last tick saw them.
    int seenDelayTime = -1;
    juce::uint64 seenRestores = 0;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixRow)
};

/** The 24 rows under a header of column titles, in a vertical scroller: two
    columns of 12 from a usable width of 1040, else one of 24; never
    narrower than 520. */
class MatrixPage : public juce::Component
{
public:
    explicit MatrixPage (std::shared_ptr<const Context> context);
    ~MatrixPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MatrixRow& row (int slot) { return *rows[(size_t) slot]; }
    int getColumnCount() const noexcept { return columns; }
    juce::Component& getContent() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    juce::Component content;
    juce::Viewport viewport;
    std::array<std::unique_ptr<MatrixRow>, 24> rows;
    juce::Rectangle<int> header;
    int columns = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixPage)
};
} // namespace Kelmora::ModUi
