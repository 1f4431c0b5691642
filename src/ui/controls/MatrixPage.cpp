/*
 * Lays out and runs the modulation matrix: a scrolling set of rows, each tying one route's switch,
 * source, destination and depth to its parameters. Parameter changes reach the lists through
 * attachments with a guard flag set, while picks, drops and clears write back through the shared
 * context, grouped into one undo transaction where an undo manager exists. A ticker in each row
 * refills the destination list when the layout key changes and moves a route between the delay
 * times when the delay's timing changes. The combo repacks its flat item list into balanced popup
 * columns. The row layout and the header titles share one column calculation, so they stay
 * aligned.
 */
#include "ui/controls/MatrixPage.h"

#include "ui/KelmTheme.h"
#include "ui/controls/ModSourceDisplays.h"

#include <cmath>

namespace Kelmora::ModUi
{
namespace
{
using KelmTheme::themed;

/** The widths of a row's columns inside a width: switch, source, destination. */
struct RowColumns
{
    int inner = 0, routeSwitch = 0, source = 0, destination = 0;
};

// The depth slider gets whatever the other three leave. A width of 520 gives inner 512, switch 50
// and rest 462, so source is 125, destination 162, and 175 remain for depth. The jmin and jmax
// calls keep very small widths from producing negative sizes.
RowColumns rowColumns (int width)
{
    RowColumns c;
    c.inner = juce::jmax (width - 8, 0);
    c.routeSwitch = juce::jmin (c.inner, 50);
    const int rest = c.inner - c.routeSwitch;
    c.source = juce::jmin (rest, juce::roundToInt (0.27 * rest));
    c.destination = juce::jmin (rest - c.source, juce::roundToInt (0.35 * rest));
    return c;
}
} // namespace

//==============================================================================
void RouteToggle::mouseDown (const juce::MouseEvent& e)
{
    // Remembered until the release, so that mouseUp can recognise the end of a right press even if
    // the modifiers no longer report that button.
    rightPress = e.mods.isRightButtonDown();

    if (rightPress)
    {
        if (onRightClick != nullptr)
            onRightClick();

        return;
    }

    juce::ToggleButton::mouseDown (e);
}

void RouteToggle::mouseUp (const juce::MouseEvent& e)
{
    // The release is withheld from the base class just as the press was; otherwise clearing a row
    // by right-click could also toggle its switch.
    if (rightPress || e.mods.isRightButtonDown())
    {
        rightPress = false;
        return;
    }

    juce::ToggleButton::mouseUp (e);
}

//==============================================================================
void ColumnMenuCombo::setDropHighlight (bool on, juce::Colour colour)
{
    // Repeated calls with the same state and colour cause no repaint.
    if (highlight == on && highlightColour == colour)
        return;

    highlight = on;
    highlightColour = colour;
    repaint();
}

// Fills columns in order and never splits a group. Groups of 10, 8 and 6 rows with a limit of 15
// need two columns: 10, then 8 + 6 = 14. A group taller than the limit still gets a column, which
// it shares with no other group.
int ColumnMenuCombo::columnsNeeded (const std::vector<int>& groupRows, int limit)
{
    int columns = 1, inColumn = 0;

    for (const int rows : groupRows)
    {
        // Empty groups take no space; buildColumnMenu skips them too, so both count the same
        // columns.
        if (rows <= 0)
            continue;

        if (inColumn > 0 && inColumn + rows > limit)
        {
            ++columns;
            inColumn = 0;
        }

        inColumn += rows;
    }

    return columns;
}

// Finds the fewest columns at the tallest allowed height, then lowers that height as far as the
// column count permits, so the columns come out even. Groups of 1, 9, 8 and 6 rows total 24 and
// need two columns at limit 15. The search starts at 12, where three columns would be needed, and
// stops at 14, which holds 1 + 9 and 8 + 6.
ColumnMenuCombo::Packing ColumnMenuCombo::pack (const std::vector<int>& groupRows)
{
    int total = 0, largest = 1;

    for (const int rows : groupRows)
    {
        total += juce::jmax (rows, 0);
        largest = juce::jmax (largest, rows);
    }

    // The limit is 15 rows unless a single group is taller, because a group is never split across
    // columns.
    const int limit = juce::jmax (15, largest);
    Packing packing;
    packing.columns = columnsNeeded (groupRows, limit);

    // The average column height rounded up, but no less than the largest group: no lower height
    // could hold the rows in this many columns.
    int target = juce::jmax ((total + packing.columns - 1) / packing.columns, largest);

    // At 15 or more the target has already reached the limit, since the columns counted above hold
    // at most limit rows each. There is nothing left to search.
    if (target > 14)
    {
        packing.rowsPerColumn = limit;
        return packing;
    }

    // The smallest column height that needs no more columns than the limit does.
    while (target < limit && columnsNeeded (groupRows, target) > packing.columns)
        ++target;

    packing.rowsPerColumn = juce::jmin (target, limit);
    return packing;
}

// Regroups the combo's own top-level items by section heading and writes them to a new menu with
// column breaks. It fills in packing for the caller, but leaves it untouched and returns an empty
// menu when there are no rows.
juce::PopupMenu ColumnMenuCombo::buildColumnMenu (Packing& packing) const
{
    struct Group
    {
        juce::String heading;
        std::vector<juce::PopupMenu::Item> items;

        // A heading takes a row of its own, so a heading with four items counts as 5. Separators
        // are not counted.
        int rows() const { return (int) items.size() + (heading.isNotEmpty() ? 1 : 0); }
    };

    // Starts with one group without a heading, to take items that come before the first section
    // header; groups.back() is therefore valid from the first item on.
    std::vector<Group> groups (1);

    for (juce::PopupMenu::MenuItemIterator it (*getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        // The original separators are dropped because new ones are placed between groups that
        // share a column.
        if (item.isSeparator)
            continue;

        if (item.isSectionHeader)
        {
            groups.push_back ({ item.text, {} });
            continue;
        }

        groups.back().items.push_back (item);
    }

    std::vector<int> rows;
    int total = 0;

    for (const auto& group : groups)
    {
        rows.push_back (group.rows());
        total += group.rows();
    }

    juce::PopupMenu menu;

    if (total == 0)
        return menu;

    packing = pack (rows);
    const int selected = getSelectedId();
    int inColumn = 0;

    for (const auto& group : groups)
    {
        const int groupRows = group.rows();

        if (groupRows == 0)
            continue;

        if (inColumn > 0)
        {
            // The same test as in columnsNeeded, with the height chosen by pack, so the breaks
            // made here match packing.columns.
            if (inColumn + groupRows > packing.rowsPerColumn)
            {
                menu.addColumnBreak();
                inColumn = 0;
            }
            else
            {
                menu.addSeparator();
            }
        }

        if (group.heading.isNotEmpty())
            menu.addSectionHeader (group.heading);

        for (const auto& item : group.items)
            menu.addItem (item.itemID, item.text, item.isEnabled, item.itemID == selected);

        inColumn += groupRows;
    }

    return menu;
}

void ColumnMenuCombo::showPopup()
{
    Packing packing;
    auto menu = buildColumnMenu (packing);

    // With nothing to arrange, the standard combo popup takes over and shows its own text for an
    // empty list.
    if (menu.getNumItems() == 0)
    {
        juce::ComboBox::showPopup();
        return;
    }

    menu.setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (getSelectedId())
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (juce::jmax (packing.columns, 1));

    // The menu runs asynchronously and the combo may be deleted while it is open, hence the
    // SafePointer instead of a plain this.
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<ColumnMenuCombo> (this)] (int result)
    {
        if (safe == nullptr)
            return;

        // Needed even when the menu is dismissed without a pick (result 0): it resets the combo's
        // record of an open popup, without which a later click would not open the menu again.
        safe->hidePopup();

        if (result != 0)
            safe->setSelectedId (result, juce::sendNotificationAsync);
    });
}

