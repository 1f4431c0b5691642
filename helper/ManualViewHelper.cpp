// KelmoraManualView: the user manual's web view, a program of its own so that
// the host that shows the manual never loads GTK or WebKit, never forks, and
// never waits on a web engine.
//
//     KelmoraManualView --parent <pid> <address>
//
// It draws the page into a GtkPlug, an X11 window the viewer embeds in the
// editor, and reports on its standard output, one line per event: its
// window, a page loaded, a page that failed (with why; the view then shows
// a page of its own that says so, and that page is not reported as loaded),
// and every web or mail address the page asks for (those are not loaded
// here: the viewer hands them to the default browser). The manual itself and
// its anchors load in the view.
//
// It ends on the end of its standard input (the viewer closing it), when its
// parent ends however it ends, and when its plug is taken out of the viewer
// or destroyed. See ui/settings/ManualViewProtocol.h.

#include "ui/settings/ManualViewProtocol.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Protocol = Kelmora::ManualViewProtocol;

namespace
{
//==============================================================================
void writeLine (std::string line)
{
    line += '\n';

    for (size_t written = 0; written < line.size();)
    {
        const auto n = ::write (STDOUT_FILENO, line.data() + written, line.size() - written);

        if (n > 0)
            written += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ::_exit (0); // nobody reads us any more
    }
}

/** The line for the word and the text: on one line (line breaks in the text
    become spaces). */
std::string lineOf (const char* word, const char* text)
{
    std::string line = word;
    line += ' ';
    line += text != nullptr ? text : "";

    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';

    return line;
}

/** The longest line, without its newline. */
constexpr size_t longestLine = (size_t) Protocol::maxLineBytes - 1;

/** Writes one line on standard output: the word, a space and the text, cut
    to the longest line the viewer takes. For texts that are only read (why
    a page failed). */
void say (const char* word, const char* text)
{
    auto line = lineOf (word, text);

    if (line.size() > longestLine)
    {
        // Cut at the start of a character, not inside one.
        size_t end = longestLine;

        while (end > 0 && (((unsigned char) line[end]) & 0xc0) == 0x80)
            --end;

        line.resize (end);
    }

    writeLine (std::move (line));
}

/** The same for a text that is acted on (an address): written whole, or not
    at all when it does not fit; false then. */
bool sayWhole (const char* word, const char* text)
{
    auto line = lineOf (word, text);

    if (line.size() > longestLine)
        return false;

    writeLine (std::move (line));
    return true;
}

bool opensOutside (const char* address)
{
    return address != nullptr
           && (g_ascii_strncasecmp (address, "http://", 7) == 0 || g_ascii_strncasecmp (address, "https://", 8) == 0
               || g_ascii_strncasecmp (address, "mailto:", 7) == 0);
}

/** Every descriptor but standard input, output and error: what the parent
    had open and did not mark to be closed is not ours to keep open. */
void closeInheritedDescriptors()
{
    if (::close_range (3, ~0u, 0) == 0)
        return;

    if (auto* folder = ::opendir ("/proc/self/fd"))
    {
        const int own = ::dirfd (folder);

        while (auto* entry = ::readdir (folder))
            if (const int fd = std::atoi (entry->d_name); fd > 2 && fd != own)
                ::close (fd);

        ::closedir (folder);
        return;
    }

    for (int fd = 3; fd < 65536; ++fd)
        ::close (fd);
}

void quit()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

//==============================================================================
struct View
{
    GtkWidget* plug = nullptr;
    WebKitWebView* web = nullptr;
    bool failedThisLoad = false;   ///< the load under way failed
    bool errorPageComing = false;  ///< the next load to start is the page that says so
    bool showingErrorPage = false; ///< the load under way is that page
    bool embedded = false;
};

gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* address = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    // Web and mail addresses go out, wherever they were to open. Anything
    // else asking for a new window (files, programs' own schemes) is ignored;
    // the rest (the manual and its anchors) loads here.
    if (opensOutside (address))
    {
        // An address too long to report whole is not opened at all: cut
        // short, it would be another address.
        if (! sayWhole (Protocol::link, address))
            g_printerr ("%s: an address of %zu bytes is too long to be opened\n", Protocol::programName, std::strlen (address));

        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    return FALSE;
}

/** The viewer's dark ground (its header and the page area around the view). */
constexpr const char* groundColour = "#070b18";

/** The page shown in place of one that failed: the viewer's dark ground,
    light text, and why (escaped: an error can quote anything). The web
    engine's own error page is drawn in near-black on that ground. */
std::string errorPage (const char* why)
{
    auto* escaped = g_markup_escape_text (why, -1);
    std::string page = std::string ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;background:")
                       + groundColour + ";color:#e8eef8;font:15px/1.5 sans-serif}"
                         "body{padding:24px 28px}h1{margin:0 0 10px;font-size:19px;color:#65eaff}"
                         "p{margin:0;overflow-wrap:anywhere}"
                         "</style></head><body><h1>This page could not be loaded.</h1><p>";
    page += escaped;
    page += "</p></body></html>";
    g_free (escaped);
    return page;
}

void onLoadChanged (WebKitWebView* web, WebKitLoadEvent event, gpointer data)
{
    auto& view = *static_cast<View*> (data);

    if (event == WEBKIT_LOAD_STARTED)
    {
        // The page that says a load failed is no page of its own: the
        // failure stands while it shows.
        view.showingErrorPage = std::exchange (view.errorPageComing, false);

        if (! view.showingErrorPage)
            view.failedThisLoad = false;
    }
    else if (event == WEBKIT_LOAD_FINISHED && ! view.failedThisLoad && ! view.showingErrorPage)
    {
        const char* address = webkit_web_view_get_uri (web);

        // The address is only news; the load itself is what counts.
        if (! sayWhole (Protocol::loaded, address))
            say (Protocol::loaded, "");
    }
}

gboolean onLoadFailed (WebKitWebView* web, WebKitLoadEvent, gchar* address, GError* error, gpointer data)
{
    // A load given up for another (a click on an anchor while the page still
    // loads) is no failure of the page.
    if (error != nullptr && (g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
                             || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)))
        return FALSE;

