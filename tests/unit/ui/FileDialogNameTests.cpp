// The sample's and the impulse response's file dialogs on folders holding
// names the plug-in cannot use: the framework's own dialog lists only the
// names it can, and refuses a chosen one that holds a character no preset can
// store; the desktop's dialog (a stand-in that answers as zenity does) never
// makes another file load in place of the one chosen.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "core/ParameterChoices.h"
#include "support/EditorTestSupport.h"
#include "support/FileDialogs.h"
#include "support/RawFileNames.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ReverbTab.h"

#include <set>

using namespace KelmoraTest;
namespace P = Kelmora::ParamIDs::layer1;

namespace
{
juce::String shown (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

void writeSound (const juce::File& file)
{
    EXPECT_TRUE (writeAudioFile (file, makeSine (1, 4800, 48000.0, 300.0, 0.5f), 48000.0, 16).wasOk());
}

/** A folder of sounds: three the dialog may offer (one of them holding a
    backspace), a folder it may offer, and names it may not: three that are
    not UTF-8 and a file in a folder that is not. */
struct MixedFolder
{
    explicit MixedFolder (const juce::File& where) : folder (where)
    {
        folder.createDirectory();
        writeSound (folder.getChildFile ("plain.wav"));
        writeSound (folder.getChildFile (shown ("caf\xc3\xa9.wav")));
        writeSound (folder.getChildFile ("fen\x08tre.wav"));
        folder.getChildFile ("More").createDirectory();

        for (const char* bytes : { "caf\xe9.wav", "voil\xe0 tout ce qui reste de la piste.wav", "a.\xaf" "b.wav",
                                   "caf\xe9 samples/tone.wav" })
            removal.add (fileNamedInBytes (folder, bytes, writeSound));
        removal.add (rawBytes (folder) + "/caf\xe9 samples");
    }

    const juce::File folder;
    const std::set<juce::String> offered { "More", "plain.wav", shown ("caf\xc3\xa9.wav"), "fen\x08tre.wav" };
    ScopedRawRemoval removal;
};

/** What the open dialog lists, once its listing has finished. */
std::set<juce::String> listedIn (juce::FileBrowserComponent& browser)
{
    auto& list = browser.getDisplayComponent()->directoryContentsList;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! list.isStillLoading(); }, 60000));

    std::set<juce::String> names;
    for (int i = 0; i < list.getNumFiles(); ++i)
        names.insert (list.getFile (i).getFileName());
    return names;
}

/** Chooses the file in the open dialog and presses Open. */
void choose (juce::FileChooserDialogBox& dialog, juce::FileBrowserComponent& browser, const juce::File& file)
{
    browser.setFileName (file.getFullPathName());
    auto* open = findComponent<juce::TextButton> (dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return open->isEnabled(); }, 60000));
    open->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
}

Kelmora::ReverbTab& reverbPageWithConvolution (EditorHarness& h)
{
    auto* tabs = findComponent<Kelmora::ControlTabs> (*h.editor, [] (auto&) { return true; });
    tabs->setCurrentTabIndex (3);
    auto* engine = h.processor->getParameterState().getParameter (P::reverb::engine);
    engine->setValueNotifyingHost (engine->convertTo0to1 ((float) Kelmora::ReverbEngine::convolution));
    tabs->reverbPage.updateVisibility();
    runMessageLoopUntilQueuedMessagesRan();
    return tabs->reverbPage;
}

juce::FileChooserDialogBox& openedDialog (juce::Button& button)
{
    button.triggerClick();
    runMessageLoopUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() != nullptr; }, 60000);
    return *findOnDesktop<juce::FileChooserDialogBox>();
}
} // namespace

