#pragma once

#include "core/TestHooks.h"
#include "ui/settings/ManualViewProcess.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace Kelmora
{
/** Finding, writing and opening the user manual: one HTML file with its
    pictures inside, shipped beside the plug-in's code or embedded in it. */
namespace Manual
{
/** The manual as the plug-in carries it. */
struct Source
{
    juce::String htmlFileName;         ///< also the name of the copy on disk
    const void* htmlData = nullptr;    ///< the embedded bytes, or null
    juce::uint64 htmlSize = 0;         ///< 0 when not embedded
};

/** The maker's home page: where help goes when no manual can be shown. */
inline constexpr const char* homePage = "https://www.pallowen.com";

/** A copy shipped inside the plug-in's bundle (Contents/Resources and its
    neighbours of the plug-in's code file), or an empty string. */
juce::String findBundledHtml (const juce::String& fileName);

/** Where the embedded manual is written: the user's application-data folder /
    "Pallowen Audio" / "Kelmora" / "Manual" / the file name. */
juce::File extractedCopy (const juce::String& fileName);

/** A manual file that can be opened, or a null File: the shipped copy when
    there is one (nothing is written then), else the extracted copy, written
    when it is missing or its bytes differ from the embedded ones (through a
    scratch file renamed over it, so a reader never sees half a manual). */
juce::File locateHtml (const Source& source);

/** As above; when there is no file, problem (if given) says why. */
juce::File locateHtml (const Source& source, juce::String* problem);

/** The file's "file:///" address for a web view, each part of its path escaped. */
juce::String fileUrl (const juce::File& file);

/** Opens the manual outside the plug-in: the file with the desktop's default
    application, else its address in the default browser, else (no file, or
    nothing could be started) the maker's home page. Returns an empty text
    when the manual itself was handed over, else a line for the status bar
    saying why the home page was opened instead. */
juce::String openInDefaultBrowser (const Source& source);
} // namespace Manual

//==============================================================================
/** The user manual inside the editor window: a header strip with the title
    and status, OPEN IN BROWSER and CLOSE, over an embedded web view. The web
    view exists only while the viewer is open; a watchdog reports a page that
    does not finish and retries once. Where no web view can be had (its
    program missing, no display) open() hands the manual to the default
    browser and shows nothing, and so does a web view that ends before it
    showed anything. Laid out in real pixels over the whole window. Message
    thread only; nothing here ever waits on the web view's program. */
class ManualViewer : public juce::Component,
                     private juce::Timer
{
public:
    /** What the web view reports: an empty text when a page loaded, else the error. */
    using LoadHandler = std::function<void (const juce::String& result)>;

    /** What a web view tells the viewer. */
    struct WebViewEvents
    {
        LoadHandler onLoad;
        /** It ended before it showed anything: it cannot start here. */
        std::function<void()> onCannotStart;
    };

    /** Makes a web view that shows the address and reports its events; null
        when none can be started. */
    using WebViewFactory = std::function<std::unique_ptr<juce::Component> (const juce::String& address, WebViewEvents events)>;

    /** The manual's web view: the manual view program (ManualViewProcess)
        draws the page into a window of its own, embedded here once the
        program reports it. Until then it shows nothing (the viewer's header
        says "loading..."). Web and mail addresses the page asks for leave
        for the default browser; everything else (the manual and its anchors)
        loads in the view. The program is read by a timer and never waited
        for; ending the view lets it go at once. */
    class Browser : public juce::Component,
                    private juce::Timer
    {
    public:
        explicit Browser (WebViewEvents events);
        ~Browser() override;

        /** Starts the program showing the address; false when it could not be started. */
        bool start (const juce::File& program, const juce::String& address);

        /** Ends the view now: the embedded window leaves (the keyboard focus
            comes back to this window if the view had it), the program is let
            go, and nothing more is reported. Safe to call again. */
        void end();

        /** True for http, https and mailto addresses, in any letter case. */
        static bool opensOutside (const juce::String& address);

        /** What the program reports, as the page's events. */
        void windowArrived (unsigned long windowId);
        void pageFinishedLoading (const juce::String& url);
        void pageLoadHadNetworkError (const juce::String& errorInfo);
        /** A web or mail address goes to the default browser; anything else is ignored. */
        void linkAsked (const juce::String& address);
        void programEnded();

        /** Whether the page's window is embedded (the program reported it). */
        bool hasEmbeddedView() const noexcept { return embedded != nullptr; }
        juce::Component* getEmbeddedView() const noexcept;
        /** The page's X11 window, as the program reported it; 0 before. */
        unsigned long getEmbeddedWindowId() const noexcept { return embeddedWindowId; }
        /** The program's process id once it has started for this view, else 0. */
        int getProgramPid() const noexcept { return program.getPid(); }

        void resized() override;
        void childBoundsChanged (juce::Component* child) override;

        /** How often the program's reports are looked for. */
        static constexpr int pollMilliseconds = 50;

    private:
        void timerCallback() override;
        void retireEmbeddedView();

        WebViewEvents events;
        ManualViewProcess program;
        std::unique_ptr<juce::Component> embedded;
        unsigned long embeddedWindowId = 0;
        bool ended = false;
        bool failed = false; ///< a page failed: a "loaded" after that is not taken

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Browser)
    };

    ManualViewer (juce::String title, Manual::Source source);
    ~ManualViewer() override;

    /** Shows the manual: in the window when a web view can be had (a second
        call only brings the viewer to the front), else in the default
        browser. Returns at once; the page arrives later. */
    void open();
    /** Ends the web view and hides the viewer, at once. */
    void close();
    /** The header reads the title, " USER MANUAL" and, when given, "  -  " and the text.
        A line too long for the header is shown with the path in it shortened
        (its folders first, then the start of the file's name), never its
        end: what follows a path is why something failed. */
    void setStatus (const juce::String& text);

    /** Whether this system can show a web view with the program: it is there
        and there is an X11 display to show it on. */
    static bool webViewCanBeCreated (const juce::File& program);

    /** The manual view program; tests put the build's own. */
    juce::File viewProgram { ManualViewProcess::programBesideThisCode() };

    /** The probe and the maker of web views; tests put their own. */
    std::function<bool()> canCreateWebView { [this] { return webViewCanBeCreated (viewProgram); } };
    WebViewFactory makeWebView { [this] (const juce::String& address, WebViewEvents events)
                                 { return makeBrowser (viewProgram, address, std::move (events)); } };

    /** Puts a line on the editor's status bar: why help went to the maker's
        home page instead of the manual. May be empty. */
    std::function<void (const juce::String&)> showOnStatusBar;

   #if KELMORA_TEST_HOOKS
    /** For tests: from now on the caller gives the watchdog its ticks
        (timerCallback), and the viewer's own timer stays off. */
    void tickWatchdogByHand();
   #endif
    /** Whether the viewer's own timer gives the watchdog ticks now. */
    bool isWatchdogTimerRunning() const noexcept { return isTimerRunning(); }

    //==========================================================================
    juce::Component* getWebView() const noexcept { return webView.get(); }
    /** The whole header line, as set; the label may show its path shortened. */
    juce::String getStatusText() const { return statusText; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getOpenInBrowserButton() noexcept { return openInBrowserButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    bool isLoaded() const noexcept { return loaded; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void showStatus();
    void startBrowser();
    void startWatchdog();
    void endWebView();
    void openOutside();
    void loadFinished (const juce::String& result);
    void webViewCannotStart();
    static std::unique_ptr<juce::Component> makeBrowser (const juce::File& program, const juce::String& address, WebViewEvents events);

    juce::String title;
    Manual::Source source;
    std::unique_ptr<juce::Component> webView;
    juce::Label statusLabel;
    juce::String statusText;
    juce::TextButton openInBrowserButton { "OPEN IN BROWSER" };
    juce::TextButton closeButton { "CLOSE" };
    bool loaded = false;
    int watchdogTicks = 0;
    bool retried = false;
    bool watchdogOnOwnTimer = true;
    juce::String loadError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualViewer)
};
} // namespace Kelmora
