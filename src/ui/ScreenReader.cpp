#include "ui/ScreenReader.h"

#if JUCE_LINUX
 #include <xcb/xcb.h>
 #include <xcb/xinput.h>

 #include <cstdlib>
 #include <cstring>
#endif

namespace Kelmora
{
namespace
{
ScreenReader::Reading askTheFramework (const juce::Component& component)
{
    return { juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(),
             component.getTopLevelComponent()->isShowing() };
}

#if JUCE_LINUX
/** The pointer in physical screen pixels turned into the framework's screen
    coordinates, as juce::MouseInputSource does with its own reading. */
juce::Point<float> toScreenCoordinates (juce::Point<float> physical)
{
    auto& desktop = juce::Desktop::getInstance();
    auto logical = desktop.getDisplays().physicalToLogical (physical);
    const float scale = desktop.getGlobalScaleFactor();
    return scale != 1.0f ? logical / scale : logical;
}

// An answer older than this is asked for again, moved or not.
constexpr double longestTrustMs = 1000.0;
#endif
} // namespace

#if JUCE_LINUX
/** The reader's own connection to the display the framework uses ($DISPLAY). */
struct ScreenReader::Display
{
    ~Display()
    {
        if (link != nullptr)
            xcb_disconnect (link);
    }

    static std::unique_ptr<Display> connect()
    {
        auto d = std::make_unique<Display>();
        int screenNumber = 0;
        d->link = xcb_connect (nullptr, &screenNumber);

        if (xcb_connection_has_error (d->link) != 0)
            return nullptr;

        auto screens = xcb_setup_roots_iterator (xcb_get_setup (d->link));

        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next (&screens);

        if (screens.rem <= 0)
            return nullptr;

        d->root = screens.data->root;

        // The window manager's state property, which says whether a window is
        // iconic (minimised), as the framework reads it.
        const char name[] = "WM_STATE";
        const auto atomCookie = xcb_intern_atom (d->link, 0, (uint16_t) std::strlen (name), name);
        const auto versionCookie = xcb_input_xi_query_version (d->link, 2, 0);

        if (auto* reply = xcb_intern_atom_reply (d->link, atomCookie, nullptr))
        {
            d->wmState = reply->atom;
            std::free (reply);
        }

        // Told of every move of the pointer: raw motion, sent to the root
        // window wherever the pointer is. Without it, every reading asks.
        if (auto* reply = xcb_input_xi_query_version_reply (d->link, versionCookie, nullptr))
        {
            if (reply->major_version >= 2)
            {
                struct
                {
                    xcb_input_event_mask_t head;
                    uint32_t bits;
                } mask {};

                mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
                mask.head.mask_len = 1;
                mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
                xcb_input_xi_select_events (d->link, d->root, 1, &mask.head);
                d->toldOfMoves = true;
            }

            std::free (reply);
        }

        if (d->wmState == XCB_ATOM_NONE)
            return nullptr;

        xcb_flush (d->link);
        return d;
    }

    bool usable() const { return xcb_connection_has_error (link) == 0; }

    /** What the server has told since the last reading: a move, a new state. */
    void takeNews()
    {
        while (auto* event = xcb_poll_for_event (link))
        {
            const auto type = event->response_type & 0x7f;

            if (type == XCB_GE_GENERIC)
                pointerKnown = false;   // the only such events asked for: raw motion
            else if (type == XCB_PROPERTY_NOTIFY)
                if (reinterpret_cast<xcb_property_notify_event_t*> (event)->window == window)
                    stateKnown = false;

            std::free (event);
        }
    }

    /** Told of changes of this window's state from now on. */
    void watch (xcb_window_t newWindow)
    {
        if (newWindow == window)
            return;

        window = newWindow;
        stateKnown = false;

        if (window != 0)
        {
            const uint32_t events[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
            xcb_change_window_attributes (link, window, XCB_CW_EVENT_MASK, events);
        }
    }

    xcb_connection_t* link = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    bool toldOfMoves = false;

    xcb_window_t window = 0;
    bool pointerKnown = false, stateKnown = false;
    double pointerAskedAt = 0.0, stateAskedAt = 0.0;
    juce::Point<float> pointer { -1.0f, -1.0f };   // physical; what the framework gives off its screens
    bool minimised = false;
};
#else
struct ScreenReader::Display
{
};
#endif

// The connection is made with the reader, not at its first reading: what the
// process holds (a socket) is there from the moment its owner is.
ScreenReader::ScreenReader()
{
#if JUCE_LINUX
    display = Display::connect();
#endif
}

ScreenReader::~ScreenReader() = default;

ScreenReader::Reading ScreenReader::read (const juce::Component& component)
{
#if JUCE_LINUX
    if (display == nullptr || ! display->usable())
        return askTheFramework (component);

    auto& d = *display;
    auto* top = component.getTopLevelComponent();
    auto* peer = top->isVisible() ? top->getPeer() : nullptr;
    const auto now = juce::Time::getMillisecondCounterHiRes();

    d.watch (peer != nullptr ? (xcb_window_t) (juce::pointer_sized_uint) peer->getNativeHandle() : 0);
    d.takeNews();

    const bool askPointer = ! d.toldOfMoves || ! d.pointerKnown || now - d.pointerAskedAt >= longestTrustMs;
    const bool askState = peer != nullptr && (! d.stateKnown || now - d.stateAskedAt >= longestTrustMs);

    if (askPointer || askState)
    {
        ++requests;

        // Both requests first; waiting for the first answer sends them together.
        xcb_query_pointer_cookie_t pointerCookie {};
        xcb_get_property_cookie_t stateCookie {};

        if (askPointer)
            pointerCookie = xcb_query_pointer (d.link, d.root);

        if (askState)
            stateCookie = xcb_get_property (d.link, 0, d.window, d.wmState, d.wmState, 0, 1);

        if (askPointer)
        {
            d.pointer = { -1.0f, -1.0f };

            if (auto* reply = xcb_query_pointer_reply (d.link, pointerCookie, nullptr))
            {
                if (reply->same_screen != 0)
                    d.pointer = { (float) reply->root_x, (float) reply->root_y };

                std::free (reply);
            }

            d.pointerKnown = true;
            d.pointerAskedAt = now;
        }

        if (askState)
        {
            // Iconic (3) is minimised; no property, or another state, is not.
            d.minimised = false;

            if (auto* reply = xcb_get_property_reply (d.link, stateCookie, nullptr))
            {
                if (reply->type == d.wmState && reply->format == 32 && xcb_get_property_value_length (reply) >= 4)
                {
                    uint32_t value = 0;
                    std::memcpy (&value, xcb_get_property_value (reply), sizeof (value));
                    d.minimised = value == 3;
                }

                std::free (reply);
            }

            d.stateKnown = true;
            d.stateAskedAt = now;
        }
    }

    return { toScreenCoordinates (d.pointer), peer != nullptr && ! d.minimised };
#else
    juce::ignoreUnused (display, requests);
    return askTheFramework (component);
#endif
}
} // namespace Kelmora
