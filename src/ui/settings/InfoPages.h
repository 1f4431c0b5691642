#pragma once

#include "ui/EditorTick.h"
#include "ui/settings/WeaverAnimation.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmUpdate
{
class Service;
}

namespace Kelmora
{
/** The settings panel's UPDATES page: the opt-in switch for automatic checks,
    CHECK FOR UPDATES, DOWNLOAD UPDATE and the service's status text. It polls
    the service twice a second while it shows, and each time it becomes
    visible asks for the automatic check (which runs only when the user opted
    in and one is due). Nothing here waits on the network. Message thread only. */
class UpdatesPage : public juce::Component
{
public:
    UpdatesPage (KelmUpdate::Service& service, const juce::String& productName);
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
    KelmUpdate::Service& service;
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