void ColumnMenuCombo::paintOverChildren (juce::Graphics& g)
{
    if (! highlight)
        return;

    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (highlightColour.withAlpha (0.2f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (highlightColour);
    g.drawRoundedRectangle (area, 4.0f, 2.0f);
}

//==============================================================================
MatrixRow::MatrixRow (std::shared_ptr<const Context> sharedContext, int index)
    : context (std::move (sharedContext)), slot (juce::jlimit (0, 23, index))
{
    // The constructor limits slot to 0..23, and the other methods index the slots with it
    // unchecked.
    const auto& ids = context->slots[(size_t) slot];

    routeSwitch.setButtonText (juce::String (slot + 1));
    routeSwitch.setTooltip ("Switches this route on and off. Right-click clears the row's source and destination.");
    routeSwitch.onRightClick = [this] { clearRoute(); };

    // The layout key, restore count and delay time are recorded before the ticker starts, so the
    // first tick compares against the current state and does not take it for a change.
    layoutKey = context->destinationLayoutKey != nullptr ? context->destinationLayoutKey() : juce::String();
    seenRestores = context->restoresDone != nullptr ? context->restoresDone() : 0;
    seenDelayTime = delayTimeInUse();
    refreshSources();
    refreshDestinations();

    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 22);
    depthSlider.parameterId = ids.amount != nullptr ? juce::String (ids.amount) : juce::String();
    depthSlider.setTooltip ("Signed modulation depth: positive follows the source; negative inverts it. Right-click for MIDI Learn.");

    sourceList.setTooltip ("Choose a modulation source. Choosing one switches the row on. A mini display from the header can also be dropped here.");
    destinationList.setTooltip ("Choose the target for this row. Choosing one switches the row on.");

    addAndMakeVisible (routeSwitch);
    addAndMakeVisible (sourceList);
    addAndMakeVisible (destinationList);
    addAndMakeVisible (depthSlider);

    if (auto* state = context->parameters)
    {
        if (context->parameter (ids.enabled) != nullptr)
            enabledAttachment = std::make_unique<SwitchAttachment> (*state, ids.enabled, routeSwitch);

        // A JUCE slider attachment sets the slider's double-click value to the parameter's
        // default, so the return to 0 has to be set after this.
        if (context->parameter (ids.amount) != nullptr)
            depthAttachment = std::make_unique<SliderAttachment> (*state, ids.amount, depthSlider);

        if (auto* source = context->parameter (ids.source))
        {
            sourceAttachment = std::make_unique<juce::ParameterAttachment> (*source, [this] (float v) { sourceUpdated (v); },
                                                                            state->undoManager);
            // Selects the stored source in the list filled above. The pick handler is connected
            // only afterwards, so this first selection cannot count as a user's choice.
            sourceAttachment->sendInitialUpdate();
            sourceList.onChange = [this] { sourcePicked(); };
        }

        if (auto* destination = context->parameter (ids.destination))
        {
            destinationAttachment = std::make_unique<juce::ParameterAttachment> (*destination, [this] (float v) { destinationUpdated (v); },
                                                                                 state->undoManager);
            destinationAttachment->sendInitialUpdate();
            destinationList.onChange = [this] { destinationPicked(); };
        }

        // Without parameters there is nothing to follow, so the row stays unattached and its
        // ticker never starts.
        ticker.start (8, [this] { tick(); });
    }

    // Double-click (or alt-click) returns the depth to 0.
    depthSlider.setDoubleClickReturnValue (true, 0.0);
}

// The ticker and both handlers capture this, so they are disconnected before the members go away.
MatrixRow::~MatrixRow()
{
    ticker.stop();
    sourceList.onChange = nullptr;
    destinationList.onChange = nullptr;
}

// Guards the beginTransaction calls. Without an undo manager the same parameter writes still take
// place.
bool MatrixRow::hasUndo() const
{
    return context->parameters != nullptr && context->parameters->undoManager != nullptr;
}

void MatrixRow::refreshSources()
{
    if (context->fillSourceCombo == nullptr)
        return;

    const auto* id = context->slots[(size_t) slot].source;
    // Item ids are the parameter value plus one, because a ComboBox reserves id 0 for no
    // selection: source 3 is item 4. A missing parameter selects item 1, the value 0.
    const int itemId = context->rawPointer (id) != nullptr ? juce::roundToInt (context->raw (id)) + 1 : 1;

    // Keeps sourcePicked from treating a change made during the refill as a pick. The setter
    // restores the earlier value on leaving, so nested use does not drop an outer guard.
    const juce::ScopedValueSetter<bool> guard (updatingSource, true);
    context->fillSourceCombo (sourceList);
    sourceList.setSelectedId (itemId, juce::dontSendNotification);
}

// Refills the list from the stored source and destination, so a new source must be written before
// this is called. The current destination is passed to the fill function as well.
void MatrixRow::refreshDestinations()
{
    if (context->fillDestinationCombo == nullptr)
        return;

    const auto& ids = context->slots[(size_t) slot];
    const int destination = juce::roundToInt (context->raw (ids.destination));

    const juce::ScopedValueSetter<bool> guard (updatingDestination, true);
    context->fillDestinationCombo (destinationList, destination);

    // An LFO is never offered its own rate, but a route that has it keeps showing it.
    if (context->lfoRateDestination != nullptr)
    {
        const int ownRate = context->lfoRateDestination (juce::roundToInt (context->raw (ids.source)));

        // If the source's own rate is destination 7, item 8 is removed, unless the route already
        // has destination 7.
        if (ownRate >= 0 && ownRate != destination)
            ComboTools::removeItem (destinationList, ownRate + 1);
    }

    destinationList.setSelectedId (destination + 1, juce::dontSendNotification);
}

void MatrixRow::enableRoute()
{
    context->setPlain (context->slots[(size_t) slot].enabled, 1.0f);
}

// Switches the route off and sets source and destination to 0 inside one transaction. The depth
// keeps its value.
void MatrixRow::clearRoute()
{
    const auto& ids = context->slots[(size_t) slot];

    if (hasUndo())
        context->beginTransaction ("Clear Mod Slot " + juce::String (slot + 1));

    context->setPlain (ids.enabled, 0.0f);
    context->setPlain (ids.source, 0.0f);
    context->setPlain (ids.destination, 0.0f);
    context->recordPending();
}

// Opens no transaction of its own; callers begin one first, so that the extra destination write
// belongs to the same step as the source.
void MatrixRow::writeSource (int source)
{
    const auto& ids = context->slots[(size_t) slot];

    if (context->lfoRateDestination != nullptr)
    {
        const int ownRate = context->lfoRateDestination (source);

        // The destination is cleared before the source is written, so the two writes never pass
        // through a state where the source is paired with its own rate.
        if (ownRate >= 0 && ownRate == juce::roundToInt (context->raw (ids.destination)))
            context->setPlain (ids.destination, 0.0f);
    }

    context->setPlain (ids.source, (float) source);
}

void MatrixRow::sourceUpdated (float value)
{
    {
        const juce::ScopedValueSetter<bool> guard (updatingSource, true);
        sourceList.setSelectedId (juce::roundToInt (value) + 1, juce::dontSendNotification);
    }

    // The own-rate exclusion follows the source.
    refreshDestinations();
}

void MatrixRow::sourcePicked()
{
    if (updatingSource || sourceAttachment == nullptr)
        return;

    const int id = sourceList.getSelectedId();
    // Ids 0 (nothing selected) and 1 both mean source 0; id 5 means source 4. Picking 0 leaves the
    // switch as it is.
    const int source = id < 2 ? 0 : id - 1;

    // One step: a destination that is the new source's own rate is cleared
    // with the pick, and the pick switches the route on.
    if (hasUndo())
        context->beginTransaction ({});

    writeSource (source);

    if (source != 0)
        enableRoute();

    context->recordPending();
    refreshDestinations();
}

void MatrixRow::destinationUpdated (float value)
{
    const int itemId = juce::roundToInt (value) + 1;

    {
        const juce::ScopedValueSetter<bool> guard (updatingDestination, true);

        // A destination the modes hide comes back into the list while a route has it.
        if (destinationList.indexOfItemId (itemId) < 0)
            refreshDestinations();

        destinationList.setSelectedId (itemId, juce::dontSendNotification);
    }

    refreshSources();
}

// Unlike sourcePicked, this does not test for the source's own rate: refreshDestinations leaves
// that item out of the list unless the route already has it.
void MatrixRow::destinationPicked()
{
    if (updatingDestination || destinationAttachment == nullptr)
        return;

    const int id = destinationList.getSelectedId();
    const int destination = id < 2 ? 0 : id - 1;

    if (hasUndo())
        context->beginTransaction ({});

    context->setPlain (context->slots[(size_t) slot].destination, (float) destination);

    if (destination != 0)
        enableRoute();

    context->recordPending();
}

// The delay-time destination that the current timing uses, or -1 when the context offers no
// mapping, in which case followDelayTiming moves nothing.
int MatrixRow::delayTimeInUse() const
{
    return context->canonicalDestination != nullptr ? context->canonicalDestination ((int) ModulationDestination::delayFreeTime) : -1;
}

void MatrixRow::followDelayTiming()
{
    // The count first: a restore that ends after it is seen at the next tick.
    const auto restores = context->restoresDone != nullptr ? context->restoresDone() : 0;
    const int delayTime = delayTimeInUse();
    const bool timingChanged = delayTime != seenDelayTime && restores == seenRestores;
    // Both values are stored before the early return, so a timing change that arrives with a
    // restore is absorbed. If the count goes from 4 to 5 in the same tick as the time changes,
    // nothing is moved, and the next tick compares against the new pair.
    seenDelayTime = delayTime;
    seenRestores = restores;

    // A route on one delay time follows a change of the delay's timing to
    // the other; the move is not a user's action, so undo passes over it. A
    // restore changes the timing and the routes at once: what it brings
    // stays as it is, and a route the host or a preset put on the time the
    // timing does not use plays on the one it does (the engine maps them).
    if (! timingChanged || delayTime < 0)
        return;

    const auto* id = context->slots[(size_t) slot].destination;
    const int destination = juce::roundToInt (context->raw (id));
    // canonicalDestination is set whenever delayTime is 0 or more, so the call needs no null test.
    // A destination that maps to itself is not written.
    if (const int mapped = context->canonicalDestination (destination); mapped != destination)
        context->setPlainOutsideHistoryUnlessRestored (id, (float) mapped, restores);
}

void MatrixRow::tick()
{
    followDelayTiming();

    // Read after the route may have moved. Without a key function both keys are empty strings, and
    // the tick never refills the list.
    const auto key = context->destinationLayoutKey != nullptr ? context->destinationLayoutKey() : juce::String();

    if (key != layoutKey)
    {
        layoutKey = key;
        refreshDestinations();
    }
}

// Accepts whatever MiniDisplay::parse can read. The parsed source is discarded here, and the enter
// and drop handlers parse the description again.
bool MatrixRow::isInterestedInDragSource (const SourceDetails& details)
{
    SourceRef dragged;
    bool swap = false;
    return MiniDisplay::parse (details.description, dragged, swap);
}

void MatrixRow::itemDragEnter (const SourceDetails& details)
{
    SourceRef dragged;
    bool swap = false;

    if (MiniDisplay::parse (details.description, dragged, swap))
        sourceList.setDropHighlight (true, colourFor (dragged.kind));
}

void MatrixRow::itemDragExit (const SourceDetails&)
{
    sourceList.setDropHighlight (false, juce::Colours::transparentBlack);
}

void MatrixRow::itemDropped (const SourceDetails& details)
{
    // Cleared before the checks below, so the highlight goes even when the drop is not used.
    sourceList.setDropHighlight (false, juce::Colours::transparentBlack);

    SourceRef dragged;
    bool swap = false;

    if (! MiniDisplay::parse (details.description, dragged, swap) || sourceAttachment == nullptr)
        return;

    // One named step: the destination (when it is the source's own rate),
    // the source and the switch, written inside it without the attachments'
    // own steps.
    if (hasUndo())
        context->beginTransaction ("Assign " + nameFor (dragged) + " to Mod Slot " + juce::String (slot + 1));

    // The source goes first because refreshDestinations reads the stored source to decide which
    // rate to leave out.
    writeSource (context->matrixSourceFor (dragged));
    refreshDestinations();
    context->setPlain (context->slots[(size_t) slot].enabled, 1.0f);
    context->recordPending();
}

void MatrixRow::paint (juce::Graphics& g)
{
    // Shades every second row; slot counts from 0, so these are the rows numbered 2, 4, 6 and so
    // on.
    if (slot % 2 == 1)
    {
        g.setColour (themed (0xff14213a).withAlpha (0.35f));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 3.0f);
    }
}

