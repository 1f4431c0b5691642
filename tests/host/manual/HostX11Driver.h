#pragma once

// A user at the test display: real pointer clicks (XTest) and what the screen
// shows (the root window's pixels, whoever drew them: ours, a plug-in's or
// another process's embedded window). Both libraries are loaded when first
// used; without them, or without a display, available() is false.

#include <cstdint>
#include <string>
#include <vector>

namespace HostX11
{
struct Shot
{
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row

    bool empty() const { return pixels.empty(); }
    std::uint32_t at (int px, int py) const { return pixels[(size_t) (py * width + px)]; }
};

/** Whether clicks and screen shots can be made: a display with the XTest
    extension, of 24-bit colour and at least 1200 x 900. */
bool available();

/** Moves the pointer there and clicks with the button (1 left, 3 right). */
void click (int screenX, int screenY, int button = 1);

/** Types the text with the keyboard, as a user would: letters, digits and
    spaces; the keys go wherever the display's keyboard focus is. */
void type (const std::string& text);

/** Presses and releases one key, named as X11 names it ("Return", "Tab"). */
void pressKey (const char* keyName);

/** Whether the display's keyboard focus is on a window of that process (by
    the process id the window carries, as the toolkit's windows do). */
bool focusIsOnWindowOf (int pid);

/** The screen's pixels in the rectangle. */
Shot grab (int screenX, int screenY, int width, int height);

/** Writes the shot as a binary PPM image (for a look at a failure). */
void save (const Shot& shot, const std::string& path);

/** The largest top-level window on show that is at least minWidth x
    minHeight (the framework names its windows in a way plain Xlib does not
    read): its screen position and size; false when there is none. */
bool findWindow (int minWidth, int minHeight, int& x, int& y, int& width, int& height);
} // namespace HostX11
