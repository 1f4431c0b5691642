/*
 * Paints and edits a step pattern held in parameters, and lays out the controls around it. Edits
 * leave through the shared Context: a gesture or a dice roll opens a transaction when there is an
 * undo manager, calls setPlain for each step, then calls recordPending to finish. Display runs the
 * other way: raw value pointers fetched once in the grid's constructor are read again on each tick
 * and paint, so automation and undo show up without listeners. Both classes hold the same Context
 * through a shared_ptr, and both reduce their index to sequencer 0 or 1.
 */
#include "ui/controls/StepSequencerPanel.h"

#include "core/EmbeddedFiles.h"
#include "ui/KelmTheme.h"
#include "ui/controls/ModSourceDisplays.h"

namespace Kelmora::ModUi
{
namespace
{
using KelmTheme::themed;

constexpr juce::uint32 playingColour = 0xffffe49b;
constexpr juce::uint32 captionColour = 0xffa8c9ea;

juce::Colour sequencerColour (int sequencer)
{
    return colourFor (SourceRef { SourceKind::stepSequencer, sequencer });
}

// Checked before beginTransaction. Without an undo manager the edits are still written, just not
// grouped under a name.
bool hasUndo (const Context& c)
{
    return c.parameters != nullptr && c.parameters->undoManager != nullptr;
}
} // namespace

//==============================================================================
StepGrid::StepGrid (std::shared_ptr<const Context> sharedContext, int index)
    : context (std::move (sharedContext)), sequencer (index > 0 ? 1 : 0)
{
    // Goes through the member, because sharedContext was moved from in the initialiser list.
    const auto& ids = context->sequencers[(size_t) sequencer];

    for (size_t step = 0; step < stepValues.size(); ++step)
        stepValues[step] = context->rawPointer (ids.steps[step]);

    lengthValue = context->rawPointer (ids.length);
    autoValue = context->rawPointer (ids.autoPattern);

    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setTooltip ("A 16-step modulation pattern with eight levels per step. Drag across the grid to paint steps; "
                "the vertical position chooses the level.");
    // The callback captures this, so the destructor stops the ticker before anything it reads is
    // destroyed.
    ticker.start (20, [this] { tick(); }, this);
}

StepGrid::~StepGrid()
{
    ticker.stop();
}

bool StepGrid::autoOn() const
{
    // The switch is read as a float, with 0.5 as the threshold for on. An unreadable value counts
    // as off, which leaves painting enabled.
    return autoValue != nullptr && autoValue->load (std::memory_order_relaxed) >= 0.5f;
}

int StepGrid::stepValue (int step) const
{
    // Clamped before it is used as an array index, so a step outside the pattern reads its nearest
    // end.
    step = juce::jlimit (0, 15, step);
    int level = 0;

    // With AUTO on but no sequencerLevel callback, the painted values are shown instead. A step
    // with neither source reads as level 0.
    if (autoOn() && context->sequencerLevel != nullptr)
        level = context->sequencerLevel (sequencer, step);
    else if (const auto* value = stepValues[(size_t) step])
        level = juce::roundToInt (value->load (std::memory_order_relaxed));

    return juce::jlimit (0, 7, level);
}

int StepGrid::patternLength() const
{
    if (lengthValue == nullptr)
        return 2;

    // The parameter holds an offset from the shortest loop: 0 means 2 steps, 14 means 16.
    return juce::jlimit (2, 16, juce::roundToInt (lengthValue->load (std::memory_order_relaxed)) + 2);
}

int StepGrid::playingStep() const
{
    return context->sequencerStep != nullptr ? context->sequencerStep (sequencer) : -1;
}

juce::String StepGrid::signature() const
{
    // Condenses what the grid shows, apart from the playing step, into one comparable string.
    // Levels are clamped to 0-7, so each takes exactly one digit and no two patterns can give the
    // same text. A full-length pattern of zeros under AUTO gives "0000000000000000:16a". Any new
    // state that paint depends on has to be added here, or a change to it will not trigger a
    // repaint.
    juce::String s;

    for (int step = 0; step < 16; ++step)
        s << stepValue (step);

    s << ":" << patternLength();

    if (autoOn())
        s << "a";

    return s;
}

void StepGrid::tick()
{
    // Returning before the remembered values are touched means that changes made while hidden are
    // still noticed on the first tick after the grid is shown.
    if (! shownUncovered (*this))
        return;

    const auto newSignature = signature();
    // A playing step beyond the loop is drawn like none at all.
    const int playing = playingStep();
    const int shownStep = playing >= 0 && playing < patternLength() ? playing : -1;

    if (shownStep != lastDrawnStep || newSignature != lastSignature)
    {
        lastDrawnStep = shownStep;
        lastSignature = newSignature;
        repaint();
    }
}

void StepGrid::paint (juce::Graphics& g)
{
    const auto frame = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (themed (0xff070916));
    g.fillRoundedRectangle (frame, 8.0f);

    const float cellWidth = frame.getWidth() / 16.0f;
    const float cellHeight = frame.getHeight() / 8.0f;
    const int playing = playingStep();
    const int length = patternLength();
    const auto colour = sequencerColour (sequencer);
    const auto highlight = themed (playingColour);

    for (int s = 0; s < 16; ++s)
    {
        const bool inLoop = s < length;
        const bool isPlaying = s == playing && inLoop;

        if (isPlaying)
        {
            // Drawn before the cells, so the tint shows through the gaps between them and behind
            // the faint unlit ones.
            g.setColour (highlight.withAlpha (0.12f));
            g.fillRect (frame.getX() + (float) s * cellWidth, frame.getY(), cellWidth, frame.getHeight());
        }

        const int level = stepValue (s);
        const auto lit = isPlaying ? highlight : colour;

        for (int r = 0; r < 8; ++r)
        {
            // Rows run downwards while levels run upwards: row 0 is level 7. applyPosition does
            // the same inversion, and the two must agree for the pointer to hit the cell it is
            // over.
            const int cellLevel = 7 - r;
            const auto cell = juce::Rectangle<float> (frame.getX() + (float) s * cellWidth + 1.5f,
                                                      frame.getY() + (float) r * cellHeight + 1.5f,
                                                      cellWidth - 3.0f, cellHeight - 3.0f);

            // The comparison includes equality, so level 0 still lights the bottom cell.
            if (cellLevel <= level)
            {
                // The column is faintest at its top cell and reaches 0.90 at the bottom. For level
                // 3, the top cell gets 0.42 + 0.48 * 1/4 = 0.54 and cell 0 gets 0.42 + 0.48 * 4/4
                // = 0.90. Beyond the loop the alpha is scaled by 0.23, so the kept steps stay
                // visible but dim.
                const float alpha = 0.42f + 0.48f * (float) (level - cellLevel + 1) / (float) (level + 1);
                g.setColour (lit.withAlpha (inLoop ? alpha : alpha * 0.23f));
            }
            else
            {
                g.setColour (juce::Colours::white.withAlpha (inLoop ? 0.055f : 0.02f));
            }

            g.fillRoundedRectangle (cell, 2.5f);
        }
    }

    g.setColour (colour.withAlpha (0.45f));
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);
}