// Margins of 4 at the sides and 3 above and below match the width - 8 in rowColumns and the height
// - 6 here. At 520 by 32 the switch starts at 4, the source list at 56, the destination list at
// 181 and the depth slider at 344, each 26 high.
void MatrixRow::resized()
{
    const int x0 = 4, top = 3;
    const int height = juce::jmax (getHeight() - 6, 0);
    const auto c = rowColumns (getWidth());
    const int rest = c.inner - c.routeSwitch;

    routeSwitch.setBounds (x0, top, c.routeSwitch, height);
    sourceList.setBounds (x0 + c.routeSwitch + 2, top, juce::jmax (c.source - 4, 0), height);
    destinationList.setBounds (x0 + c.routeSwitch + c.source + 2, top, juce::jmax (c.destination - 4, 0), height);
    depthSlider.setBounds (x0 + c.routeSwitch + c.source + c.destination + 3, top,
                           juce::jmax (rest - c.source - c.destination - 6, 0), height);
}

//==============================================================================
MatrixPage::MatrixPage (std::shared_ptr<const Context> context)
{
    // The false leaves ownership of content with the page; the viewport must not delete a member.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    for (int i = 0; i < (int) rows.size(); ++i)
    {
        rows[(size_t) i] = std::make_unique<MatrixRow> (context, i);
        content.addAndMakeVisible (*rows[(size_t) i]);
    }
}

