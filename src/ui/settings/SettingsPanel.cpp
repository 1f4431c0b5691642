/*
 * Builds the settings card from its Context and runs its tabs. The constructor adds the pages
 * through addPage in tab order and then shows the first; a tab's click passes its name to
 * showPage, which decides which page is visible and which tab is lit. Pages are looked up by name,
 * so two pages must not share one. Adding a page, showing one and opening the panel end in
 * resized(), which places the tabs, HELP and the page area.
 */
#include "ui/settings/SettingsPanel.h"

#include "midi/MidiSettingsPage.h"
#include "ui/KelmTheme.h"
#include "ui/settings/InfoPages.h"
#include "ui/settings/SettingsColours.h"
#include "ui/settings/UiSettingsPage.h"

namespace Kelmora
{
namespace
{
using KelmTheme::themed;

constexpr juce::uint32 tabOnColour = 0xff1d5f78;
constexpr int rowHeight = 38;
constexpr int closeSlotWidth = 86;
constexpr int maximumTabWidth = 150;
constexpr int gapBelowTabs = 8;
// Measured from the panel's top, not from the rows: 18 of margin, 8 of padding and two rows of 38
// make 102, and half of the gap of 8 gives 106. A change to any of those heights must be made here
// too.
constexpr float ruleY = 106.0f;

/** The page named ABOUT keeps HELP just before its tab. */
const char* const helpNeighbour = "ABOUT";
} // namespace

SettingsPanel::SettingsPanel (Context c)
    : context (std::move (c))
{
    setVisible (false);

    titleLabel.setText (context.productName.toUpperCase() + " SETTINGS", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    KelmTheme::setColour (titleLabel, juce::Label::textColourId, juce::Colour (SettingsColours::cyan));

    closeButton.onClick = [this] { close(); };

    helpButton.setTooltip ("HELP opens the " + context.productName
                           + " user manual inside the plug-in window (or in your web browser if the in-plugin viewer is unavailable).");
    helpButton.onClick = [this]
    {
        if (context.onHelp != nullptr)
            context.onHelp();
    };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (helpButton);

    if (context.midiHost.has_value())
    {
        MidiSettingsPage::Options options;
        options.autoCcAssignments = context.autoCcAssignments;
        options.autoCcDescription = context.autoCcDescription;

        auto page = std::make_unique<MidiSettingsPage> (*context.midiHost, std::move (options));
        // Taken before the move hands ownership to the page list. It stays valid because the list
        // grows but never drops a page, and moving an entry does not move the component itself.
        midiPage = page.get();
        addPage ("MIDI", std::move (page), {});
    }

    addPage ("UI", std::make_unique<UiSettingsPage>(), {});

    if (context.updatesHost.has_value())
        addPage ("UPDATES", std::make_unique<UpdatesPage> (*context.updatesHost, context.productName), {});

    addPage (helpNeighbour, std::make_unique<AboutPage> (context.productName, context.aboutText), {});

    // That is MIDI when a MIDI host was given, otherwise UI, which needs no host.
    if (! pages.empty())
        showPage (pages.front().name);
}

SettingsPanel::~SettingsPanel() = default;

//==============================================================================
void SettingsPanel::addPage (const juce::String& name, std::unique_ptr<juce::Component> page, const juce::String& insertBefore)
{
    if (page == nullptr)
        return;

    Page entry;
    entry.name = name;
    entry.page = std::move (page);
    entry.tab = std::make_unique<juce::TextButton> (name);
    // showPage sets the lit state, so a click on the current tab cannot switch it off.
    entry.tab->setClickingTogglesState (false);
    KelmTheme::setColour (*entry.tab, juce::TextButton::buttonOnColourId, juce::Colour (tabOnColour));
    entry.tab->onClick = [this, name] { showPage (name); };

    // Added hidden: a page appears only once showPage picks it, so adding one later does not
    // disturb the current page.
    addChildComponent (*entry.page);
    addAndMakeVisible (*entry.tab);

    // With no match the search gives end(), and inserting there appends the page.
    auto before = std::find_if (pages.begin(), pages.end(), [&] (const Page& p) { return p.name == insertBefore; });
    pages.insert (before, std::move (entry));

    // The tab width depends on the number of pages, so all tabs are placed again.
    resized();
}

void SettingsPanel::showPage (const juce::String& name)
{
    // Checked before anything changes, so an unknown name cannot leave the panel with no page
    // showing.
    if (getPage (name) == nullptr)
        return;

    currentPage = name;

    for (auto& p : pages)
    {
        const bool current = p.name == name;
        p.page->setVisible (current);
        p.tab->setToggleState (current, juce::dontSendNotification);
    }

    resized();
}

void SettingsPanel::open (const juce::String& name)
{
    if (name.isNotEmpty())
        showPage (name);

    setVisible (true);
    // Raises the panel above its siblings without taking the keyboard focus.
    toFront (false);
    resized();
}

void SettingsPanel::close()
{
    setVisible (false);
}

void SettingsPanel::midiNotice (const juce::String& text)
{
    if (midiPage != nullptr)
        midiPage->setStatus (text);
}

//==============================================================================
juce::StringArray SettingsPanel::getPageNames() const
{
    juce::StringArray names;

    for (const auto& p : pages)
        names.add (p.name);

    return names;
}

juce::Component* SettingsPanel::getPage (const juce::String& name) const
{
    for (const auto& p : pages)
        if (p.name == name)
            return p.page.get();

    return nullptr;
}

juce::TextButton* SettingsPanel::getTab (const juce::String& name) const
{
    for (const auto& p : pages)
        if (p.name == name)
            return p.tab.get();

    return nullptr;
}

//==============================================================================
juce::Rectangle<int> SettingsPanel::cardBounds() const
{
    return getLocalBounds().reduced (22, 18);
}

void SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the card's own bare background arrive here as well and must not close the panel.
    if (! cardBounds().contains (e.getPosition()))
        close();
}

void SettingsPanel::resized()
{
    auto inner = cardBounds().reduced (12, 8);
    const auto takeTop = [&inner] (int height) { return inner.removeFromTop (juce::jmin (height, inner.getHeight())); };

    auto top = takeTop (rowHeight);
    closeButton.setBounds (top.removeFromRight (juce::jmin (closeSlotWidth, top.getWidth())).reduced (2, 4));
    titleLabel.setBounds (top);

    auto tabs = takeTop (rowHeight);
    // One slot per page and one more for HELP. A panel 700 wide leaves 632 inside, so four pages
    // give 632 / 5 = 126 per slot.
    const int slotWidth = pages.empty() ? inner.getWidth()
                                        : juce::jmin (maximumTabWidth, inner.getWidth() / ((int) pages.size() + 1));
    const auto nextSlot = [&tabs, slotWidth]
    {
        return tabs.removeFromLeft (juce::jmin (slotWidth, tabs.getWidth())).reduced (3, 4);
    };

    bool helpPlaced = false;

    for (auto& p : pages)
    {
        if (! helpPlaced && p.name == helpNeighbour)
        {
            helpButton.setBounds (nextSlot());
            helpPlaced = true;
        }

        p.tab->setBounds (nextSlot());
    }

    // Without an ABOUT page HELP goes after the last tab.
    if (! helpPlaced)
        helpButton.setBounds (nextSlot());

    takeTop (gapBelowTabs);

    for (auto& p : pages)
        p.page->setBounds (inner);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (themed (juce::Colour (0xff03050c), -1).withAlpha (0.9f));

    const auto card = cardBounds().toFloat();
    g.setColour (themed (juce::Colour (0xff04060e), -1));
    g.fillRoundedRectangle (card, 9.0f);

    // Inset by half a pixel on each side; the floor of zero keeps the size from going negative on
    // a tiny card.
    const auto outline = juce::Rectangle<float> (card.getX() + 0.5f, card.getY() + 0.5f,
                                                 juce::jmax (0.0f, card.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, card.getHeight() - 1.0f));
    const auto line = themed (juce::Colour (SettingsColours::panelLine), -1);
    g.setColour (line);
    g.drawRoundedRectangle (outline, 9.0f, 1.5f);

    g.setColour (line.withAlpha (0.6f));
    g.drawLine (card.getX() + 10.0f, ruleY, card.getRight() - 10.0f, ruleY, 1.0f);
}
} // namespace Kelmora
