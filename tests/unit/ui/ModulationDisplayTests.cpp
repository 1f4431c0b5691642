// The modulation workspace's pure parts: the trace a display records and the
// curve it draws, the drag payload, the shape view's span, the column popup's
// packing, and the layouts with thresholds (the compact split, the scope's
// width, the matrix's columns, a narrow sequencer page).

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/controls/ControlPageHost.h"
#include "ui/controls/ModTransfers.h"
#include "ui/controls/ModulationTab.h"

#include <cmath>

using namespace KelmoraTest;
using namespace Kelmora::ModUi;
using Kelmora::Feel;
using Kelmora::LongDivision;

namespace
{
/** A modulation record without a processor: identifiers and numbers only. */
std::shared_ptr<const Context> bareContext()
{
    // The record is filled while it is still mutable and handed out as pointer to const, so the
    // workspace, matrix and sequencer tests can build components from it without a processor.
    auto c = std::make_shared<Context>();
    fillIdentifiers (*c);
    return c;
}

/** The points a path passes through (its segment ends), in order. */
std::vector<juce::Point<float>> pathEnds (const juce::Path& path)
{
    std::vector<juce::Point<float>> ends;

    // A quadratic segment ends at its second coordinate pair, as the first is the control point.
    // Cubic and closing segments are skipped, so a path drawn with those would yield fewer ends.
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            ends.emplace_back (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::quadraticTo)
            ends.emplace_back (it.x2, it.y2);
    }

    return ends;
}
} // namespace

//==============================================================================
TEST (Trace, AStillValueIsStoredOnceEveryFiftyMilliseconds)
{
    struct Push
    {
        double time;
        float value;
        int expectedCount;
    };

    // The gap is measured from the last stored point, not the last push: 1.05 is compared with
    // 1.00 although 1.04 was pushed in between. Counts are cumulative, so the order of the rows
    // matters.
    const Push pushes[] {
        { 1.00, 0.5f, 1 },   // the first is always stored
        { 1.04, 0.5f, 1 },   // the same value 0.04 s later: dropped
        { 1.05, 0.5f, 2 },   // 0.05 s after the last stored one: stored
        { 1.06, 0.7f, 3 },   // a different value: at once
        { 1.07, 0.7f, 3 },
        { 1.08, 0.5f, 4 },
    };

    Trace trace;

    for (const auto& p : pushes)
    {
        trace.push (p.time, p.value);
        EXPECT_EQ (trace.size(), p.expectedCount) << p.time;
        EXPECT_EQ (trace.lastValue(), p.value);
    }

    // The ring holds 1024 points and replaces the oldest.
    for (int i = 0; i < 1100; ++i)
        trace.push (2.0 + i * 0.01, (float) i);

    // Steps of 0.01 s are below the 0.05 s limit, but every value differs from the one before, so
    // all 1100 pushes are stored and the four earlier points are overwritten too.
    EXPECT_EQ (trace.size(), Trace::capacity);
    // Index 0 is the oldest point kept: after 1100 pushes with values 0 to 1099, the last 1024
    // begin at value 76.
    EXPECT_EQ (trace.point (0).value, 1100.0f - 1024.0f);
    EXPECT_EQ (trace.point (Trace::capacity - 1).value, 1099.0f);
}

