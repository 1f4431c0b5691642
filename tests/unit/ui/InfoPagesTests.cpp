// The settings panel's UPDATES page against the local update server (what it
// shows, the opt-in switch, the automatic check when the tab shows, CHECK and
// DOWNLOAD), and the ABOUT page (texts, the maker's link, where the logo weaves).

#include <gtest/gtest.h>

#include "support/FakeOpener.h"
#include "support/SyntheticMouse.h"
#include "support/TestMessageLoop.h"
#include "support/TickWitness.h"
#include "support/UpdateTestServer.h"
#include "ui/settings/InfoPages.h"
#include "ui/settings/KelmUpdate.h"
#include "ui/settings/SettingsHosts.h"

using namespace KelmoraTest;
using Kelmora::AboutPage;
using Kelmora::UpdatesPage;

namespace
{
juce::String release (const juce::String& version, const juce::String& page)
{
    return "{\"channel\": \"stable\", \"version\": \"" + version + "\", \"downloadPage\": \"" + page + "\"}";
}

juce::String manifest (const juce::String& releases)
{
    return "{\"schemaVersion\": 1, \"products\": {\"Kelmora\": [" + releases + "]}}";
}

/** A home of its own, the update server, a service reading a path of it,
    and the page in a window (hidden until a test shows it). */
class UpdatesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = homeFolder.getFolder();
        ASSERT_TRUE (home.getChildFile (".config").createDirectory());
        environment.set ("HOME", home.getFullPathName());

        // Only a build honouring the address override reaches the server.
        if (! KelmUpdate::environmentOverridesHonoured)
            return;

        server = std::make_unique<UpdateTestServer>();
        ASSERT_TRUE (server->isReady());
        environment.set ("KELMORA_UPDATE_CA_FILE", server->certificate().getFullPathName());
        server->addFile ("newer.json", manifest (release ("0.3.0", "https://pallowen.example/0.3.0")));
        server->addFile ("uptodate.json", manifest (release ("0.1.0", "https://pallowen.example/0.1.0")));
    }

    void TearDown() override
    {
        window.reset();
        page.reset();
        service.reset();
    }

    juce::File preferences() const
    {
        return home.getChildFile (".config/Pallowen/Updates/Kelmora.json");
    }

    /** The service and its page, the page hidden inside a shown window. */
    void build (const juce::String& path)
    {
        if (server != nullptr)
            environment.set ("KELMORA_UPDATE_MANIFEST_URL", server->url (path));
        service = std::make_unique<KelmUpdate::Service> ("Kelmora", "Kelmora", "Kelmora");
        page = std::make_unique<UpdatesPage> (Kelmora::updatesPageHost (*service), "Kelmora");
        // The page's size in the settings panel of a RELAXED window.
        page->setBounds (0, 0, 1212, 804);
        panel.addChildComponent (*page);
        window = std::make_unique<ScopedDesktopWindow> (panel, juce::Rectangle<int> { 0, 0, 1212, 804 });
    }

    /** Opening the tab. */
    void showPage()
    {
        page->setVisible (true);
        ASSERT_TRUE (page->isShowing());
    }

    bool waitUntilIdle()
    {
        return runMessageLoopUntil ([this] { return ! service->checkInFlight.load() && ! service->checkPending.load(); }, 60000);
    }

    void click (juce::Button& button)
    {
        mouse.clickCentre (button);
        runMessageLoopUntilQueuedMessagesRan();
    }

    /** No check was asked for since the server had `hitsBefore` requests:
        a check asked for is pending, then in flight, until after it has
        reached the server (and it is asked for only on the message thread,
        which reads here), so with neither flag up and no new request none
        was asked for, and none will come. */
    void expectNoNewCheck (int hitsBefore)
    {
        EXPECT_FALSE (service->checkPending.load());
        EXPECT_FALSE (service->checkInFlight.load());
        EXPECT_EQ (server->countHits ("https"), hitsBefore);
    }

    TemporaryFolder homeFolder;
    juce::File home;
    ScopedEnvironment environment;
    std::unique_ptr<UpdateTestServer> server;
    std::unique_ptr<KelmUpdate::Service> service;
    juce::Component panel;
    std::unique_ptr<UpdatesPage> page;
    std::unique_ptr<ScopedDesktopWindow> window;
    SyntheticMouse mouse;
};

