#include "ui/settings/ManualViewer.h"

#include "core/FileChecks.h"
#include "core/ProcessLaunch.h"
#include "ui/KelmTheme.h"
#include "ui/PathFit.h"

#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
#endif

namespace Kelmora
{
namespace Manual
{
juce::String findBundledHtml (const juce::String& fileName)
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto folder = exe.getParentDirectory();

    for (const auto& candidate : { folder.getSiblingFile ("Resources").getChildFile (fileName),
                                   exe.getChildFile ("Contents").getChildFile ("Resources").getChildFile (fileName),
                                   folder.getChildFile ("Resources").getChildFile (fileName),
                                   folder.getChildFile (fileName) })
        if (candidate.existsAsFile())
            return candidate.getFullPathName();

    return {};
}

juce::File extractedCopy (const juce::String& fileName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Pallowen Audio")
        .getChildFile ("Kelmora")
        .getChildFile ("Manual")
        .getChildFile (fileName);
}

juce::File locateHtml (const Source& source)
{
    return locateHtml (source, nullptr);
}

juce::File locateHtml (const Source& source, juce::String* problem)
{
    const auto fail = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;

        return juce::File();
    };

    if (const auto shipped = findBundledHtml (source.htmlFileName); shipped.isNotEmpty())
        return juce::File (shipped);

    if (source.htmlData == nullptr || source.htmlSize == 0 || source.htmlFileName.isEmpty())
        return fail ("this build carries no manual");

    const auto copy = extractedCopy (source.htmlFileName);
    const auto size = (size_t) source.htmlSize;

    // A copy of the same size is still compared byte for byte: a new build
    // whose manual has the same length must not keep showing the old one.
    if (copy.existsAsFile() && (juce::uint64) copy.getSize() == source.htmlSize)
    {
        const auto existing = FileChecks::readRegularFile (copy, size);

        if (existing.ok() && existing.bytes.getSize() == size
            && std::memcmp (existing.bytes.getData(), source.htmlData, size) == 0)
            return copy;
    }

    const auto folder = copy.getParentDirectory();

    if (! FileChecks::createFolder (folder))
        return fail ("the folder " + folder.getFullPathName() + " cannot be created");

    if (! FileChecks::replaceFileAtomically (copy, source.htmlData, size))
        return fail (folder.hasWriteAccess() ? "the manual cannot be written to " + copy.getFullPathName()
                                             : "the folder " + folder.getFullPathName() + " is read-only");

    return copy;
}

juce::String fileUrl (const juce::File& file)
{
    juce::StringArray parts;
    parts.addTokens (file.getFullPathName().replaceCharacter ('\\', '/'), "/", {});

    for (int i = 0; i < parts.size(); ++i)
        if (! (i == 0 && parts[i].endsWithChar (':')))
            parts.set (i, juce::URL::addEscapeChars (parts[i], false, true));

    auto joined = parts.joinIntoString ("/");

    while (joined.startsWithChar ('/'))
        joined = joined.substring (1);

    return "file:///" + joined;
}

juce::String openInDefaultBrowser (const Source& source)
{
    juce::String problem;

    if (const auto file = locateHtml (source, &problem); file.existsAsFile())
    {
        if (openWithDefaultApplication (file) || Kelmora::openInDefaultBrowser (fileUrl (file)))
            return {};

        problem = "no program could open " + file.getFullPathName();
    }

    Kelmora::openInDefaultBrowser (homePage);
    return "User manual unavailable: " + problem + "; opened " + juce::String (homePage) + " instead.";
}
} // namespace Manual

//==============================================================================
namespace
{
constexpr int watchdogMilliseconds = 6000;
constexpr juce::uint32 headerCyan = 0xff65eaff;

constexpr const char* stillLoadingText = "still loading - OPEN IN BROWSER shows it now";

} // namespace

//==============================================================================
ManualViewer::Browser::Browser (WebViewEvents eventsToUse)
    : events (std::move (eventsToUse))
{
}

ManualViewer::Browser::~Browser()
{
    end();
}

bool ManualViewer::Browser::start (const juce::File& programFile, const juce::String& address)
{
    ended = false;

    if (! program.start (programFile, address).wasOk())
        return false;

    startTimer (pollMilliseconds);
    return true;
}

void ManualViewer::Browser::end()
{
    if (ended)
        return;

    ended = true;
    stopTimer();
    events = {};
    retireEmbeddedView();
    program.end();
}

bool ManualViewer::Browser::opensOutside (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")
           || address.startsWithIgnoreCase ("mailto:");
}

juce::Component* ManualViewer::Browser::getEmbeddedView() const noexcept
{
    return embedded.get();
}

void ManualViewer::Browser::timerCallback()
{
    // A handler may end this view (or the viewer may destroy it) on the way.
    const juce::Component::SafePointer<Browser> self (this);

    for (const auto& event : program.read())
    {
        switch (event.kind)
        {
            case ManualViewProcess::Event::Kind::window: windowArrived (event.windowId); break;
            case ManualViewProcess::Event::Kind::loaded: pageFinishedLoading (event.text); break;
            case ManualViewProcess::Event::Kind::failed: pageLoadHadNetworkError (event.text); break;
            case ManualViewProcess::Event::Kind::link:   linkAsked (event.text); break;
        }

        if (self == nullptr || ended)
            return;
    }

    if (program.hasEnded())
        programEnded();
}

