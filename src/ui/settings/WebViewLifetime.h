#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The life of the framework's web view on Linux, from its start to its end,
    made safe for the host around it.

    There the framework shows a page through a helper process that it forks
    (and, in the Standalone, starts again as this program): the helper draws
    into an X11 window embedded in ours and talks to us through two pipes, read
    here by a thread of the framework's ("Webview"). That thread hands every
    message to the message thread and waits for it without a limit, while
    destroying the view waits without a limit for that thread: a view
    destroyed with a message on its way never returns. And a helper whose
    parent is gone spins for ever.

    So a view is made under a guard that ties the helper to this process and
    notes who the helper and its reader are, and it is never simply deleted:
    it is retired. The helper is stopped (it can send nothing more), the
    message loop runs until every message already sent has been handled, and
    only then is the view destroyed; the helper is let go again once the
    reader thread has left, and then ends as the framework asks it to.

    Elsewhere (no helper process) making is plain and retiring deletes. */
namespace Kelmora::WebViewLifetime
{
/** The helper process of one web view and the thread of ours that reads it;
    0 where unknown. */
struct Helper
{
    int pid = 0;
    int readerThread = 0;

    bool known() const noexcept { return pid > 0; }
};

/** Loads the web engine's libraries, as the framework names them, for the
    life of the process, and tells whether both are there with what the
    framework calls. They are never unloaded: loading the engine starts a
    thread of its own, and unloading its code under that thread crashes the
    host. Loading them first this way keeps the framework's own later
    unloading from removing them too. */
bool loadEngineForGood();

/** Makes a web view on the message thread with make(), guarded: a process
    forked by this thread meanwhile (the view's helper) is ended by the system
    when this process ends, however it ends, and leaves at once if this
    process is already gone; its id and the new reader thread are noted in
    helper. */
std::unique_ptr<juce::Component> makeGuarded (const std::function<std::unique_ptr<juce::Component>()>& make, Helper& helper);

/** Ends a web view without blocking the message thread for long: the view
    leaves its parent at once and is destroyed a few message-loop turns later,
    once its helper is stopped and every message already sent (by the helper,
    or by the framework's window embedding to itself) is handled. The same
    from a destructor: the message loop runs again after it, or the framework
    shuts down in this process, and then what is still on its way out ends at
    once where nothing waits, and is left as it is otherwise. A view whose
    helper died can never be destroyed (the framework would wait for ever)
    and is kept, hidden, for the life of the process. A view without a known
    helper is deleted at once. */
void retire (std::unique_ptr<juce::Component> view, Helper helper);

/** How many retired views are still on their way out (for tests). */
int numRetiring();

/** The state letter of a process as the system reports it ('R', 'S', 'T',
    'Z', ...), or 0 when there is no such process. */
char processState (int pid);
} // namespace Kelmora::WebViewLifetime