MatrixPage::~MatrixPage()
{
    // Detaches content while both objects still exist.
    viewport.setViewedComponent (nullptr, false);
}

void MatrixPage::resized()
{
    auto area = getLocalBounds();
    header = area.removeFromTop (juce::jmin (area.getHeight(), 20));
    viewport.setBounds (area);

    // The scroll bar's width is set aside whether or not the bar shows, so its appearance does not
    // alter the layout.
    const int usable = viewport.getWidth() - viewport.getScrollBarThickness();
    // Two columns appear only when each can have the 520 that a single column has as its minimum.
    columns = usable >= 1040 ? 2 : 1;
    const int contentWidth = juce::jmax (usable, 520);
    // The row count must divide evenly by the columns, or the remainder would land in an extra
    // column. With 24 rows in two columns this is 12, so row index 13 goes to the second column at
    // y = 32.
    const int perColumn = (int) rows.size() / columns;
    const int columnWidth = contentWidth / columns;

    content.setSize (contentWidth, 32 * perColumn);
    // Paint derives its column width from the header, so the header must take the content's width,
    // not the viewport's.
    header.setWidth (contentWidth);

    for (int i = 0; i < (int) rows.size(); ++i)
        rows[(size_t) i]->setBounds ((i / perColumn) * columnWidth, (i % perColumn) * 32, columnWidth, 32);

    repaint();
}

void MatrixPage::paint (juce::Graphics& g)
{
    g.setColour (themed (0xffa8c9ea));
    g.setFont (juce::Font (12.0f));

    // Uses the same column width and rowColumns split as the rows. The jmax avoids a division by
    // zero should columns be 0.
    const int columnWidth = header.getWidth() / juce::jmax (columns, 1);
    const auto c = rowColumns (columnWidth);
    const int n = c.routeSwitch, s = c.source, d = c.destination, b = c.inner;

    for (int column = 0; column < columns; ++column)
    {
        const int x = header.getX() + column * columnWidth;
        auto title = [&] (const char* text, int left, int width)
        {
            g.drawText (text, x + left, header.getY(), width, header.getHeight(), juce::Justification::centredLeft, true);
        };

        title ("SLOT", 4, n);
        // This title and the two after it start 2 pixels to the right of the control below: the
        // source list begins at n + 6, its title at n + 8.
        title ("SOURCE", n + 8, juce::jmax (s - 8, 0));
        title ("DESTINATION", n + 8 + s, juce::jmax (d - 8, 0));
        title ("SIGNED DEPTH (+/-)", n + s + d + 9, juce::jmax (b - n - s - d - 10, 0));
    }
}
} // namespace Kelmora::ModUi