void ManualViewer::Browser::windowArrived (unsigned long windowId)
{
    if (ended || embedded != nullptr || windowId == 0)
        return;

   #if JUCE_LINUX || JUCE_BSD
    // The page's window is the program's GtkPlug; it asks for the keyboard
    // focus through the embedding when clicked, so keys reach the page.
    //
    // The embedding is made to follow its page's window: it then answers each
    // configure event of that window at once, while the display's event is
    // handled. Made the other way, it would post a call to itself by plain
    // pointer for each such event instead, which could still be waiting when
    // the embedding is deleted. Following the page's window also means it
    // takes that window's size; childBoundsChanged puts it back to this
    // view's bounds, and the page's window with it.
    embeddedWindowId = windowId;
    embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, true);
    embedded->setBounds (getLocalBounds());
    addAndMakeVisible (*embedded);
   #endif
}

void ManualViewer::Browser::pageFinishedLoading (const juce::String&)
{
    // Once a page failed, nothing this view shows after it is the manual.
    if (! ended && ! failed && events.onLoad != nullptr)
        events.onLoad ({});
}

void ManualViewer::Browser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    failed = true;

    if (! ended && events.onLoad != nullptr)
        events.onLoad (errorInfo.isNotEmpty() ? errorInfo : juce::String ("unknown error"));
}

void ManualViewer::Browser::linkAsked (const juce::String& address)
{
    // Only web and mail addresses go out; anything else is ignored.
    if (! ended && opensOutside (address))
        Kelmora::openInDefaultBrowser (address);
}

void ManualViewer::Browser::programEnded()
{
    if (ended)
        return;

    auto onCannotStart = events.onCannotStart;
    auto onLoad = events.onLoad;
    const bool hadWindow = embedded != nullptr;
    end();

    if (! hadWindow)
    {
        if (onCannotStart != nullptr)
            onCannotStart();
    }
    else if (onLoad != nullptr)
    {
        onLoad ("the manual view ended");
    }
}

void ManualViewer::Browser::retireEmbeddedView()
{
    if (embedded == nullptr)
        return;

    // Whether the keyboard focus is in this window now (in the page, or in
    // the key window the embedding gives it).
    auto* peer = getPeer();
    const bool hadFocus = peer != nullptr && peer->isFocused();

   #if JUCE_LINUX || JUCE_BSD
    if (auto* xembed = dynamic_cast<juce::XEmbedComponent*> (embedded.get()))
        xembed->removeClient();
   #endif

    // Deleted at once: the framework finds an embedding for the display's
    // events only through its list of live embeddings, which the embedding
    // leaves as it is deleted (after a round trip to the display and the
    // removal of every event of its own window already read), and made as in
    // windowArrived it never posts a call to itself, so nothing can call into
    // it afterwards.
    removeChildComponent (embedded.get());
    embedded.reset();

    // The focus was in the page, or in a window that is gone now: back to
    // this window, so its keys and text fields work again.
    if (hadFocus && juce::ComponentPeer::isValidPeer (peer) && ! peer->isFocused())
        peer->grabFocus();
}

void ManualViewer::Browser::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

void ManualViewer::Browser::childBoundsChanged (juce::Component* child)
{
    // The page's window was sized from elsewhere (its program, or anyone on
    // the display) and the embedding followed it: both go back to this view's
    // bounds. The page's window is resized only when its size differs, and
    // once it has this view's size it sends nothing more, so this settles.
    if (child != nullptr && child == embedded.get() && child->getBounds() != getLocalBounds())
        child->setBounds (getLocalBounds());
}

//==============================================================================
bool ManualViewer::webViewCanBeCreated (const juce::File& program)
{
   #if JUCE_LINUX || JUCE_BSD
    // The page is drawn by the program into an X11 window of its own.
    return program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0
           && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
   #else
    juce::ignoreUnused (program);
    return false;
   #endif
}

std::unique_ptr<juce::Component> ManualViewer::makeBrowser (const juce::File& program, const juce::String& address, WebViewEvents events)
{
    auto browser = std::make_unique<Browser> (std::move (events));

    if (! browser->start (program, address))
        return {};

    return browser;
}

//==============================================================================
ManualViewer::ManualViewer (juce::String titleText, Manual::Source manualSource)
    : title (std::move (titleText)), source (std::move (manualSource))
{
    statusLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setMinimumHorizontalScale (0.75f);
    KelmTheme::setColour (statusLabel, juce::Label::textColourId, juce::Colour (headerCyan));

    openInBrowserButton.setTooltip ("Open the manual in your default web browser.");
    openInBrowserButton.onClick = [this] { openOutside(); };
    closeButton.onClick = [this] { close(); };

    addAndMakeVisible (statusLabel);
    addAndMakeVisible (openInBrowserButton);
    addAndMakeVisible (closeButton);

    setStatus ({});
    setVisible (false);
}