    auto& view = *static_cast<View*> (data);

    // The error page itself failing: the failure was reported already, and
    // nothing else is tried.
    if (view.showingErrorPage)
        return TRUE;

    const char* why = error != nullptr && error->message != nullptr && *error->message != 0 ? error->message : "unknown error";
    view.failedThisLoad = true;
    say (Protocol::failed, why);

    // Our own page instead of the engine's, under the failed address (so the
    // view's history stays as the engine keeps it for its own error pages).
    view.errorPageComing = true;
    webkit_web_view_load_alternate_html (web, errorPage (why).c_str(), address, nullptr);
    return TRUE;
}

void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    say (Protocol::failed, "the page's web process ended");
}

/** The viewer reparents the plug to the root window when it lets it go, and
    the plug then asks to be closed, as its window's owner would. */
gboolean onDeleteEvent (GtkWidget*, GdkEvent*, gpointer)
{
    quit();
    return TRUE;
}

void onDestroy (GtkWidget*, gpointer)
{
    quit();
}

void onEmbeddedChanged (GObject* plug, GParamSpec*, gpointer data)
{
    auto& view = *static_cast<View*> (data);
    const bool embedded = gtk_plug_get_embedded (GTK_PLUG (plug)) != FALSE;

    if (view.embedded && ! embedded)
        quit();

    view.embedded = embedded;
}

/** The plug's X11 window, once made. */
Window plugWindow = 0;

/** The window the plug lives in can be destroyed under it (a host that
    destroys the editor's window before the editor lets the plug go takes
    the plug with it): the view ends there, quietly, before the toolkit trips
    over the window it lost. */
GdkFilterReturn onRawEvent (GdkXEvent* raw, GdkEvent*, gpointer)
{
    const auto& event = *static_cast<XEvent*> (raw);

    if (event.type == DestroyNotify && plugWindow != 0 && event.xdestroywindow.window == plugWindow)
        ::_exit (0);

    return GDK_FILTER_CONTINUE;
}

XErrorHandler toolkitErrorHandler = nullptr;

/** The same when a request about one of our own windows finds it gone
    before that news arrived; any other error is the toolkit's business. */