TEST (FileDialogNames, TheFrameworksDialogOffersOnlyNamesThePluginTakes)
{
    const ScopedFrameworkFileDialog frameworkDialog;
    ASSERT_TRUE (frameworkDialog.isTheOne()) << "a file chooser was opened before in this process";

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    auto& document = h.processor->getDocument();

    // The sample's dialog, in the folder it remembers.
    const MixedFolder samples (h.folder.getChildFile ("Mixed"));
    document.sample().rememberBrowseDirectory (samples.folder);

    {
        auto& dialog = openedDialog (h.button ("LOAD SAMPLE"));
        auto* browser = findComponent<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (listedIn (*browser), samples.offered);
        choose (dialog, *browser, samples.folder.getChildFile (shown ("caf\xc3\xa9.wav")));
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! document.sample().isLoading(); }, 60000));
    EXPECT_EQ (document.sample().getLoadedFile(), samples.folder.getChildFile (shown ("caf\xc3\xa9.wav")));

    {
        auto& dialog = openedDialog (h.button ("LOAD SAMPLE"));
        auto* browser = findComponent<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        choose (dialog, *browser, samples.folder.getChildFile ("fen\x08tre.wav"));
    }
    EXPECT_FALSE (document.sample().isLoading());
    EXPECT_EQ (document.getStatusText(), "Sample not loaded: \"" + samples.folder.getFullPathName()
                                             + "/fen\x08tre.wav\": its name holds the character U+0008, which presets cannot "
                                               "store; rename the file to use it.");
    EXPECT_EQ (document.sample().getLoadedFile(), samples.folder.getChildFile (shown ("caf\xc3\xa9.wav")));

    // The impulse response's dialog, in the user folder it starts in.
    Kelmora::ContentPaths::ensureFolders();
    const MixedFolder responses (Kelmora::ContentPaths::impulseResponses());
    auto& page = reverbPageWithConvolution (h);

    {
        auto& dialog = openedDialog (page.loadButton);
        auto* browser = findComponent<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), responses.folder);
        EXPECT_EQ (listedIn (*browser), responses.offered);
        choose (dialog, *browser, responses.folder.getChildFile ("plain.wav"));
    }
    EXPECT_EQ (document.impulseResponse().getLoadedFile(), responses.folder.getChildFile ("plain.wav"));

    {
        auto& dialog = openedDialog (page.loadButton);
        auto* browser = findComponent<juce::FileBrowserComponent> (dialog, [] (auto&) { return true; });
        ASSERT_NE (browser, nullptr);
        choose (dialog, *browser, responses.folder.getChildFile ("fen\x08tre.wav"));
    }
    EXPECT_TRUE (document.getStatusText().startsWith ("Impulse response not loaded: \"" + responses.folder.getFullPathName()
                                                      + "/fen\x08tre.wav\": its name holds the character U+0008"))
        << document.getStatusText();
    EXPECT_EQ (document.impulseResponse().getLoadedFile(), responses.folder.getChildFile ("plain.wav"));
}

TEST (FileDialogNames, TheDesktopsDialogNeverLoadsAnotherFileThanTheOneChosen)
{
    const ScopedDesktopFileDialog desktopDialog;
    ASSERT_TRUE (desktopDialog.isTheOne()) << "a file chooser was opened before in this process";

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    auto& document = h.processor->getDocument();

    const auto folder = h.folder.getChildFile ("Archive");
    folder.createDirectory();
    ScopedRawRemoval removal;
    const auto latin = fileNamedInBytes (folder, "caf\xe9.wav", writeSound);
    removal.add (latin);
    const auto readAs = folder.getChildFile (shown ("caf\xc3\xa9.wav"));   // how the framework reads the answer
    const auto plain = folder.getChildFile ("plain.wav");
    writeSound (plain);
    Kelmora::ContentPaths::ensureFolders();
    auto& page = reverbPageWithConvolution (h);

    const auto refusedSample = "Sample not loaded: \"" + readAs.getFullPathName() + "\": its name is in an encoding other than UTF-8";
    const auto refusedResponse = "Impulse response not loaded: \"" + readAs.getFullPathName() + "\": its name is in an encoding other than UTF-8";

    for (const bool sample : { true, false })
    {
        for (const bool twinBeside : { false, true })
        {
            SCOPED_TRACE (juce::String (sample ? "sample" : "response") + (twinBeside ? ", UTF-8 twin beside" : ""));
            if (twinBeside)
                writeSound (readAs);

            // The Latin-1 file is chosen: refused, naming it; the UTF-8 file
            // that the framework's reading names never loads.
            desktopDialog.answer (latin + "\n");
            const auto before = sample ? document.sample().getLoadedFile() : document.impulseResponse().getLoadedFile();
            const auto statusBefore = document.getStatusText();
            (sample ? h.button ("LOAD SAMPLE") : static_cast<juce::Button&> (page.loadButton)).triggerClick();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return document.getStatusText() != statusBefore; }, 60000));
            EXPECT_TRUE (document.getStatusText().startsWith (sample ? refusedSample : refusedResponse)) << document.getStatusText();
            EXPECT_EQ (document.getStatusText().contains ("cannot tell the two apart"), twinBeside) << document.getStatusText();
            EXPECT_FALSE (document.sample().isLoading());
            EXPECT_EQ (sample ? document.sample().getLoadedFile() : document.impulseResponse().getLoadedFile(), before);

            readAs.deleteFile();
        }

        // A plain name loads.
        desktopDialog.answer (rawBytes (plain) + "\n");
        (sample ? h.button ("LOAD SAMPLE") : static_cast<juce::Button&> (page.loadButton)).triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (sample ? document.sample().getLoadedFile() : document.impulseResponse().getLoadedFile()) == plain
                                                       && ! document.sample().isLoading(); }, 60000));
    }
}