TEST (Trace, TheCurveCoversTheHistoryInsideTheWindow)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 300.0f, 100.0f);
    // Maps -1 to the bottom edge (y 120), 0 to the middle (70) and 1 to the top (20); values
    // beyond that range are clamped to the edges.
    const auto map = [area] (float v) { return area.getBottom() - juce::jlimit (0.0f, 1.0f, v * 0.5f + 0.5f) * area.getHeight(); };

    struct Case
    {
        const char* what;
        std::vector<Trace::Point> points;
        double now;
        float expectedLeft;    // the curve's first x, or NaN for no curve
        float lastValue;       // the value the curve ends at
    };

    const float none = std::numeric_limits<float>::quiet_NaN();
    // With now at 10 and a window of 6 s, the left edge stands for 4 s and each second takes 50
    // px. A history starting at 7 s therefore begins at x = 10 + 3 * 50 = 160, while one with
    // points on both sides of 4 s begins at the edge, x = 10.
    const Case cases[] {
        { "one point draws nothing", { { 9.0, 0.5f } }, 10.0, none, 0.0f },
        { "a history inside the window starts where it starts", { { 7.0, -1.0f }, { 9.0, 1.0f } }, 10.0, 10.0f + 150.0f, 1.0f },
        { "a history older than the window fills it", { { 1.0, 0.0f }, { 6.0, 0.0f }, { 9.5, -1.0f } }, 10.0, 10.0f, -1.0f },
        { "the newest point's value runs flat to the right edge", { { 2.0, -1.0f }, { 5.0, 1.0f } }, 10.0, 10.0f, 1.0f },
        { "a history that starts after now draws nothing", { { 11.0, 0.0f }, { 12.0, 1.0f } }, 10.0, none, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Trace trace;

        for (const auto& p : c.points)
            trace.push (p.time, p.value);

        const auto path = trace.makePath (area, c.now, 6.0, map);

        // NaN compares unequal even to itself, so the marker for "no curve" has to be tested with
        // isnan.
        if (std::isnan (c.expectedLeft))
        {
            EXPECT_TRUE (path.isEmpty());
            continue;
        }

        const auto ends = pathEnds (path);
        // Two stored points must still give nine or more ends, so the curve is more than a
        // straight join of the history. The assertion also stops the test before front() and
        // back() could be called on an empty vector.
        ASSERT_GE (ends.size(), 9u);
        EXPECT_NEAR (ends.front().x, c.expectedLeft, 0.01f);
        EXPECT_NEAR (ends.back().x, area.getRight(), 0.01f);
        EXPECT_NEAR (ends.back().y, map (c.lastValue), 0.01f);
        // The bounds of a JUCE path include its control points, so these must stay inside the area
        // as well as the ends.
        EXPECT_TRUE (area.expanded (0.01f).contains (path.getBounds()));
    }

    // The flat tail: everything after the newest point (5 s) lies on its value.
    Trace trace;
    trace.push (2.0, -1.0);
    trace.push (5.0, 1.0);

    for (const auto& end : pathEnds (trace.makePath (area, 10.0, 6.0, map)))
    {
        // The newest point, at 5 s, lies at x = 60. The check starts 0.2 s later, at x = 70, to
        // leave the bend into the flat part out of it.
        if (end.x > area.getX() + area.getWidth() * (5.2f - 4.0f) / 6.0f)
        {
            EXPECT_NEAR (end.y, map (1.0f), 0.01f) << end.x;
        }
    }
}