void StepGrid::mouseDown (const juce::MouseEvent& e)
{
    // No column matches -1, so the first press always writes its step, even when the level is
    // already the one clicked.
    lastPaintedStep = -1;

    // Opened once per press, ahead of the first write, so that the whole drag falls under one
    // name.
    if (hasUndo (*context))
        context->beginTransaction ("Edit Step Seq " + juce::String (sequencer + 1));

    applyPosition (e.getPosition());
}

void StepGrid::mouseDrag (const juce::MouseEvent& e)
{
    applyPosition (e.getPosition());
}

void StepGrid::mouseUp (const juce::MouseEvent&)
{
    lastPaintedStep = -1;
    // The gesture's writes belong to its step, whatever opens the next one.
    context->recordPending();
}

void StepGrid::applyPosition (juce::Point<int> position)
{
    // AUTO blocks painting because the grid then shows the engine's levels, not the values a write
    // would change.
    if (getWidth() < 1 || getHeight() < 1 || autoOn())
        return;

    // Integer scaling from pixels to cells. In a grid 320 wide and 80 high, the point (100, 25)
    // gives column 5 and row 2, hence level 5. A drag can leave the component, so the clamps keep
    // painting the edge column or row.
    const int column = juce::jlimit (0, 15, position.x * 16 / juce::jmax (getWidth(), 1));
    const int row = juce::jlimit (0, 7, position.y * 8 / juce::jmax (getHeight(), 1));
    const int level = 7 - row;

    // Skips repeated writes while the pointer moves within one cell. Entering another column
    // writes even if its level already matches.
    if (stepValue (column) == level && column == lastPaintedStep)
        return;

    context->setPlain (context->sequencers[(size_t) sequencer].steps[(size_t) column], (float) level);
    lastPaintedStep = column;
    repaint();
}

