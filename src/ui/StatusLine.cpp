#include "ui/StatusLine.h"

#include "ui/KelmTheme.h"
#include "ui/PathFit.h"
#include "ui/StatusHints.h"

namespace Kelmora
{
namespace
{
constexpr juce::uint32 statusColour = 0xff91a9ca;
constexpr juce::uint32 hintColour = 0xff65eaff;
constexpr juce::uint32 messageColour = 0xffff55db;

void styleLabel (juce::Label& label, const juce::String& name, juce::Justification justification)
{
    label.setName (name);
    KelmTheme::setColour (label, juce::Label::textColourId, juce::Colour (statusColour));
    label.setFont (juce::Font (13.0f));
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

StatusLine::StatusLine (Host h) : host (std::move (h))
{
    styleLabel (statusLabel, "Status", juce::Justification::centredLeft);
    styleLabel (limiterLabel, "Limiter", juce::Justification::centredRight);
}

StatusLine::~StatusLine()
{
    if (auto* editor = watchedEditor.getComponent())
        editor->removeMouseListener (&pointerWatch);
}

void StatusLine::addTo (juce::Component& editor)
{
    editor.addAndMakeVisible (statusLabel);
    editor.addAndMakeVisible (limiterLabel);
    editor.addMouseListener (&pointerWatch, true);
    watchedEditor = &editor;
}

void StatusLine::setBounds (juce::Rectangle<int> status, juce::Rectangle<int> limiter)
{
    statusLabel.setBounds (status);
    limiterLabel.setBounds (limiter);
}

void StatusLine::showDocumentStatus()
{
    statusLabel.setText (fitted (host.statusText ? host.statusText() : juce::String(), {}), juce::dontSendNotification);
}

juce::String StatusLine::fitted (const juce::String& status, const juce::String& notes)
{
    // Measured again only when the text or the room for it changed.
    if (status != fittedStatus || notes != fittedNotes || statusLabel.getWidth() != fittedWidth)
    {
        fittedStatus = status;
        fittedNotes = notes;
        fittedWidth = statusLabel.getWidth();
        fittedText = PathFit::fittedToLabel (statusLabel, status, notes) + notes;
    }

    return fittedText;
}

void StatusLine::update (const juce::String& hint, const juce::String& message)
{
    const auto status = host.statusText ? host.statusText() : juce::String();
    juce::String notes;
    const float fill = host.spectralBufferFill ? host.spectralBufferFill() : 0.0f;
    notes << "   |   Spectral buffer " << juce::roundToInt (100.0f * fill) << "%";

    if (host.updateAvailable && host.updateAvailable())
        notes << "   |   Update available";

    if (host.consumeSpectralUnderrun && host.consumeSpectralUnderrun())
        notes << "   |   underrun recovered";

    if (host.sampleLoading && host.sampleLoading())
        notes << "   |   loading";

    // A new status text (a refusal, a preset loaded) that comes while the
    // pointer rests shows before the hint of the control under it, say LOAD
    // SAMPLE once its dialog has closed: the hint waits until the pointer
    // moves. A pointer that moved meanwhile shows the hint, as ever.
    const bool moved = pointerWatch.takeMoved();

    if (moved)
        hintHeld = false;

    if (! lastStatus.has_value() || status != *lastStatus)
    {
        hintHeld = lastStatus.has_value() && ! moved;
        lastStatus = status;
    }

    juce::String shown;
    auto colour = juce::Colour (statusColour);

    if (message.isNotEmpty())
    {
        shown = message;
        colour = juce::Colour (messageColour);
    }
    else if (hint.isNotEmpty() && ! hintHeld)
    {
        shown = hint;
        colour = juce::Colour (hintColour);
    }
    else
    {
        // The path in it is shortened to keep what follows it in view.
        shown = fitted (status, notes);
    }

    statusLabel.setText (shown, juce::dontSendNotification);
    KelmTheme::setColour (statusLabel, juce::Label::textColourId, colour);
}

void StatusLine::updateLimiter()
{
    const float reduction = host.limiterReductionDb ? host.limiterReductionDb() : 0.0f;
    const auto readout = StatusHints::limiterReadout (reduction);
    limiterLabel.setText (readout.text, juce::dontSendNotification);
    KelmTheme::setColour (limiterLabel, juce::Label::textColourId, readout.colour);
}
} // namespace Kelmora