TEST (DragPayload, WrittenAndRead)
{
    struct Case
    {
        juce::String text;
        bool accepted;
        SourceKind kind;
        int index;
        bool swap;
    };

    // The parts are prefix, kind, index and mode. An index out of range is clamped (5 becomes 1
    // for a step sequencer, -4 becomes 0), but a kind out of range rejects the text, as do a
    // prefix in capitals and any number of parts other than four.
    const Case cases[] {
        { "kmmod:2:5:swap", true, SourceKind::stepSequencer, 1, true },   // Step Seq 2: the index clamped
        { "kmmod:1:-4:copy", true, SourceKind::wander, 0, false },        // Wander
        { "kmmod:0:3:foo", true, SourceKind::lfo, 3, false },             // any fourth part but swap copies
        { "kmmod:3:0:copy", false, {}, 0, false },
        { "kmmod:-1:0:copy", false, {}, 0, false },
        { "KMMOD:0:0:copy", false, {}, 0, false },
        { "kmmod:0:0", false, {}, 0, false },
        { "kmmod:0:0:copy:x", false, {}, 0, false },
        { "", false, {}, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Both outputs start with values that no rejected row may change. Starting swap at true
        // also proves that the accepted copy rows really write false.
        SourceRef source { SourceKind::wander, 2 };
        bool swap = true;

        EXPECT_EQ (MiniDisplay::parse (c.text, source, swap), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (source, (SourceRef { c.kind, c.index }));
            EXPECT_EQ (swap, c.swap);
        }
        else
        {
            EXPECT_EQ (source, (SourceRef { SourceKind::wander, 2 })) << "left untouched";
            EXPECT_TRUE (swap);
        }
    }

    // The written text has the form parse() reads, with the kind as its number and the index
    // counted from zero.
    EXPECT_EQ (MiniDisplay::describe ({ SourceKind::wander, 1 }, true).toString(), "kmmod:1:1:swap");
    EXPECT_EQ (MiniDisplay::describe ({ SourceKind::lfo, 3 }, false).toString(), "kmmod:0:3:copy");
}

TEST (ScopeDisplay, TheShapeViewSpansABarASecondOrACycle)
{
    struct Case
    {
        const char* what;
        bool synced;
        float rate;
        LongDivision division;
        Feel feel;
        double cycles;
        const char* caption;
    };

    // A synced view shows 4 beats' worth of cycles: a 1/2 triplet lasts 4/3 beats, giving 3. At
    // 0.09375 beats that would be 42.67, but the count stops at 32 and the caption names cycles
    // instead of a bar. A cycle of 4 beats or longer is shown once. Free rates show one second, or
    // one whole cycle at 1 Hz and below.
    const Case cases[] {
        { "1/64 dotted (0.09375 beats)", true, 0.0f, LongDivision::sixtyFourth, Feel::dotted, 32.0, "32 cycles" },
        { "1/4", true, 0.0f, LongDivision::quarter, Feel::straight, 4.0, "1 bar" },
        { "1/2 triplet", true, 0.0f, LongDivision::half, Feel::triplet, 3.0, "1 bar" },
        { "1/1 (exactly 4 beats)", true, 0.0f, LongDivision::whole, Feel::straight, 1.0, "1 cycle" },
        { "2 bars", true, 0.0f, LongDivision::bars2, Feel::straight, 1.0, "1 cycle" },
        { "free at 0.5 Hz", false, 0.5f, LongDivision::whole, Feel::straight, 1.0, "1 cycle" },
        { "free at 1 Hz", false, 1.0f, LongDivision::whole, Feel::straight, 1.0, "1 cycle" },
        { "free at 5 Hz", false, 5.0f, LongDivision::whole, Feel::straight, 5.0, "1 second" },
        { "free at 20 Hz", false, 20.0f, LongDivision::whole, Feel::straight, 20.0, "1 second" },
    };

    for (const auto& c : cases)
    {
        const auto span = ScopeDisplay::shapeSpan (c.synced, c.rate, c.division, c.feel);
        EXPECT_NEAR (span.cycles, c.cycles, 1.0e-9) << c.what;
        EXPECT_EQ (span.caption, c.caption) << c.what;
    }
}

//==============================================================================
TEST (ColumnMenu, GroupsArePackedIntoBalancedColumnsAndNeverSplit)
{
    struct Case
    {
        const char* what;
        std::vector<int> groups;
        int columns, rowsPerColumn;
    };

    // Groups keep their order, and the tallest column sets the row count: the source list splits
    // as 1+5+5 = 11 and 3+4 = 7. The destination list needs four columns, 15, 12, 12 and 9 rows,
    // because three could not stay within 15. A single group of 20 exceeds 15 but stays whole.
    const Case cases[] {
        { "the source list", { 1, 5, 5, 3, 4 }, 2, 11 },
        { "the destination list", { 1, 9, 5, 4, 4, 4, 6, 6, 5, 4 }, 4, 15 },
        { "one group of 20", { 20 }, 1, 20 },
        { "15 rows fit one column", { 1, 5, 5, 4 }, 1, 15 },
    };

    for (const auto& c : cases)
    {
        const auto packing = Kelmora::ModUi::ColumnMenuCombo::pack (c.groups);
        EXPECT_EQ (packing.columns, c.columns) << c.what;
        EXPECT_EQ (packing.rowsPerColumn, c.rowsPerColumn) << c.what;
    }

    // The popup built from a real list: headings grouped per column as packed.
    struct List
    {
        const char* what;
        std::function<void (juce::ComboBox&)> fill;
        std::vector<std::vector<juce::String>> columns;   // the headings of each column
    };

    // These headings follow the packing above. The leading group of one row has no heading, which
    // is why five source groups show only four.
    const List lists[] {
        { "sources", [] (juce::ComboBox& b) { Kelmora::ModulationCatalog::populateSourceCombo (b); },
          { { "LFO", "WANDERING" }, { "STEP SEQUENCERS", "PERFORMANCE" } } },
        { "destinations", [] (juce::ComboBox& b) { Kelmora::ModulationCatalog::populateDestinationCombo (b, false, false, 0); },
          { { "GRANULAR", "SPECTRAL" }, { "TRANSWAVE", "FILTER", "DELAY" }, { "REVERB", "SAMPLE LAYER" }, { "MODULATORS", "LOOP" } } },
    };

    for (const auto& l : lists)
    {
        SCOPED_TRACE (l.what);
        ColumnMenuCombo box;
        l.fill (box);
        box.setSelectedId (1, juce::dontSendNotification);

        // Filled by buildColumnMenu() as an output, so the column count can be compared with the
        // breaks found in the menu itself.
        ColumnMenuCombo::Packing packing;
        const auto menu = box.buildColumnMenu (packing);
        EXPECT_EQ (packing.columns, (int) l.columns.size());

        std::vector<std::vector<juce::String>> columns (1);
        int items = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSectionHeader)
                columns.back().push_back (item.text);
            else if (! item.isSeparator)
                ++items;

            // The break is tested on each entry, separators included, since it may sit on
            // whichever one ends a column. A break after the very last entry would add an empty
            // column and fail the comparison.
            if (item.shouldBreakAfter)
                columns.emplace_back();
        }

        EXPECT_EQ (columns, l.columns);
        EXPECT_EQ (items, box.getNumItems()) << "every item kept";
    }
}