juce::String labelText (juce::Component& page, int index)
{
    int seen = 0;

    for (auto* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (seen++ == index)
                return label->getText();

    return {};
}
} // namespace

//==============================================================================
TEST_F (UpdatesPageTest, ShowsTheServiceAndItsTexts)
{
    build ("/files/uptodate.json");
    showPage();

    EXPECT_EQ (labelText (*page, 0), "KELMORA UPDATES");
    EXPECT_EQ (labelText (*page, 1), "Updates are optional. Kelmora works fully offline. Automatic checks run at most monthly; "
                                     "no software is downloaded or installed automatically.");
    EXPECT_EQ (labelText (*page, 2), "Installed version: v0.1.0 rev96");
    EXPECT_EQ (page->getStatusLabel().getText(), "No update check performed.");

    auto& automatic = page->getAutomaticSwitch();
    EXPECT_EQ (automatic.getButtonText(), "Automatically Check for Updates");
    EXPECT_EQ (automatic.getTooltip(), "Opt in to an automatic check about once a month. A failed check can retry after a day.");
    EXPECT_FALSE (automatic.getToggleState());
    EXPECT_EQ (page->getCheckButton().getTooltip(),
               "Check the official HTTPS update manifest now. Nothing is downloaded or installed.");
    EXPECT_EQ (page->getDownloadButton().getTooltip(),
               "Open the HTTPS download page named by the official update manifest in your web browser.");
    EXPECT_TRUE (page->getCheckButton().isEnabled());
    EXPECT_FALSE (page->getDownloadButton().isEnabled());

    // The rows as laid out in the page of a RELAXED window.
    EXPECT_EQ (page->getCheckButton().getBounds(), juce::Rectangle<int> (31, 208, 184, 34));
    EXPECT_EQ (page->getDownloadButton().getBounds(), juce::Rectangle<int> (221, 208, 184, 34));
    EXPECT_EQ (automatic.getBounds(), juce::Rectangle<int> (28, 153, 360, 38));
    EXPECT_EQ (page->getStatusLabel().getBounds(), juce::Rectangle<int> (28, 253, 1156, 55));
}

TEST_F (UpdatesPageTest, TheSwitchIsWrittenAtOnce)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    build ("/files/uptodate.json");
    showPage();
    ASSERT_FALSE (preferences().exists());

    click (page->getAutomaticSwitch());

    EXPECT_TRUE (service->automaticEnabled.load());
    EXPECT_TRUE (page->getAutomaticSwitch().getToggleState());
    const auto stored = juce::JSON::parse (preferences().loadFileAsString());
    EXPECT_TRUE ((bool) stored["automaticallyCheck"]);

    // Opting in with a check due starts it at once.
    EXPECT_TRUE (server->waitForHit ("https /files/uptodate.json"));
    ASSERT_TRUE (waitUntilIdle());

    click (page->getAutomaticSwitch());
    EXPECT_FALSE (service->automaticEnabled.load());
    EXPECT_FALSE ((bool) juce::JSON::parse (preferences().loadFileAsString())["automaticallyCheck"]);
}

TEST_F (UpdatesPageTest, OpeningTheTabStartsADueCheckOnlyWhenOptedIn)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    // Opted out: nothing reaches the server. Showing the tab is the moment a
    // check would be asked for; the page's tick (2 Hz) comes round after it.
    build ("/files/uptodate.json");
    showPage();
    ASSERT_TRUE (TickWitness (2).waitForCalls (1));
    expectNoNewCheck (0);
    TearDown();

    // Opted in, never checked: the tab's appearance starts the check.
    ASSERT_TRUE (preferences().getParentDirectory().createDirectory());
    ASSERT_TRUE (preferences().replaceWithText ("{\"automaticallyCheck\": true, \"lastAttemptMs\": \"0\", \"lastSuccessfulMs\": \"0\", "
                                                "\"availableVersion\": \"\", \"availableUrl\": \"\"}"));
    build ("/files/uptodate.json");
    ASSERT_TRUE (TickWitness (2).waitForCalls (1));
    expectNoNewCheck (0);   // built, not yet shown

    showPage();
    EXPECT_TRUE (server->waitForHit ("https /files/uptodate.json"));
    ASSERT_TRUE (waitUntilIdle());
    page->timerCallback();
    EXPECT_EQ (page->getStatusLabel().getText(), "Kelmora is up to date (v0.1.0 rev96).");

    // Shown again a moment later: the check is not due any more.
    page->setVisible (false);
    showPage();
    ASSERT_TRUE (TickWitness (2).waitForCalls (1));
    expectNoNewCheck (1);
}

