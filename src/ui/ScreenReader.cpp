#include "ui/ScreenReader.h"

#if JUCE_LINUX
 #include <xcb/xcb.h>
 #include <xcb/xinput.h>

 #include <dlfcn.h>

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
/** libxcb and its input extension, loaded as the framework loads its X
    libraries, when first wanted, rather than linked: a system without them
    still loads the plug-in, and the framework's own calls answer there. */
struct Xcb
{
    #define KELMORA_XCB_CORE(X) X (xcb_connect) X (xcb_connection_has_error) X (xcb_disconnect) X (xcb_flush) \
        X (xcb_get_setup) X (xcb_setup_roots_iterator) X (xcb_screen_next) X (xcb_intern_atom) X (xcb_intern_atom_reply) \
        X (xcb_poll_for_event) X (xcb_change_window_attributes) X (xcb_query_pointer) X (xcb_query_pointer_reply) \
        X (xcb_get_property) X (xcb_get_property_reply) X (xcb_get_property_value) X (xcb_get_property_value_length)
    #define KELMORA_XCB_INPUT(X) X (xcb_input_xi_query_version) X (xcb_input_xi_query_version_reply) \
        X (xcb_input_xi_select_events)
    #define KELMORA_XCB_DECLARE(name) decltype (&::name) name = nullptr;
    KELMORA_XCB_CORE (KELMORA_XCB_DECLARE)
    KELMORA_XCB_INPUT (KELMORA_XCB_DECLARE)
    #undef KELMORA_XCB_DECLARE

    /** The library, or null when this system lacks libxcb. Without the input
        extension's library, its functions are null. */
    static const Xcb* get()
    {
        static const Xcb library = load();
        return library.xcb_connect != nullptr ? &library : nullptr;
    }

    bool toldOfMoves() const noexcept
    {
        return xcb_input_xi_query_version != nullptr && xcb_input_xi_query_version_reply != nullptr
               && xcb_input_xi_select_events != nullptr;
    }

private:
    static Xcb load()
    {
        Xcb x;

        // Kept loaded for the process's life, as the framework keeps its own.
        if (auto* core = ::dlopen ("libxcb.so.1", RTLD_NOW | RTLD_LOCAL))
        {
            bool all = true;
            #define KELMORA_XCB_FIND(name) all = all && (x.name = reinterpret_cast<decltype (x.name)> (::dlsym (core, #name))) != nullptr;
            KELMORA_XCB_CORE (KELMORA_XCB_FIND)

            if (! all)
                return {};

            if (auto* input = ::dlopen ("libxcb-xinput.so.0", RTLD_NOW | RTLD_LOCAL))
            {
                #undef KELMORA_XCB_FIND
                #define KELMORA_XCB_FIND(name) x.name = reinterpret_cast<decltype (x.name)> (::dlsym (input, #name));
                KELMORA_XCB_INPUT (KELMORA_XCB_FIND)
            }
            #undef KELMORA_XCB_FIND
        }

        return x;
    }

    #undef KELMORA_XCB_CORE
    #undef KELMORA_XCB_INPUT
};

/** The reader's own connection to the display the framework uses ($DISPLAY). */
struct ScreenReader::Display
{
    explicit Display (const Xcb& library) : x (library) {}

    ~Display()
    {
        if (link != nullptr)
            x.xcb_disconnect (link);
    }

    static std::unique_ptr<Display> connect()
    {
        const auto* library = Xcb::get();

        if (library == nullptr)
            return nullptr;

        const auto& x = *library;
        auto d = std::make_unique<Display> (x);
        int screenNumber = 0;
        d->link = x.xcb_connect (nullptr, &screenNumber);

        if (x.xcb_connection_has_error (d->link) != 0)
            return nullptr;

        auto screens = x.xcb_setup_roots_iterator (x.xcb_get_setup (d->link));

        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            x.xcb_screen_next (&screens);

        if (screens.rem <= 0)
            return nullptr;

        d->root = screens.data->root;

        // The window manager's state property, which says whether a window is
        // iconic (minimised), as the framework reads it.
        const char name[] = "WM_STATE";
        const auto atomCookie = x.xcb_intern_atom (d->link, 0, (uint16_t) std::strlen (name), name);

        if (auto* reply = x.xcb_intern_atom_reply (d->link, atomCookie, nullptr))
        {
            d->wmState = reply->atom;
            std::free (reply);
        }

        // Told of every move of the pointer: raw motion, sent to the root
        // window wherever the pointer is. A client of version 2.0 is sent
        // none while another client holds the pointer grabbed (any drag), so
        // 2.1 or later it must be. Without it, every reading asks.
        if (auto* reply = x.toldOfMoves() ? x.xcb_input_xi_query_version_reply (d->link, x.xcb_input_xi_query_version (d->link, 2, 2), nullptr)
                                          : nullptr)
        {
            if (reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 1))
            {
                struct
                {
                    xcb_input_event_mask_t head;
                    uint32_t bits;
                } mask {};

                mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
                mask.head.mask_len = 1;
                mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
                x.xcb_input_xi_select_events (d->link, d->root, 1, &mask.head);
                d->toldOfMoves = true;
            }

            std::free (reply);
        }

        if (d->wmState == XCB_ATOM_NONE)
            return nullptr;

        x.xcb_flush (d->link);
        return d;
    }

    bool usable() const { return x.xcb_connection_has_error (link) == 0; }

    /** What the server has told since the last reading: a move, a new state. */
    void takeNews()
    {
        while (auto* event = x.xcb_poll_for_event (link))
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
            x.xcb_change_window_attributes (link, window, XCB_CW_EVENT_MASK, events);
        }
    }

    const Xcb& x;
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
    const auto& x = d.x;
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
            pointerCookie = x.xcb_query_pointer (d.link, d.root);

        if (askState)
            stateCookie = x.xcb_get_property (d.link, 0, d.window, d.wmState, d.wmState, 0, 1);

        if (askPointer)
        {
            d.pointer = { -1.0f, -1.0f };

            if (auto* reply = x.xcb_query_pointer_reply (d.link, pointerCookie, nullptr))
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

            if (auto* reply = x.xcb_get_property_reply (d.link, stateCookie, nullptr))
            {
                if (reply->type == d.wmState && reply->format == 32 && x.xcb_get_property_value_length (reply) >= 4)
                {
                    uint32_t value = 0;
                    std::memcpy (&value, x.xcb_get_property_value (reply), sizeof (value));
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
