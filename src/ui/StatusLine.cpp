#include "ui/StatusLine.h"

#include "ui/KelmTheme.h"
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

StatusLine::~StatusLine() = default;

void StatusLine::addTo (juce::Component& editor)
{
    editor.addAndMakeVisible (statusLabel);
    editor.addAndMakeVisible (limiterLabel);
}

void StatusLine::setBounds (juce::Rectangle<int> status, juce::Rectangle<int> limiter)
{
    statusLabel.setBounds (status);
    limiterLabel.setBounds (limiter);
}

void StatusLine::showDocumentStatus()
{
    statusLabel.setText (host.statusText ? host.statusText() : juce::String(), juce::dontSendNotification);
}

void StatusLine::update (const juce::String& hint, const juce::String& message)
{
    auto status = host.statusText ? host.statusText() : juce::String();
    const float fill = host.spectralBufferFill ? host.spectralBufferFill() : 0.0f;
    status << "   |   Spectral buffer " << juce::roundToInt (100.0f * fill) << "%";

    if (host.updateAvailable && host.updateAvailable())
        status << "   |   Update available";

    if (host.consumeSpectralUnderrun && host.consumeSpectralUnderrun())
        status << "   |   underrun recovered";

    if (host.sampleLoading && host.sampleLoading())
        status << "   |   loading";

    juce::String shown = status;
    auto colour = juce::Colour (statusColour);

    if (hint.isNotEmpty())
    {
        shown = hint;
        colour = juce::Colour (hintColour);
    }

    if (message.isNotEmpty())
    {
        shown = message;
        colour = juce::Colour (messageColour);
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