TEST (ModulationLayout, TheCompactSplitOfASourcePageAndTheMatrix)
{
    ScopedFreshHome home;
    juce::SharedResourcePointer<KelmTheme::Manager> theme;
    theme->setRelaxedSourceLayout (false);

    // The workspace is given raw pointers to these components, so they are declared before it and
    // destroyed after it.
    std::array<juce::Component, 8> sourcePages;
    std::vector<Workspace::SourcePage> pages;

    for (int i = 0; i < 8; ++i)
        pages.push_back ({ "P" + juce::String (i), &sourcePages[(size_t) i], { i < 4 ? SourceKind::lfo : SourceKind::wander, i % 4 }, {} });

    Workspace workspace (bareContext(), pages);

    struct Case
    {
        int pageArea, sourcePage, matrix;
    };

    // The source page takes half of the area but at least 190, and a gap of 4 separates it from
    // the matrix: 300 gives 190 + 4 + 106. An area of 150 is below that minimum, so the source
    // page takes it all and the matrix is left with no height.
    for (const auto& c : { Case { 400, 200, 196 }, Case { 300, 190, 106 }, Case { 150, 150, 0 } })
    {
        workspace.setBounds (0, 0, 1000, 28 + 2 + c.pageArea);
        EXPECT_EQ (Workspace::compactSourcePageHeight (c.pageArea), c.sourcePage);
        EXPECT_EQ (sourcePages[0].getHeight(), c.sourcePage) << c.pageArea;
        EXPECT_EQ (workspace.getMatrixPage().getHeight(), c.matrix) << c.pageArea;
        // Even at zero height the matrix stays visible; it is hidden only by the change of tab
        // below.
        EXPECT_TRUE (workspace.getMatrixPage().isVisible());
    }

    // The sequencer pages and the relaxed arrangement take the whole area.
    workspace.showTab (8);   // the tab bar's change message shows the page
    // The tab change arrives as an asynchronous message, so the loop must run before the panel's
    // size is read. Tab 8 is the first after the eight source pages, and the page area is still
    // 150 from the last case.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! workspace.getMatrixPage().isVisible(); }, 60000));
    EXPECT_EQ (workspace.sequencerPanel (0).getHeight(), 150);
}