TEST_F (UpdatesPageTest, CheckGreysWhileACheckRuns)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    // A manifest that stalls half-way keeps the check running.
    build ("/slow");
    showPage();
    EXPECT_EQ (page->getPollRate(), 2);

    click (page->getCheckButton());
    EXPECT_FALSE (page->getCheckButton().isEnabled());
    EXPECT_EQ (page->getStatusLabel().getText(), "Checking for updates...");

    ASSERT_TRUE (server->waitForHit ("stalled /slow"));
    ASSERT_TRUE (TickWitness (2).waitForCalls (2));   // the page's tick, twice, while it runs
    EXPECT_FALSE (page->getCheckButton().isEnabled());
    TearDown();

    // A check that ends: the page's next tick (at most 500 ms later) enables it again.
    // The manifest comes a second late, so the check is still running when the
    // click's own refresh looks, however fast the machine.
    build ("/late/uptodate.json");
    showPage();
    click (page->getCheckButton());
    EXPECT_FALSE (page->getCheckButton().isEnabled());
    ASSERT_TRUE (waitUntilIdle());
    page->timerCallback();
    EXPECT_TRUE (page->getCheckButton().isEnabled());
    EXPECT_FALSE (page->getDownloadButton().isEnabled());   // up to date: nothing to download
}

TEST_F (UpdatesPageTest, DownloadOpensExactlyTheFoundAddress)
{
    KELMORA_SKIP_WITHOUT_UPDATE_OVERRIDES();
    FakeOpener opener;
    build ("/files/newer.json");
    showPage();

    EXPECT_FALSE (page->getDownloadButton().isEnabled());
    click (page->getCheckButton());
    ASSERT_TRUE (waitUntilIdle());
    page->timerCallback();

    EXPECT_EQ (page->getStatusLabel().getText().substring (0, 23), "New version available: ");
    ASSERT_TRUE (page->getDownloadButton().isEnabled());

    click (page->getDownloadButton());
    EXPECT_EQ (opener.opened(), "https://pallowen.example/0.3.0");
}

//==============================================================================
namespace
{
struct AboutRig
{
    explicit AboutRig (const juce::String& text, int width = 1176, int height = 686)
        : page ("Kelmora", text)
    {
        page.setBounds (0, 0, width, height);
    }

    /** The story's laid-out height at the box's wrap width, as the page measures it. */
    int textHeight()
    {
        auto& story = page.getStory();
        juce::AttributedString s;
        s.append (story.getText(), story.getFont());
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (s, (float) (story.getWidth() - 24));
        return juce::roundToInt (layout.getHeight());
    }

    AboutPage page;
};
} // namespace

TEST (UpdatesPageHost, BuiltWithoutAService)
{
    // A Host of plain functions is all the page needs; it polls them as it would the service.
    bool automatic = false, running = false, update = false;
    juce::String status = "No update check performed.";
    juce::StringArray calls;

    UpdatesPage::Host host;
    host.automaticEnabled = [&] { return automatic; };
    host.setAutomaticEnabled = [&] (bool enabled)
    {
        automatic = enabled;
        calls.add (enabled ? "automatic on" : "automatic off");
    };
    host.checkRunning = [&] { return running; };
    host.requestManualCheck = [&]
    {
        running = true;
        status = "Checking for updates...";
        calls.add ("check");
    };
    host.maybeAutomaticCheck = [&] { calls.add ("automatic check"); };
    host.statusText = [&] { return status; };
    host.hasUpdate = [&] { return update; };
    host.openDownloadPage = [&] { calls.add ("download"); };

    juce::Component panel;
    UpdatesPage page (host, "Kelmora");
    page.setBounds (0, 0, 1212, 804);
    panel.addChildComponent (page);
    ScopedDesktopWindow window (panel, { 0, 0, 1212, 804 });
    SyntheticMouse mouse;

    EXPECT_EQ (labelText (page, 0), "KELMORA UPDATES");
    EXPECT_EQ (page.getStatusLabel().getText(), "No update check performed.");
    EXPECT_FALSE (page.getDownloadButton().isEnabled());

    page.setVisible (true);
    ASSERT_TRUE (page.isShowing());

    mouse.clickCentre (page.getAutomaticSwitch());
    mouse.clickCentre (page.getCheckButton());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_TRUE (page.getAutomaticSwitch().getToggleState());
    EXPECT_FALSE (page.getCheckButton().isEnabled());
    EXPECT_EQ (page.getStatusLabel().getText(), "Checking for updates...");

    // The check ends with an update: the next tick shows it.
    running = false;
    update = true;
    status = "Update available.";
    page.timerCallback();
    EXPECT_TRUE (page.getCheckButton().isEnabled());
    ASSERT_TRUE (page.getDownloadButton().isEnabled());
    EXPECT_EQ (page.getStatusLabel().getText(), "Update available.");
    mouse.clickCentre (page.getDownloadButton());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    EXPECT_EQ (calls, juce::StringArray ({ "automatic check", "automatic on", "check", "download" }));
}

