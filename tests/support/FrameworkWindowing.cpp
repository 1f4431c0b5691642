// The framework's X window system is declared with Xlib's types, which come
// only with Xlib's headers, and their macros clash with other names (GoogleTest's
// among them): asked about here, apart from the rest of the tests. Declared in
// support/TestsOnADisplay.h.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmoraTest
{
bool frameworkWindowingCreated();
long long frameworkDisplayRequests();

bool frameworkWindowingCreated()
{
   #if JUCE_LINUX || JUCE_BSD
    return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr;
   #else
    return false;
   #endif
}

long long frameworkDisplayRequests()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return -1;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return (long long) NextRequest (display) - 1;
   #else
    return -1;
   #endif
}
} // namespace KelmoraTest