//==============================================================================
StepSequencerPanel::StepSequencerPanel (std::shared_ptr<const Context> sharedContext, int index)
    : grid (sharedContext, index), context (std::move (sharedContext)), sequencer (index > 0 ? 1 : 0)
{
    // sharedContext is empty by now. The grid is declared before context in the class, so it
    // copied the pointer before the move; reversing that declaration order would hand the grid a
    // null one.
    const auto& ids = context->sequencers[(size_t) sequencer];
    auto* state = context->parameters;

    setUpChoice (stepRate, ids.division, "Step rate");
    setUpChoice (feel, ids.modifier, "Feel");
    setUpChoice (length, ids.length, "Length");
    length.box.setTooltip ("Number of steps in the loop (2 to 16). All 16 programmed values are kept when the loop is shortened.");

    slewCaption.setText ("Slew / smooth", juce::dontSendNotification);
    slewCaption.setFont (juce::Font (12.0f));
    KelmTheme::setColour (slewCaption, juce::Label::textColourId, juce::Colour (captionColour));
    addAndMakeVisible (slewCaption);

    slewKnob.setSliderStyle (juce::Slider::LinearHorizontal);
    slewKnob.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 22);
    slewKnob.parameterId = ids.smooth != nullptr ? juce::String (ids.smooth) : juce::String();
    slewKnob.setTooltip ("Glides between steps instead of jumping. Right-click for MIDI Learn.");
    addAndMakeVisible (slewKnob);

    bipolarSwitch.setTooltip ("On: steps run from -1 to +1. Off: steps run from 0 to 1.");
    syncSwitch.setTooltip ("Restart the pattern from step 1 when host playback starts.");
    autoButton.setTooltip ("AUTO: a fresh random pattern is played on every pass of the loop. The pattern you painted "
                           "is kept and comes back when AUTO is switched off.");
    // A TextButton does not hold an on/off state by default, and the attachment made below needs
    // one to follow.
    autoButton.setClickingTogglesState (true);
    autoButton.setColour (juce::TextButton::buttonOnColourId, sequencerColour (sequencer).withAlpha (0.55f));
    addAndMakeVisible (bipolarSwitch);
    addAndMakeVisible (syncSwitch);
    addAndMakeVisible (autoButton);

    if (state != nullptr)
    {
        // Each control is bound only if its parameter exists. Otherwise it stays visible but
        // connected to nothing.
        if (context->parameter (ids.smooth) != nullptr)
            slewAttachment = std::make_unique<SliderAttachment> (*state, ids.smooth, slewKnob);

        if (context->parameter (ids.bipolar) != nullptr)
            bipolarAttachment = std::make_unique<SwitchAttachment> (*state, ids.bipolar, bipolarSwitch);

        if (context->parameter (ids.sync) != nullptr)
            syncAttachment = std::make_unique<SwitchAttachment> (*state, ids.sync, syncSwitch);

        if (context->parameter (ids.autoPattern) != nullptr)
            autoAttachment = std::make_unique<SwitchAttachment> (*state, ids.autoPattern, autoButton);
    }

    const auto dice = findEmbeddedFile ("dice_2.svg");
    diceButton = std::make_unique<SvgIconButton> ("Randomise step sequencer", dice.data, (int) dice.size);
    diceButton->setIconScale (0.72f);
    diceButton->setTooltip ("Generate a new 16-step pattern.");
    diceButton->onClick = [this] { randomise(); };
    addAndMakeVisible (*diceButton);

    addAndMakeVisible (grid);
}

StepSequencerPanel::~StepSequencerPanel()
{
    // The attachments let go of their controls before the controls go.
    slewAttachment.reset();
    bipolarAttachment.reset();
    syncAttachment.reset();
    autoAttachment.reset();

    // The list attachments live inside their Choice, so they are released separately from the four
    // above.
    for (auto* choice : { &stepRate, &feel, &length })
        choice->attachment.reset();
}

void StepSequencerPanel::setUpChoice (Choice& choice, const char* parameterId, const juce::String& caption)
{
    choice.caption.setText (caption, juce::dontSendNotification);
    choice.caption.setFont (juce::Font (12.0f));
    KelmTheme::setColour (choice.caption, juce::Label::textColourId, juce::Colour (captionColour));
    addAndMakeVisible (choice.caption);

    if (auto* parameter = context->parameter (parameterId); parameter != nullptr && context->parameters != nullptr)
    {
        // Item IDs start at 1 because a ComboBox uses 0 for "nothing selected". The items go in
        // before the attachment is made, so there are entries for it to select.
        choice.box.addItemList (parameter->getAllValueStrings(), 1);
        choice.attachment = std::make_unique<ListAttachment> (*context->parameters, parameterId, choice.box);
    }

    addAndMakeVisible (choice.box);
}

