/*
 * Builds, fills and lays out two settings pages. The updates page keeps no copy of the service's
 * state: clicks go out through the host's functions, and what the switch, status and buttons show
 * comes back through refresh(), run at construction, after a switch or check click, on becoming
 * visible and on ticks while showing. The about page gets its text once, in its constructor; its
 * resized() places the children first, then measures the story to find room for the logo.
 */
#include "ui/settings/InfoPages.h"

#include "core/ProcessLaunch.h"
#include "ui/KelmTheme.h"
#include "ui/settings/KelmUpdate.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsColours.h"

namespace Kelmora
{
namespace
{
const juce::Colour white (juce::Colours::white);
} // namespace

//==============================================================================
UpdatesPage::UpdatesPage (Host h, const juce::String& productName)
    : host (std::move (h))
{
    styleSettingsLabel (title, productName.toUpperCase() + " UPDATES", juce::Font (17.0f, juce::Font::bold),
                juce::Colour (SettingsColours::cyan));
    styleSettingsLabel (description,
                "Updates are optional. " + productName
                    + " works fully offline. Automatic checks run at most monthly; no software is downloaded or installed automatically.",
                juce::Font (13.5f), white.withAlpha (0.8f));
    // Set once, since the version is fixed in the build: "Installed version: v0.1.0 rev96".
    styleSettingsLabel (installedVersion, "Installed version: " + displayVersion(), juce::Font (15.0f), white.withAlpha (0.84f));
    styleSettingsLabel (status, {}, juce::Font (15.0f), white.withAlpha (0.84f), juce::Justification::topLeft);

    automaticSwitch.setTooltip ("Opt in to an automatic check about once a month. A failed check can retry after a day.");
    KelmTheme::setColour (automaticSwitch, juce::ToggleButton::textColourId, white);
    checkButton.setTooltip ("Check the official HTTPS update manifest now. Nothing is downloaded or installed.");
    downloadButton.setTooltip ("Open the HTTPS download page named by the official update manifest in your web browser.");

    automaticSwitch.onClick = [this]
    {
        // The toggle button has already flipped when onClick runs, so this passes on the new
        // state.
        host.setAutomaticEnabled (automaticSwitch.getToggleState());
        // Reads the switch back from the host, so it shows what the service holds, not merely what
        // was clicked.
        refresh();
    };
    checkButton.onClick = [this]
    {
        host.requestManualCheck();
        // Greys the button and shows the new status at once instead of up to half a second later,
        // at the next tick.
        refresh();
    };
    downloadButton.onClick = [this] { host.openDownloadPage(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &title, &description, &installedVersion, &automaticSwitch,
                                                                          &checkButton, &downloadButton, &status })
        addAndMakeVisible (c);

    // The callback touches the page's children; the ticker is declared after them, so it is
    // destroyed before they are.
    ticker.start (2, [this] { timerCallback(); }, this);
    // Calls the host before the constructor returns, so its functions must be bound by then; an
    // empty std::function would throw.
    refresh();
}

UpdatesPage::~UpdatesPage() = default;

void UpdatesPage::refresh()
{
    // No notification: otherwise a change read from the service would run onClick and be sent back
    // as if the user had made it.
    automaticSwitch.setToggleState (host.automaticEnabled(), juce::dontSendNotification);
    status.setText (host.statusText(), juce::dontSendNotification);
    // A check asked for but not yet taken up by the service's thread counts as running.
    checkButton.setEnabled (! host.checkRunning());
    downloadButton.setEnabled (host.hasUpdate());
}

void UpdatesPage::visibilityChanged()
{
    if (! isShowing())
        return;

    // Asked before refresh(), so a check that starts here already shows in the status and the
    // button.
    host.maybeAutomaticCheck();
    refresh();
}

void UpdatesPage::timerCallback()
{
    if (isShowing())
        refresh();
}

void UpdatesPage::resized()
{
    auto area = getLocalBounds().reduced (28, 18);
    // Takes a strip off the top, cut to what is left; unused results are gaps. The rows add up to
    // 290, so a page 300 high (264 inside the margins) leaves the status 29 of its 55.
    const auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    title.setBounds (row (35));
    description.setBounds (row (55));
    row (15);
    installedVersion.setBounds (row (30));

    auto switchRow = row (38);
    automaticSwitch.setBounds (switchRow.removeFromLeft (juce::jmin (360, switchRow.getWidth())));

    row (14);
    auto buttons = row (40);
    checkButton.setBounds (buttons.removeFromLeft (juce::jmin (190, buttons.getWidth())).reduced (3));
    downloadButton.setBounds (buttons.removeFromLeft (juce::jmin (190, buttons.getWidth())).reduced (3));

    row (8);
    status.setBounds (row (55));
}

//==============================================================================
AboutPage::AboutPage (const juce::String& productName, const juce::String& aboutText)
{
    const juce::Colour soft (SettingsColours::softText);

    styleSettingsLabel (title, productName.toUpperCase(), juce::Font (28.0f, juce::Font::bold), juce::Colour (SettingsColours::cyan));
    styleSettingsLabel (version, "Version " + displayVersion(), juce::Font (13.0f), soft, juce::Justification::centredRight);
    // The bytes are UTF-8, which a plain char string would not decode. The space after \xa9 also
    // matters: hex digits directly behind it would be read as part of the escape.
    styleSettingsLabel (credit, juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 2026 Pallowen Audio  -  concept, design, DSP and development")),
                juce::Font (13.0f), soft);

    // The link opens the site itself, through the desktop's opener without a
    // shell; it carries no address of its own for the framework to launch.
    link.setButtonText ("www.pallowen.com");
    link.onClick = [] { openInDefaultBrowser (makerAddress); };
    link.setTooltip ("Opens the Pallowen Audio web site (www.pallowen.com) in your web browser.");
    // False keeps the font at 14 points instead of fitting it to the button's height.
    link.setFont (juce::Font (14.0f), false, juce::Justification::centredLeft);
    KelmTheme::setColour (link, juce::HyperlinkButton::textColourId, juce::Colour (0xffff78dd));

    story.setMultiLine (true, true);
    story.setReadOnly (true);
    story.setScrollbarsShown (true);
    story.setCaretVisible (false);
    story.setFont (juce::Font (15.0f));
    KelmTheme::setColour (story, juce::TextEditor::backgroundColourId, juce::Colour (0xff070a14));
    KelmTheme::setColour (story, juce::TextEditor::textColourId, juce::Colour (0xffe1efff));
    KelmTheme::setColour (story, juce::TextEditor::outlineColourId, juce::Colour (SettingsColours::panelLine));
    // Comes after the font and text colour, which the editor applies to text inserted from then
    // on.
    story.setText (aboutText, false);

    // The weaver goes last, so it is drawn in front of the story box.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &title, &version, &credit, &link, &story, &weaver })
        addAndMakeVisible (c);
}

AboutPage::~AboutPage() = default;

void AboutPage::resized()
{
    auto area = getLocalBounds().reduced (24, 14);
    const auto row = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    auto top = row (40);
    version.setBounds (top.removeFromRight (juce::jmin (160, top.getWidth())));
    title.setBounds (top);

    credit.setBounds (row (24));

    auto linkRow = row (24);
    link.setBounds (linkRow.removeFromLeft (juce::jmin (220, linkRow.getWidth())));

    row (10);
    story.setBounds (area);

    // Filling the page from its origin lets the weave area below be given in page coordinates.
    weaver.setBounds (getLocalBounds());

    // The logo weaves in the box's empty part under the text, or over the
    // box's lower third when the text leaves too little room.
    const auto box = story.getBounds();
    juce::AttributedString text;
    text.append (story.getText(), story.getFont());
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // Width is kept at 1 or more for a box not yet sized. The text is measured only here, so a new
    // story or font needs another resized().
    layout.createLayout (text, (float) juce::jmax (1, box.getWidth() - 24));
    const int textHeight = juce::roundToInt (layout.getHeight());

    const int inner = juce::jmax (box.getHeight() - 24, 0);
    const int free = inner - textHeight - 14;

    // With a box 374 high, inner is 350; text 200 high leaves 136 free, and the area runs from 226
    // to 362, 12 above the box's bottom. Text 300 high leaves only 36, so the other branch is
    // taken.
    if (free >= 60)
    {
        weaver.setWeaveArea ({ box.getX() + 16, box.getY() + textHeight + 26, juce::jmax (box.getWidth() - 32, 0), free });
    }
    else
    {
        const int third = box.getHeight() / 3;
        // A third of the box but at least 60, and never more than inner. In the 374 box that is
        // 124, from 238 to 362, the same bottom edge as above.
        const int height = juce::jmin (inner, third >= 61 ? third : 60);
        weaver.setWeaveArea ({ box.getX() + 16, box.getY() + 12 + inner - height, juce::jmax (box.getWidth() - 32, 0), height });
    }
}
} // namespace Kelmora