int onXError (Display* display, XErrorEvent* error)
{
    if ((error->error_code == BadWindow || error->error_code == BadDrawable)
        && (error->resourceid == plugWindow
            || gdk_x11_window_lookup_for_display (gdk_x11_lookup_xdisplay (display), error->resourceid) != nullptr))
        ::_exit (0);

    return toolkitErrorHandler != nullptr ? toolkitErrorHandler (display, error) : 0;
}

/** Standard input: nothing is ever written to it; its end is the viewer's
    word to go. */
gboolean onInput (gint fd, GIOCondition, gpointer)
{
    char scratch[256];

    for (;;)
    {
        const auto n = ::read (fd, scratch, sizeof (scratch));

        if (n > 0)
            continue;

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;

        quit();
        return G_SOURCE_REMOVE;
    }
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // First of all: end with the parent, however it ends. The parent's id is
    // checked after this, so a parent that ended before it cannot be missed.
    // The signal comes when the thread that started this program ends, not
    // its process: the viewer starts it from a thread that lives as long as
    // the framework does in the host (see ManualViewProcess.cpp), so it
    // holds for the host's whole life.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (argc != 4 || std::strcmp (argv[1], Protocol::parentOption) != 0)
        return 2;

    const long parent = std::strtol (argv[2], nullptr, 10);

    if (parent <= 1 || (long) ::getppid() != parent)
        return 0;

    closeInheritedDescriptors();

    const int inputFlags = ::fcntl (STDIN_FILENO, F_GETFL);

    if (inputFlags < 0 || ::fcntl (STDIN_FILENO, F_SETFL, inputFlags | O_NONBLOCK) != 0)
        return 1;

    // A plug can only be embedded on X11, and the web engine must not try the
    // graphics hardware of a display that may not have any.
    gdk_set_allowed_backends ("x11");

    if (! gtk_init_check (nullptr, nullptr))
        return 1;

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // Nothing of the manual's is kept on disk (no cache, no storage).
    auto* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    View view;
    view.web = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    // Until the page draws, the view shows the viewer's own dark ground rather than a white sheet.
    GdkRGBA ground {};
    gdk_rgba_parse (&ground, groundColour);
    webkit_web_view_set_background_color (view.web, &ground);

    // The plug is a window of the toolkit's, drawn in the theme's light
    // window colour from its first frame until the view inside it has drawn
    // (a moment, or seconds in a busy host): it has the same dark ground.
    view.plug = gtk_plug_new (0);
    auto* plugStyle = gtk_css_provider_new();
    const std::string plugCss = std::string ("* { background-color: ") + groundColour + "; }";
    gtk_css_provider_load_from_data (plugStyle, plugCss.c_str(), -1, nullptr);
    gtk_style_context_add_provider (gtk_widget_get_style_context (view.plug), GTK_STYLE_PROVIDER (plugStyle),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (plugStyle);
    gtk_container_add (GTK_CONTAINER (view.plug), GTK_WIDGET (view.web));

    g_signal_connect (view.web, "decide-policy", G_CALLBACK (onDecidePolicy), &view);
    g_signal_connect (view.web, "load-changed", G_CALLBACK (onLoadChanged), &view);
    g_signal_connect (view.web, "load-failed", G_CALLBACK (onLoadFailed), &view);
    g_signal_connect (view.web, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), &view);
    g_signal_connect (view.plug, "delete-event", G_CALLBACK (onDeleteEvent), &view);
    g_signal_connect (view.plug, "destroy", G_CALLBACK (onDestroy), &view);
    g_signal_connect (view.plug, "notify::embedded", G_CALLBACK (onEmbeddedChanged), &view);
    g_unix_fd_add (STDIN_FILENO, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);

    gtk_widget_show_all (view.plug);
    plugWindow = (Window) gtk_plug_get_id (GTK_PLUG (view.plug));
    gdk_window_add_filter (nullptr, onRawEvent, nullptr);
    toolkitErrorHandler = XSetErrorHandler (onXError);
    say (Protocol::window, std::to_string ((unsigned long) plugWindow).c_str());

    webkit_web_view_load_uri (view.web, argv[3]);

    gtk_main();

    // The web engine's own processes end as their connection to us closes.
    ::_exit (0);
}
