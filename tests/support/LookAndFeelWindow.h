#pragma once

// A stand-in for the editor window in tests of its parts: a component whose
// children draw through the window's look-and-feel, as the editor's do.

#include "ui/KelmLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmoraTest
{

struct LookAndFeelWindow : public juce::Component
{
    LookAndFeelWindow() { setLookAndFeel (&lookAndFeel); }
    ~LookAndFeelWindow() override { setLookAndFeel (nullptr); }

    Kelmora::KelmLookAndFeel lookAndFeel;
};

} // namespace KelmoraTest
