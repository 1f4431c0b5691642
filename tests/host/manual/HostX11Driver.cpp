// Xlib and XTest, loaded at run time; kept apart from the framework's headers
// (Xlib's macros clash with its names).

#include "host/manual/HostX11Driver.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <type_traits>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace HostX11
{
namespace
{
// Drives a desktop from outside the program under test: it sends pointer and key events through
// XTest, copies pixels off the screen, finds the largest window and tells which process owns the
// focus. Every public function except save() starts from api(), which on first use loads both
// libraries and opens the one connection they all share. When that setup fails, they return
// without acting, with false or with no pixels. Screen positions are in root-window coordinates.
// Only the setup is guarded against concurrent callers, not the later use of the connection.
struct Api
{
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*flush) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*xfree) (void*) = nullptr;
    Status (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    Bool (*translate) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*getInputFocus) (Display*, Window*, int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
    int (*fakeMotion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton) (Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fakeKey) (Display*, unsigned, Bool, unsigned long) = nullptr;
    KeySym (*stringToKeysym) (const char*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;

    // Looks at three fields only; type(), pressKey() and focusIsOnWindowOf() test further pointers
    // before they start.
    bool ready() const { return display != nullptr && fakeButton != nullptr && getImage != nullptr; }
};

// An early return inside the setup still counts as its one run, so a DISPLAY set after the first
// call has no effect and ready() stays false for the rest of the process.
Api& api()
{
    static Api a;
    static std::once_flag once;

    std::call_once (once, []
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr || xtst == nullptr)
            return;

        // decltype (fn) is a reference type, which has to be stripped before dlsym's void* can be
        // cast to the field's own signature. A symbol that is not found leaves its field null.
        const auto load = [] (void* lib, auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (dlsym (lib, name)); };
        load (x11, a.openDisplay, "XOpenDisplay");
        load (x11, a.flush, "XFlush");
        load (x11, a.sync, "XSync");
        load (x11, a.getImage, "XGetImage");
        load (x11, a.queryTree, "XQueryTree");
        load (x11, a.xfree, "XFree");
        load (x11, a.getAttributes, "XGetWindowAttributes");
        load (x11, a.translate, "XTranslateCoordinates");
        load (x11, a.getInputFocus, "XGetInputFocus");
        load (x11, a.internAtom, "XInternAtom");
        load (x11, a.getProperty, "XGetWindowProperty");
        load (xtst, a.fakeMotion, "XTestFakeMotionEvent");
        load (xtst, a.fakeButton, "XTestFakeButtonEvent");
        load (xtst, a.fakeKey, "XTestFakeKeyEvent");
        load (x11, a.stringToKeysym, "XStringToKeysym");
        load (x11, a.keysymToKeycode, "XKeysymToKeycode");

        if (a.openDisplay != nullptr)
            a.display = a.openDisplay (nullptr);
    });

    return a;
}
} // namespace

bool available()
{
    // ready() must come first in the condition: the Default and Display macros read straight
    // through the display pointer. Being macros, they need no loaded function.
    auto& a = api();

    // Colours are compared as 24-bit values, and the windows must fit.
    return a.ready() && DefaultDepth (a.display, DefaultScreen (a.display)) >= 24
           && DisplayWidth (a.display, DefaultScreen (a.display)) >= 1200
           && DisplayHeight (a.display, DefaultScreen (a.display)) >= 900;
}

void click (int screenX, int screenY, int button)
{
    auto& a = api();

    if (! a.ready())
        return;

    // Screen -1 means the one the pointer is on. The last argument of each fake event is a delay
    // in milliseconds, so the button goes down after 30 and stays down for 60.
    a.fakeMotion (a.display, -1, screenX, screenY, 0);
    a.sync (a.display, False);
    a.fakeButton (a.display, (unsigned) button, True, 30);
    a.fakeButton (a.display, (unsigned) button, False, 60);
    // Waits until the server has processed the events, not until the clicked window has reacted to
    // them.
    a.sync (a.display, False);
}

namespace
{
// Presses and releases the key that carries the symbol in the current keyboard mapping. A key code
// names a key and not its shift level, so the caller says whether Shift is held around it.
void tap (Api& a, KeySym symbol, bool shifted)
{
    const auto code = a.keysymToKeycode (a.display, symbol);

    // Zero means that no key carries the symbol; nothing is sent then, not even Shift.
    if (code == 0)
        return;

    const auto shift = a.keysymToKeycode (a.display, a.stringToKeysym ("Shift_L"));

    if (shifted)
        a.fakeKey (a.display, shift, True, 0);

    a.fakeKey (a.display, code, True, 20);
    a.fakeKey (a.display, code, False, 20);

    if (shifted)
        a.fakeKey (a.display, shift, False, 0);

    a.sync (a.display, False);
}
} // namespace