TEST (ModulationLayout, TheScopeTakesWhatTheControlsLeave)
{
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    const Kelmora::ControlPageHost host { Kelmora::makeModulationContext (processor.getParameterState(), processor), {} };
    Kelmora::LfoSourcePanel lfo (processor.getParameterState(), host, 0);
    Kelmora::WanderSourcePanel wander (processor.getParameterState(), host, 1);

    struct Case
    {
        juce::Component* panel;
        ScopeDisplay* scope;
        int innerWidth, column;
    };

    // The LFO controls need 650 and the wander controls 438, so the column is 823 - 650 = 173 or
    // 611 - 438 = 173. At an inner width of 150 nothing would be left over, and the column takes
    // the full width instead.
    const Case cases[] {
        { &lfo, &lfo.scope, 823, 173 },
        { &lfo, &lfo.scope, 822, 172 },
        { &lfo, &lfo.scope, 1100, 450 },
        { &lfo, &lfo.scope, 150, 150 },     // never wider than the panel
        { &wander, &wander.scope, 611, 173 },
        { &wander, &wander.scope, 610, 172 },
    };

    for (const auto& c : cases)
    {
        // The extra 16 is a margin of 8 on each side of the inner width.
        c.panel->setBounds (0, 0, c.innerWidth + 16, 260);
        // The scope sits in the rightmost column, inset by 4 on both sides, hence 8 narrower than
        // the column.
        EXPECT_EQ (c.scope->getWidth(), c.column - 8) << c.innerWidth;
        EXPECT_EQ (c.scope->getRight(), 8 + c.innerWidth - 4) << c.innerWidth;
    }
}

TEST (ModulationLayout, MatrixColumnsFromAUsableWidthOf1040)
{
    MatrixPage page (bareContext());

    struct Case
    {
        int usable, columns, contentWidth;
    };

    // Two columns need 520 each, so 1039 falls back to one. Below 520 the content keeps that width
    // and is wider than the visible part.
    for (const auto& c : { Case { 1040, 2, 1040 }, Case { 1039, 1, 1039 }, Case { 300, 1, 520 } })
    {
        // The scroll bar's thickness is added because the page reserves it even when two columns,
        // 384 high, fit into the 400 available.
        page.setBounds (0, 0, c.usable + page.getViewport().getScrollBarThickness(), 400);
        EXPECT_EQ (page.getColumnCount(), c.columns) << c.usable;
        EXPECT_EQ (page.getContent().getWidth(), c.contentWidth) << c.usable;
        EXPECT_EQ (page.getContent().getHeight(), 768 / c.columns) << c.usable;
        EXPECT_EQ (page.row (12).getX(), c.columns == 2 ? c.contentWidth / 2 : 0) << "slot 13 heads the right column";
    }
}

TEST (ModulationLayout, TheSequencerPageAtFullSizeAndBelow144)
{
    StepSequencerPanel panel (bareContext(), 0);

    panel.setBounds (0, 0, 1000, 300);
    EXPECT_EQ (panel.bipolarSwitch.getHeight(), 26);
    EXPECT_EQ (panel.grid.getY(), 80);
    // The grid starts at 80 and ends 6 above the bottom edge.
    EXPECT_EQ (panel.grid.getHeight(), 300 - 86);
    EXPECT_EQ (panel.diceButton->getBounds(), juce::Rectangle<int> (950, 29, 40, 40));

    // One pixel below the threshold, the settings must collapse to exactly zero width and not go
    // negative, while the two buttons keep their full size.
    panel.setBounds (0, 0, 143, 300);

    // The controls have different types, so the list names the common base pointer explicitly; it
    // could not be deduced from the elements.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &panel.stepRate.box, &panel.feel.box, &panel.length.box, &panel.slewKnob, &panel.bipolarSwitch, &panel.syncSwitch })
        EXPECT_EQ (c->getWidth(), 0);

    EXPECT_EQ (panel.diceButton->getWidth(), 40);
    EXPECT_EQ (panel.diceButton->getHeight(), 40);
    EXPECT_EQ (panel.autoButton.getWidth(), 76);
    EXPECT_EQ (panel.autoButton.getHeight(), 40);
}
