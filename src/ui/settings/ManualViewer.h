#pragma once

#include "ui/settings/WebViewLifetime.h"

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
    does not finish and retries once. Where no web view can be made (no
    WebKit, no display) open() hands the manual to the default browser and
    shows nothing. Laid out in real pixels over the whole window. Message
    thread only. */
class ManualViewer : public juce::Component,
                     private juce::Timer
{
public:
    /** What the web view reports: an empty text when a page loaded, else the error. */
    using LoadHandler = std::function<void (const juce::String& result)>;

    /** Makes a web view that shows the address and reports to the handler;
        null when none can be made. */
    using WebViewFactory = std::function<std::unique_ptr<juce::Component> (const juce::String& address, LoadHandler onLoad)>;

   #if JUCE_WEB_BROWSER
    /** The framework's web view with the manual's rules: web and mail
        addresses leave the view for the default browser, everything else
        (the manual and its anchors) loads in it. */
    class Browser : public juce::WebBrowserComponent
    {
    public:
        Browser();

        LoadHandler onLoad;

        /** Its helper process, noted when it was made (see WebViewLifetime). */
        WebViewLifetime::Helper helper;

        /** On its way out: it reports nothing more, loads nothing more and
            sends nothing to the default browser. */
        void retire();
        bool isRetired() const noexcept { return retired; }

        /** True for http, https and mailto addresses, in any letter case. */
        static bool opensOutside (const juce::String& address);

        /** Whether the framework embedded the page's window (on Linux it makes
            one even when the web engine then fails to start). */
        bool hasEmbeddedView() const;

        bool pageAboutToLoad (const juce::String& newURL) override;
        void pageFinishedLoading (const juce::String& url) override;
        bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
        void newWindowAttemptingToLoad (const juce::String& newURL) override;

    private:
        bool retired = false;
    };
   #endif

    ManualViewer (juce::String title, Manual::Source source);
    ~ManualViewer() override;

    /** Shows the manual: in the window when a web view can be made (a second
        call only brings the viewer to the front), else in the default browser. */
    void open();
    /** Hides the viewer and ends its web view: the view leaves at once and is
        destroyed a few turns of the message loop later, once it is quiet (see
        WebViewLifetime::retire), so closing never waits on it. */
    void close();
    /** The header reads the title, " USER MANUAL" and, when given, "  -  " and the text. */
    void setStatus (const juce::String& text);

    /** Whether this system can show a web view: the web engine the framework
        uses can be loaded and there is an X11 display to show it on. */
    static bool webViewCanBeCreated();

    /** The probe and the maker of web views; tests put their own. */
    std::function<bool()> canCreateWebView { &ManualViewer::webViewCanBeCreated };
    WebViewFactory makeWebView { &ManualViewer::makeBrowser };

    /** Puts a line on the editor's status bar: why help went to the maker's
        home page instead of the manual. May be empty. */
    std::function<void (const juce::String&)> showOnStatusBar;

    //==========================================================================
    juce::Component* getWebView() const noexcept { return webView.get(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getOpenInBrowserButton() noexcept { return openInBrowserButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    bool isLoaded() const noexcept { return loaded; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void startBrowser();
    void retireWebView();
    void openOutside();
    void loadFinished (const juce::String& result);
    static std::unique_ptr<juce::Component> makeBrowser (const juce::String& address, LoadHandler onLoad);

    juce::String title;
    Manual::Source source;
    std::unique_ptr<juce::Component> webView;
    juce::Label statusLabel;
    juce::TextButton openInBrowserButton { "OPEN IN BROWSER" };
    juce::TextButton closeButton { "CLOSE" };
    bool loaded = false;
    int watchdogTicks = 0;
    bool retried = false;
    juce::String loadError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualViewer)
};
} // namespace Kelmora