ManualViewer::~ManualViewer()
{
    stopTimer();
    endWebView();
}

void ManualViewer::endWebView()
{
    if (webView == nullptr)
        return;

    // Ended while it is still in this window, so the keyboard focus it may
    // hold comes back here.
    if (auto* browser = dynamic_cast<Browser*> (webView.get()))
        browser->end();

    removeChildComponent (webView.get());
    webView = nullptr;
}

void ManualViewer::openOutside()
{
    if (const auto problem = Manual::openInDefaultBrowser (source); problem.isNotEmpty() && showOnStatusBar != nullptr)
        showOnStatusBar (problem);
}

void ManualViewer::setStatus (const juce::String& text)
{
    auto header = title.toUpperCase() + " USER MANUAL";

    if (text.isNotEmpty())
        header << "  -  " << text;

    statusText = header;
    showStatus();
}

void ManualViewer::showStatus()
{
    statusLabel.setText (PathFit::fittedToLabel (statusLabel, statusText), juce::dontSendNotification);
}

void ManualViewer::open()
{
    const auto file = Manual::locateHtml (source);

    if (! file.existsAsFile() || canCreateWebView == nullptr || ! canCreateWebView())
    {
        openOutside();
        return;
    }

    if (webView == nullptr)
    {
        setStatus ("loading...");
        retried = false;
        startBrowser();

        if (webView == nullptr)
        {
            // The web view's program did not start after all.
            stopTimer();
            setStatus ({});
            openOutside();
            return;
        }
    }

    setVisible (true);
    toFront (false);
    resized();
}

void ManualViewer::close()
{
    stopTimer();
    endWebView();
    setVisible (false);
    setStatus ({});
}

void ManualViewer::startBrowser()
{
    const auto file = Manual::locateHtml (source);
    loaded = false;
    watchdogTicks = 0;
    loadError.clear();

    endWebView();

    if (makeWebView != nullptr && file.existsAsFile())
    {
        const juce::Component::SafePointer<ManualViewer> safeThis (this);
        WebViewEvents events;
        events.onLoad = [safeThis] (const juce::String& result)
        {
            if (auto* viewer = safeThis.getComponent())
                viewer->loadFinished (result);
        };
        events.onCannotStart = [safeThis]
        {
            if (auto* viewer = safeThis.getComponent())
                viewer->webViewCannotStart();
        };

        webView = makeWebView (Manual::fileUrl (file), std::move (events));
    }

    if (webView == nullptr)
    {
        loadError = "the web view could not be started";
        setStatus ("could not load: " + loadError);
        return;
    }

    addAndMakeVisible (*webView);
    resized();
    startWatchdog();
}

void ManualViewer::startWatchdog()
{
    if (watchdogOnOwnTimer)
        startTimer (watchdogMilliseconds);
}

#if KELMORA_TEST_HOOKS
void ManualViewer::tickWatchdogByHand()
{
    watchdogOnOwnTimer = false;
    stopTimer();
}
#endif

void ManualViewer::webViewCannotStart()
{
    // It ended before it showed anything: as if it could not be made at all.
    close();
    openOutside();
}

void ManualViewer::loadFinished (const juce::String& result)
{
    loaded = result.isEmpty();

    if (loaded)
    {
        loadError.clear();
        setStatus ({});
        stopTimer();
    }
    else
    {
        loadError = result;
        setStatus ("could not load: " + result);
    }
}

void ManualViewer::timerCallback()
{
    if (loaded || webView == nullptr)
    {
        stopTimer();
        return;
    }

    const int tick = watchdogTicks++;

    if (tick == 1 && ! retried)
    {
        retried = true;
        endWebView();
        setStatus ("trying again...");
        startBrowser();
        return;
    }

    // An error stays on show until the retry's own outcome replaces it.
    if (loadError.isEmpty())
        setStatus (stillLoadingText);
}

//==============================================================================
void ManualViewer::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const int header = juce::jmin (h, 40);
    const int rowY = y + 6;
    const int rowHeight = juce::jmax (header - 12, 0);

    int free = juce::jmax (w - 20, 0);
    const int right = x + 10 + free;

    const int closeWidth = juce::jmin (free, 82);
    closeButton.setBounds (right - closeWidth, rowY, closeWidth, rowHeight);
    free -= closeWidth;
    const int gap = juce::jmin (free, 8);
    free -= gap;

    const int openWidth = juce::jmin (free, 150);
    openInBrowserButton.setBounds (right - closeWidth - gap - openWidth, rowY, openWidth, rowHeight);
    free -= openWidth;

    statusLabel.setBounds (x + 10, rowY, free, rowHeight);
    showStatus();

    if (webView != nullptr)
        webView->setBounds (x, y + header + 1, w, juce::jmax (h - header - 1, 0));
}

void ManualViewer::paint (juce::Graphics& g)
{
    g.fillAll (KelmTheme::themed (juce::Colour (0xff070b18), -1));
    g.setColour (KelmTheme::themed (juce::Colour (headerCyan), -1).withAlpha (0.35f));
    g.drawLine (0.0f, 40.0f, (float) getWidth(), 40.0f, 1.0f);
}
} // namespace Kelmora
