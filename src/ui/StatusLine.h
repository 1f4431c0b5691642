#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
/** The status line at the foot of the editor: on the left the document's
    status with the engine's notes (spectral buffer fill, an available update,
    a recovered underrun, a sample still loading), replaced by the hint for the
    control under the mouse, and both by a message that asks for the line for
    a while; on the right the limiter readout.

    Its two labels are children of the editor, added and placed by it, so they
    are scaled with the rest of the content. Message thread only. */
class StatusLine
{
public:
    /** What the status line reads from the instrument. */
    struct Host
    {
        /** The document's status text. Missing: empty. */
        std::function<juce::String()> statusText;
        /** How full the spectral engine's buffer is, 0 .. 1. Missing: 0. */
        std::function<float()> spectralBufferFill;
        /** True when the automatic update check found a newer version. Missing: false. */
        std::function<bool()> updateAvailable;
        /** True once after the spectral engine recovered from an underrun. Missing: false. */
        std::function<bool()> consumeSpectralUnderrun;
        /** True while a sample is loading. Missing: false. */
        std::function<bool()> sampleLoading;
        /** The limiter's gain reduction in dB. Missing: 0. */
        std::function<float()> limiterReductionDb;
    };

    explicit StatusLine (Host host);
    ~StatusLine();

    /** Adds the status label, then the limiter readout, to the editor. */
    void addTo (juce::Component& editor);

    /** Places the two labels in the editor's logical pixels. */
    void setBounds (juce::Rectangle<int> status, juce::Rectangle<int> limiter);

    /** Shows the document's status text as it is, in the colour last set. */
    void showDocumentStatus();

    /** Shows the status with the engine's notes, or the hint when there is one
        (in the hint colour), or the message when there is one (in the message
        colour). */
    void update (const juce::String& hint, const juce::String& message);

    /** Shows the limiter readout for the gain reduction now. */
    void updateLimiter();

    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getLimiterLabel() noexcept { return limiterLabel; }

private:
    const Host host;
    juce::Label statusLabel;
    juce::Label limiterLabel;

    JUCE_DECLARE_NON_COPYABLE (StatusLine)
};
} // namespace Kelmora