void StepSequencerPanel::randomise()
{
    if (context->parameters == nullptr)
        return;

    if (hasUndo (*context))
        context->beginTransaction ("Randomise Step Seq " + juce::String (sequencer + 1));

    auto& random = juce::Random::getSystemRandom();

    // nextInt (8) gives 0 to 7, the full range of levels. All 16 steps are written, including
    // those beyond the loop. AUTO does not block this: the stored pattern changes, though the grid
    // keeps showing the engine's until AUTO is off.
    for (const auto* step : context->sequencers[(size_t) sequencer].steps)
        context->setPlain (step, (float) random.nextInt (8));

    context->recordPending();
    grid.repaint();
}

void StepSequencerPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (sequencerColour (sequencer).withAlpha (0.82f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("STEP SEQUENCER " + juce::String (sequencer + 1),
                juce::Rectangle<int> (bounds.getX() + 12, bounds.getY() + 6, juce::jmax (bounds.getWidth() - 24, 0),
                                      juce::jmin (juce::jmax (bounds.getHeight() - 12, 0), 16)),
                juce::Justification::centredLeft, true);
}

void StepSequencerPanel::resized()
{
    // Hands out up to n pixels and deducts them from what is left. With 100 left, a request for
    // 112 returns 100 and later requests get 0, so controls shrink to nothing instead of running
    // under the buttons on the right.
    auto take = [] (int& left, int n) { const int taken = juce::jmin (left, n); left -= taken; return taken; };

    auto area = getLocalBounds().reduced (10, 6);
    area.removeFromTop (juce::jmin (18, area.getHeight()));
    auto row = area.removeFromTop (juce::jmin (50, area.getHeight()));
    const int rowTop = row.getY(), rowHeight = row.getHeight();
    // Centres the 40-pixel buttons in the row: 5 pixels down when it has its full height of 50.
    const int buttonTop = rowTop + rowHeight / 2 - 20;

    // 124 is the AUTO button's 76, a gap of 8 and the dice's 40.
    const auto rightBlock = row.removeFromRight (juce::jmin (124, row.getWidth()));
    diceButton->setBounds (area.getRight() - 40, buttonTop, 40, 40);
    autoButton.setBounds (rightBlock.getX(), buttonTop, 76, 40);

    int left = row.getWidth();
    int x = row.getX();

    // Both placing lambdas advance x by the full width given, so they must be called in
    // left-to-right order. The control itself is inset by 3 pixels on each side.
    auto placeList = [&] (Choice& choice, int width)
    {
        choice.caption.setBounds (x + 3, rowTop, juce::jmax (width - 6, 0), juce::jmin (rowHeight, 16));
        choice.box.setBounds (x + 3, rowTop + choice.caption.getHeight(), juce::jmax (width - 6, 0),
                              juce::jmax (0, juce::jmin (rowHeight - 16, 26)));
        x += width;
    };

    auto placeSwitch = [&] (juce::Component& button, int width)
    {
        button.setBounds (x + 3, rowTop + 12, juce::jmax (width - 6, 0), juce::jmax (rowHeight, 24) - 24);
        x += width;
    };

    placeList (stepRate, take (left, 112));
    placeList (feel, take (left, 118));
    placeList (length, take (left, 92));

    // The slew slider absorbs the spare width. From 390 to 499 it leaves exactly 240 for the two
    // switches: with 434 left it takes 194. The pieces meet without a jump, at 150 for 390 and 260
    // for 500. Below 390 it holds 150 and the switches are squeezed.
    const int slewWidth = take (left, left < 390 ? 150 : left < 500 ? left - 240 : 260);
    slewCaption.setBounds (x + 6, rowTop, juce::jmax (slewWidth - 12, 0), juce::jmin (rowHeight, 16));
    slewKnob.setBounds (x + 6, rowTop + slewCaption.getHeight(), juce::jmax (slewWidth - 12, 0),
                        juce::jmax (0, juce::jmin (rowHeight - 16, 26)));
    x += slewWidth;

    placeSwitch (bipolarSwitch, take (left, 100));
    // Takes up to 116 of the remainder. The lower limit of 6 keeps the jlimit range valid, and
    // with nothing left take still returns 0.
    placeSwitch (syncSwitch, take (left, juce::jlimit (6, 116, left)));

    area.removeFromTop (juce::jmin (area.getHeight(), 6));
    // The grid gets all the remaining height, which can be zero in a very low panel; applyPosition
    // then ignores the mouse.
    grid.setBounds (area);
}
} // namespace Kelmora::ModUi