TEST (AboutPage, TitleVersionCreditAndLink)
{
    FakeOpener opener;
    AboutRig rig ("SHORT\n\nA line.");
    juce::StringArray labels;

    for (auto* child : rig.page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.add (label->getText());

    ASSERT_EQ (labels.size(), 3);
    EXPECT_EQ (labels[0], "KELMORA");
    EXPECT_EQ (labels[1], "Version v0.1.0 rev96");
    EXPECT_TRUE (labels[2].contains ("Pallowen Audio") && labels[2].contains ("2026"));

    EXPECT_EQ (rig.page.getStory().getText(), "SHORT\n\nA line.");
    EXPECT_TRUE (rig.page.getStory().isReadOnly());
    bool weaverClicks = true, childClicks = true;
    rig.page.getWeaver().getInterceptsMouseClicks (weaverClicks, childClicks);
    EXPECT_FALSE (weaverClicks || childClicks);

    auto& link = rig.page.getLink();
    EXPECT_EQ (link.getButtonText(), "www.pallowen.com");
    link.triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the click is posted; the opener is then waited for
    EXPECT_EQ (opener.opened(), "https://www.pallowen.com");
}

TEST (AboutPage, TheLogoWeavesUnderTheTextOrOverTheBoxsLowerThird)
{
    // A short story leaves the box empty below it: the logo weaves there.
    {
        AboutRig rig ("SHORT\n\nA line.");
        const auto box = rig.page.getStory().getBounds();
        const auto area = rig.page.getWeaver().getWeaveArea();
        const int t = rig.textHeight();
        const int free = box.getHeight() - 24 - t - 14;
        ASSERT_GE (free, 60);

        const juce::Rectangle<int> given (box.getX() + 16, box.getY() + t + 26, box.getWidth() - 32, free);
        EXPECT_FALSE (area.isEmpty());
        EXPECT_TRUE (given.contains (area)) << area.toString() << " in " << given.toString();
        EXPECT_TRUE (box.contains (area));
    }

    // A story that fills the box: a third of it, at the bottom.
    {
        const auto paragraph = juce::String::repeatedString ("A long line of the story that goes on and on. ", 12);
        AboutRig rig ("LONG\n\n" + juce::String::repeatedString (paragraph + "\n\n", 12));
        const auto box = rig.page.getStory().getBounds();
        const auto area = rig.page.getWeaver().getWeaveArea();
        const int inner = box.getHeight() - 24;
        const int height = juce::jmax (box.getHeight() / 3, 60);

        EXPECT_EQ (area.getHeight(), height);
        EXPECT_EQ (area.getBottom(), box.getY() + 12 + inner);
        EXPECT_TRUE (box.contains (area));
    }

    // A low box: the logo never gets less than 60 pixels to weave in.
    {
        AboutRig rig ("LONG\n\n" + juce::String::repeatedString ("Words and more words. ", 200), 700, 280);
        const auto box = rig.page.getStory().getBounds();
        ASSERT_LT (box.getHeight() / 3, 61);
        EXPECT_EQ (rig.page.getWeaver().getWeaveArea().getHeight(), juce::jmin (60, box.getHeight() - 24));
    }
}
