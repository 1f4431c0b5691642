#pragma once

#include "ui/EditorTick.h"
#include "ui/settings/WeaverAnimation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
/** The settings panel's UPDATES page: the opt-in switch for automatic checks,
    CHECK FOR UPDATES, DOWNLOAD UPDATE and the service's status text. It polls
    the service twice a second while it shows, and each time it becomes
    visible asks for the automatic check (which runs only when the user opted
    in and one is due). Nothing here waits on the network. It reaches the
    update service only through its Host (bound in ui/settings/SettingsHosts.cpp).
    Message thread only. */
class UpdatesPage : public juce::Component
{
public:
    /** What the page asks of the update service. Every function is called on
        the message thread and returns at once. Each starts as a harmless
        stand-in for a service that never checks: switched off, no status, no
        update, every action skipped; a binder replaces them, and none may be
        set empty. */
    struct Host
    {
        /** The opt-in switch for automatic checks. */
        std::function<bool()> automaticEnabled = [] { return false; };
        std::function<void (bool enabled)> setAutomaticEnabled = [] (bool) {};
        /** True while a check runs or has been asked for and not yet taken up. */
        std::function<bool()> checkRunning = [] { return false; };
        /** Asks for a check now; it runs on the service's own thread. */
        std::function<void()> requestManualCheck = [] {};
        /** Asks for the automatic check, which runs only when opted in and due. */
        std::function<void()> maybeAutomaticCheck = [] {};
        std::function<juce::String()> statusText = [] { return juce::String(); };
        std::function<bool()> hasUpdate = [] { return false; };
        /** Opens the update's download page in the web browser. */
        std::function<void()> openDownloadPage = [] {};
    };

    UpdatesPage (Host host, const juce::String& productName);
    ~UpdatesPage() override;

    /** Copies the service's switch, status and flags into the page. */
    void refresh();

    void visibilityChanged() override;
    void resized() override;
    void timerCallback();
    /** How often the page polls the service while it shows, a second. */
    int getPollRate() const noexcept { return ticker.getRateHz(); }

    juce::Label& getStatusLabel() noexcept { return status; }
    juce::ToggleButton& getAutomaticSwitch() noexcept { return automaticSwitch; }
    juce::TextButton& getCheckButton() noexcept { return checkButton; }
    juce::TextButton& getDownloadButton() noexcept { return downloadButton; }

private:
    const Host host;
    juce::Label title, description, installedVersion, status;
    juce::ToggleButton automaticSwitch { "Automatically Check for Updates" };
    juce::TextButton checkButton { "CHECK FOR UPDATES" };
    juce::TextButton downloadButton { "DOWNLOAD UPDATE" };

    Kelmora::EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatesPage)
};

/** The settings panel's ABOUT page: the product's title and version, the
    maker's credit and web link, the story in a read-only box, and the woven
    logo over the page, woven in the empty part of the box under the text
    (or over the box's lower part when the text fills it). Message thread only. */
class AboutPage : public juce::Component
{
public:
    /** The maker's web site, behind the link. */
    static constexpr const char* makerAddress = "https://www.pallowen.com";

    AboutPage (const juce::String& productName, const juce::String& aboutText);
    ~AboutPage() override;

    void resized() override;

    juce::TextEditor& getStory() noexcept { return story; }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    WeaverAnimation& getWeaver() noexcept { return weaver; }

private:
    juce::Label title, version, credit;
    juce::HyperlinkButton link;
    juce::TextEditor story;
    WeaverAnimation weaver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPage)
};
} // namespace Kelmora
