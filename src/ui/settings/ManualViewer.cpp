#include "ui/settings/ManualViewer.h"

#include "core/FileChecks.h"
#include "core/ProcessLaunch.h"
#include "ui/KelmTheme.h"

#include <cstring>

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

#if JUCE_WEB_BROWSER
ManualViewer::Browser::Browser()
    : juce::WebBrowserComponent (juce::WebBrowserComponent::Options {})
{
}

bool ManualViewer::Browser::opensOutside (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")
           || address.startsWithIgnoreCase ("mailto:");
}

bool ManualViewer::Browser::hasEmbeddedView() const
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework adds the page's window as a child once the web engine
    // reported it; a web engine that failed to start leaves none.
    return getNumChildComponents() > 0;
   #else
    return true;
   #endif
}

void ManualViewer::Browser::retire()
{
    retired = true;
    onLoad = nullptr;
}

bool ManualViewer::Browser::pageAboutToLoad (const juce::String& newURL)
{
    if (retired)
        return false;

    if (! opensOutside (newURL))
        return true;

    Kelmora::openInDefaultBrowser (newURL);
    return false;
}

void ManualViewer::Browser::pageFinishedLoading (const juce::String& url)
{
    // The blank page a new view starts on, and the text page the framework
    // shows after an error, are not the manual arriving.
    if (url == "about:blank" || url.startsWithIgnoreCase ("data:"))
        return;

    if (onLoad != nullptr)
        onLoad ({});
}

bool ManualViewer::Browser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    if (retired)
        return false;

    if (onLoad != nullptr)
        onLoad (errorInfo.isNotEmpty() ? errorInfo : juce::String ("unknown error"));

    return true;
}

void ManualViewer::Browser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    // Only web and mail addresses go out; anything else a page asks to open
    // in a new window (files, programs' own schemes) is ignored.
    if (! retired && opensOutside (newURL))
        Kelmora::openInDefaultBrowser (newURL);
}
#endif

//==============================================================================
bool ManualViewer::webViewCanBeCreated()
{
   #if ! JUCE_WEB_BROWSER
    return false;
   #elif JUCE_LINUX || JUCE_BSD
    // The framework loads these two by these names; without them its web view
    // stays an empty white box. Once loaded they stay (see WebViewLifetime).
    if (! WebViewLifetime::loadEngineForGood())
        return false;

    // The page is drawn by another process into an X11 window of its own.
    const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (displayName.isEmpty())
        return false;

    juce::DynamicLibrary x11;

    if (! x11.open ("libX11.so.6"))
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (x11.getFunction ("XCloseDisplay"));

    if (openDisplay == nullptr || closeDisplay == nullptr)
        return false;

    auto* display = openDisplay (displayName.toRawUTF8());

    if (display == nullptr)
        return false;

    closeDisplay (display);
    return true;
   #else
    return true;
   #endif
}

std::unique_ptr<juce::Component> ManualViewer::makeBrowser (const juce::String& address, LoadHandler onLoad)
{
   #if JUCE_WEB_BROWSER
    WebViewLifetime::loadEngineForGood();

    WebViewLifetime::Helper helper;
    auto made = WebViewLifetime::makeGuarded ([] { return std::make_unique<Browser>(); }, helper);
    auto* browser = dynamic_cast<Browser*> (made.get());

    // Without the page's window the framework started no reader thread (its
    // helper failed and was ended already): nothing can wait, it simply goes.
    if (browser == nullptr || ! browser->hasEmbeddedView())
        return {};

    browser->helper = helper;
    browser->onLoad = std::move (onLoad);
    browser->goToURL (address);
    return made;
   #else
    juce::ignoreUnused (address, onLoad);
    return {};
   #endif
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
    retireWebView();
}

void ManualViewer::retireWebView()
{
    WebViewLifetime::Helper helper;

   #if JUCE_WEB_BROWSER
    if (auto* browser = dynamic_cast<Browser*> (webView.get()))
    {
        helper = browser->helper;
        browser->retire();
    }
   #endif

    WebViewLifetime::retire (std::move (webView), helper);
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

    statusLabel.setText (header, juce::dontSendNotification);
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
            // The web engine did not start after all.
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
    setVisible (false);
    retireWebView();
    setStatus ({});
}

void ManualViewer::startBrowser()
{
    const auto file = Manual::locateHtml (source);
    loaded = false;
    watchdogTicks = 0;
    loadError.clear();

    retireWebView();

    if (makeWebView != nullptr && file.existsAsFile())
        webView = makeWebView (Manual::fileUrl (file), [safeThis = juce::Component::SafePointer<ManualViewer> (this)] (const juce::String& result)
        {
            if (auto* viewer = safeThis.getComponent())
                viewer->loadFinished (result);
        });

    if (webView == nullptr)
    {
        loadError = "the web view could not be started";
        setStatus ("could not load: " + loadError);
        return;
    }

    addAndMakeVisible (*webView);
    resized();
    startTimer (watchdogMilliseconds);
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
        retireWebView();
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
