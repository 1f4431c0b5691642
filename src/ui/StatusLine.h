#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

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

    /** Shows the document's status text, in the colour last set. */
    void showDocumentStatus();

    /** Shows the status with the engine's notes, or the hint when there is one
        (in the hint colour), or the message when there is one (in the message
        colour). A status text that changed while the pointer rested shows
        before the hint until the pointer moves. A status too long for the line has the path in it
        shortened, never what follows the path (why a file was refused). */
    void update (const juce::String& hint, const juce::String& message);

    /** Shows the limiter readout for the gain reduction now. */
    void updateLimiter();

    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getLimiterLabel() noexcept { return limiterLabel; }

private:
    /** The status and the notes after it, the path in the status shortened to fit. */
    juce::String fitted (const juce::String& status, const juce::String& notes);

    const Host host;
    juce::Label statusLabel;
    juce::Label limiterLabel;

    /** Notes that the pointer moved over the editor (or pressed or turned
        its wheel there); entering and leaving its window are no move. */
    struct PointerWatch : public juce::MouseListener
    {
        void mouseMove (const juce::MouseEvent&) override { moved = true; }
        void mouseDrag (const juce::MouseEvent&) override { moved = true; }
        void mouseDown (const juce::MouseEvent&) override { moved = true; }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { moved = true; }

        bool takeMoved() noexcept { return std::exchange (moved, false); }

        bool moved = false;
    };

    PointerWatch pointerWatch;
    juce::Component::SafePointer<juce::Component> watchedEditor;
    std::optional<juce::String> lastStatus; ///< as of the last update
    bool hintHeld = false; ///< the status changed while the pointer rested, and it has not moved since

    juce::String fittedStatus, fittedNotes, fittedText;
    int fittedWidth = -1;

    JUCE_DECLARE_NON_COPYABLE (StatusLine)
};
} // namespace Kelmora
