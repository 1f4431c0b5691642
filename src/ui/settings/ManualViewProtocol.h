#pragma once

// What the manual's web view program and the manual viewer say to each other.
// The viewer starts the program (KelmoraManualView, shipped beside the
// plug-in's code file and beside the Standalone) as
//
//     KelmoraManualView --parent <viewer's process id> <address>
//
// and never writes to it: closing the program's standard input is the only
// word the viewer has, and the program ends on it. The program writes one
// line per event on its standard output: a word, a space and its text.
//
// Plain C++, no framework: the program includes it too.

namespace Kelmora::ManualViewProtocol
{
/** The program's file name. */
inline constexpr const char* programName = "KelmoraManualView";

/** The argument before the viewer's process id. */
inline constexpr const char* parentOption = "--parent";

/** "window <id>": the X11 window (decimal) the page is drawn in, a plug to embed. */
inline constexpr const char* window = "window";

/** "loaded <address>": a page finished loading (not the program's own page
    that says a page failed). The address is left out when it does not fit
    on a line. */
inline constexpr const char* loaded = "loaded";

/** "failed <error>": a page could not be loaded; the text says why (cut
    short when it does not fit on a line). No "loaded" follows for it. */
inline constexpr const char* failed = "failed";

/** "link <address>": the page asked for a web or mail address (http, https,
    mailto), in the view or in a new window; it was not loaded, the viewer
    hands it to the default browser. An address that does not fit on a line
    is not reported at all. */
inline constexpr const char* link = "link";

/** The longest line either side handles, in bytes with its newline: the
    program never writes a longer one, and the viewer drops any longer one
    whole. */
inline constexpr int maxLineBytes = 4096;
} // namespace Kelmora::ManualViewProtocol
