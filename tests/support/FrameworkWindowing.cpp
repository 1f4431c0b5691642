// The framework's X window system is declared with Xlib's types, which come
// only with Xlib's headers, and their macros clash with other names (GoogleTest's
// among them): asked about here, apart from the rest of the tests. Declared in
// support/TestsOnADisplay.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmoraTest
{
bool frameworkWindowingCreated();

bool frameworkWindowingCreated()
{
   #if JUCE_LINUX || JUCE_BSD
    return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr;
   #else
    return false;
   #endif
}
} // namespace KelmoraTest