void type (const std::string& text)
{
    auto& a = api();

    if (! a.ready() || a.fakeKey == nullptr || a.stringToKeysym == nullptr || a.keysymToKeycode == nullptr)
        return;

    for (const char c : text)
    {
        // Letters and digits are their own keysym names, while a space has to be looked up by
        // word. Capitals go out as the small letter with Shift: "Ab 1" becomes Shift+a, b, space,
        // 1.
        const char name[2] = { (char) (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c), 0 };
        tap (a, c == ' ' ? a.stringToKeysym ("space") : a.stringToKeysym (name), c >= 'A' && c <= 'Z');
    }
}

void pressKey (const char* keyName)
{
    auto& a = api();

    if (a.ready() && a.fakeKey != nullptr && a.stringToKeysym != nullptr && a.keysymToKeycode != nullptr)
        tap (a, a.stringToKeysym (keyName), false);
}

bool focusIsOnWindowOf (int pid)
{
    auto& a = api();

    if (! a.ready() || a.getInputFocus == nullptr || a.internAtom == nullptr || a.getProperty == nullptr || pid <= 0)
        return false;

    Window focus = 0;
    int revertTo = 0;
    a.getInputFocus (a.display, &focus, &revertTo);

    // These two values are not window ids, and asking for a property of either would raise an X
    // error.
    if (focus == None || focus == PointerRoot)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = a.getProperty (a.display, focus, a.internAtom (a.display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                                     &type, &format, &count, &after, &data) == Success;
    // A missing property or one of another type also reads as Success, hence the checks on type,
    // format and count. Xlib hands back 32-bit items as longs, which are 8 bytes on 64-bit Linux,
    // so the value is read as unsigned long.
    const bool owned = read && type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr
                       && *reinterpret_cast<const unsigned long*> (data) == (unsigned long) pid;

    if (data != nullptr)
        a.xfree (data);

    return owned;
}

Shot grab (int screenX, int screenY, int width, int height)
{
    Shot shot;
    auto& a = api();

    if (! a.ready() || width <= 0 || height <= 0)
        return shot;

    // Reading from the root window includes the visible contents of the windows on top of it.
    auto* image = a.getImage (a.display, DefaultRootWindow (a.display), screenX, screenY, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return shot;

    shot.x = screenX;
    shot.y = screenY;
    shot.width = width;
    shot.height = height;
    shot.pixels.resize ((size_t) (width * height));

    // Rows are stored top to bottom without padding: at width 100, pixel (3, 2) is at index 203.
    // The mask drops whatever the server leaves above the 24 colour bits.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            shot.pixels[(size_t) (y * width + x)] = (std::uint32_t) (image->f.get_pixel (image, x, y) & 0xffffff);

    image->f.destroy_image (image);
    return shot;
}

// Writes a binary PPM, taking red from the high byte: 0x204080 becomes the bytes 32, 64, 128. If
// the file cannot be opened, nothing is written.
void save (const Shot& shot, const std::string& path)
{
    if (auto* file = std::fopen (path.c_str(), "wb"))
    {
        std::fprintf (file, "P6\n%d %d\n255\n", shot.width, shot.height);

        for (const auto p : shot.pixels)
        {
            const unsigned char rgb[3] = { (unsigned char) (p >> 16), (unsigned char) (p >> 8), (unsigned char) p };
            std::fwrite (rgb, 1, 3, file);
        }

        std::fclose (file);
    }
}

// Picks the largest visible direct child of the root that meets both minimums; of equal areas the
// first listed wins. The outputs are written only on a match, and their incoming values are never
// read, because the area comparison applies only once something was found.
bool findWindow (int minWidth, int minHeight, int& x, int& y, int& width, int& height)
{
    auto& a = api();

    if (! a.ready())
        return false;

    const auto root = DefaultRootWindow (a.display);
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;

    if (a.queryTree (a.display, root, &rootReturn, &parent, &children, &count) == 0)
        return false;

    bool found = false;

    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (a.getAttributes (a.display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && attributes.width >= minWidth && attributes.height >= minHeight
            && (! found || attributes.width * attributes.height > width * height))
        {
            Window child = 0;
            a.translate (a.display, children[i], root, 0, 0, &x, &y, &child);
            width = attributes.width;
            height = attributes.height;
            found = true;
        }
    }

    if (children != nullptr)
        a.xfree (children);

    return found;
}
} // namespace HostX11
