#pragma once

#include "midi/MidiSettingsPage.h"
#include "ui/settings/InfoPages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Kelmora
{

/** The settings card over the editor: a title, CLOSE, a row of tabs (one per
    page, with HELP among them) and the page of the chosen tab below. It dims
    the window around the card, and a press on that margin closes it.

    The overlays host owns one, hidden until opened, and lays it over the
    editor's logical content area. The pages live as long as the panel; the
    page shown last stays current while the panel is hidden. Message thread
    only. */
class SettingsPanel : public juce::Component
{
public:
    /** What the panel is built from. */
    struct Context
    {
        juce::String productName;                   ///< title, HELP tooltip and the pages that name the product
        juce::String aboutText;                     ///< the ABOUT page's text
        std::optional<MidiSettingsPage::Host> midiHost;  ///< the MIDI page's map; none: no MIDI page
        std::optional<UpdatesPage::Host> updatesHost;    ///< the UPDATES page's service; none: no UPDATES page
        std::function<std::vector<KelmoraMidi::AutoAssignment>()> autoCcAssignments;  ///< for the MIDI page
        juce::String autoCcDescription;             ///< for the MIDI page
        std::function<void()> onHelp;               ///< HELP: opens the user manual
    };

    /** One tab and its page. */
    struct Page
    {
        juce::String name;
        std::unique_ptr<juce::Component> page;
        std::unique_ptr<juce::TextButton> tab;
    };

    explicit SettingsPanel (Context context);
    ~SettingsPanel() override;

    /** Adds a page with a tab of its name, before the page named insertBefore
        (at the end when no page has that name). */
    void addPage (const juce::String& name, std::unique_ptr<juce::Component> page, const juce::String& insertBefore);

    /** Makes the named page the current one; an unknown name changes nothing. */
    void showPage (const juce::String& name);

    /** Shows the panel on the named page; an empty or unknown name keeps the
        page shown last. */
    void open (const juce::String& name);
    void close();

    /** A MIDI-learn notice, shown in the MIDI page's status line. */
    void midiNotice (const juce::String& text);

    /** The card: the panel less a dimmed margin of 22 at the sides and 18
        above and below. */
    juce::Rectangle<int> cardBounds() const;

    //==========================================================================
    const juce::String& getCurrentPageName() const noexcept { return currentPage; }
    juce::StringArray getPageNames() const;
    juce::Component* getPage (const juce::String& name) const;
    juce::TextButton* getTab (const juce::String& name) const;
    MidiSettingsPage* getMidiPage() const noexcept { return midiPage; }
    juce::TextButton& getHelpButton() noexcept { return helpButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Context context;
    juce::Label titleLabel;
    juce::TextButton helpButton { "HELP" };
    juce::TextButton closeButton { "CLOSE" };
    std::vector<Page> pages;
    juce::String currentPage;
    MidiSettingsPage* midiPage = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
} // namespace Kelmora
