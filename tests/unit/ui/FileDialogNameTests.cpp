// The sample's and the impulse response's file dialogs on folders holding
// names the plug-in cannot use: the framework's own dialog lists only the
// names it can, and refuses a chosen one that holds a character no preset can
// store; the desktop's dialog (a stand-in on the PATH that answers as zenity
// and kdialog do) loads the very file chosen or says why not, never another.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "core/ParameterChoices.h"
#include "support/EditorTestSupport.h"
#include "support/FileDialogs.h"
#include "support/RawFileNames.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ReverbTab.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    ASSERT_TRUE (frameworkDialog.isTheOne());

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

namespace
{
/** Sets an environment variable (or takes it away, for null) for as long as it lives. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old);

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

std::string workingFolder()
{
    char buffer[4096] {};
    return ::getcwd (buffer, sizeof (buffer)) != nullptr ? std::string (buffer) : std::string();
}

/** One choice in the desktop's dialog, in the folder it opens in. */
struct DesktopCase
{
    const char* what;
    ScopedDesktopFileDialog::Answers answers;
    std::string chosen;                 ///< relative to the folder; empty for a cancel
    std::vector<std::string> beside;    ///< other files there, relative to the folder
    std::string loads;                  ///< the file that loads, relative; empty when none does
    const char* refusal;                ///< how the status says why nothing loads; null when it says nothing
    bool withoutUtf8Locale = false;     ///< the host runs without a UTF-8 locale
};

const std::string longName = "a\xc0\x80" + std::string (200, 'b') + ".wav";
constexpr auto bytes = ScopedDesktopFileDialog::Answers::bytes;
constexpr auto text = ScopedDesktopFileDialog::Answers::text;
constexpr const char* notUtf8 = "its name is in an encoding other than UTF-8";
constexpr const char* couldNotName = "the file dialog could not name the chosen file";

const DesktopCase desktopCases[] {
    // As zenity 4 answers: the chosen path's bytes.
    { "an overlong zero", bytes, longName, {}, {}, notUtf8 },
    { "an overlong slash before a name beside it", bytes, ".\xc0\xaf" "chosen.wav", { "chosen.wav" }, {}, notUtf8 },
    { "an overlong slash after ..", bytes, "sub/..\xc0\xaf" "secret.wav", { "secret.wav" }, {}, notUtf8 },
    { "an overlong slash inside a name", bytes, "a\xc0\xaf" "b.wav", { "a/b.wav" }, {}, notUtf8 },
    { "a trailing space", bytes, "take.wav ", { "take.wav" }, "take.wav ", nullptr },
    { "a trailing line end", bytes, "take.wav\n", { "take.wav" }, "take.wav\n", nullptr },
    { "Latin-1 with its UTF-8 twin beside it", bytes, "caf\xe9.wav", { "caf\xc3\xa9.wav" }, {}, notUtf8 },
    { "UTF-8 with its Latin-1 twin beside it", bytes, "caf\xc3\xa9.wav", { "caf\xe9.wav" }, "caf\xc3\xa9.wav", nullptr },
    { "a plain name", bytes, "plain.wav", {}, "plain.wav", nullptr },
    { "a cancel", bytes, {}, { "plain.wav" }, {}, nullptr },
    // As zenity 3 answers: UTF-8 text, or "(null)" for a path that is not.
    { "zenity 3 on a folder that is not UTF-8", text, "caf\xe9 samples/tone.wav", { "(null)" }, {}, couldNotName },
    { "zenity 3 on UTF-8 with its Latin-1 twin beside it", text, "caf\xc3\xa9.wav", { "caf\xe9.wav" }, "caf\xc3\xa9.wav", nullptr },
    { "zenity 3 in a host without a UTF-8 locale", text, "caf\xc3\xa9.wav", {}, "caf\xc3\xa9.wav", nullptr, true },
};
} // namespace

TEST (FileDialogNames, TheDesktopsDialogLoadsTheVeryFileChosenOrSaysWhyNot)
{
    const ScopedDesktopFileDialog desktopDialog;
    ASSERT_TRUE (desktopDialog.isTheOne());

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    auto& document = h.processor->getDocument();
    ASSERT_TRUE (document.getContentLocator().getUserImpulseResponsesDirectory().createDirectory().wasOk());
    auto& page = reverbPageWithConvolution (h);
    const auto hostFolder = workingFolder();

    for (const bool sample : { true, false })
    {
        auto& dialog = sample ? h.editor->getTopBar().getSampleDialog() : page.getFileDialog();
        auto& button = sample ? h.button ("LOAD SAMPLE") : static_cast<juce::Button&> (page.loadButton);
        const auto loaded = [&] { return sample ? document.sample().getLoadedFile() : document.impulseResponse().getLoadedFile(); };
        const juce::String refusedPrefix = sample ? "Sample not loaded: \"" : "Impulse response not loaded: \"";

        for (size_t i = 0; i < std::size (desktopCases); ++i)
        {
            const auto& c = desktopCases[i];
            SCOPED_TRACE (juce::String (sample ? "LOAD SAMPLE: " : "LOAD USER IR: ") + c.what);

            // A folder of the case's own, which the dialog opens in.
            const auto folder = h.folder.getChildFile ("Case " + juce::String ((int) i) + (sample ? " sample" : " response"));
            const auto folderBytes = rawBytes (folder);
            ScopedRawRemoval removal;

            for (const auto& other : c.beside)
                removal.add (fileNamedInBytes (folder, other, writeSound));

            if (! c.chosen.empty())
                removal.add (fileNamedInBytes (folder, c.chosen, writeSound));

            // The sample's dialog opens in the folder it remembers; the
            // response's where the loaded one lies, else in the user folder.
            if (sample)
                document.sample().rememberBrowseDirectory (folder);

            const auto before = loaded();
            const auto start = sample ? folder
                                      : before.existsAsFile() ? before.getParentDirectory()
                                                              : document.getContentLocator().getUserImpulseResponsesDirectory();

            std::optional<ScopedVariable> noLocale[3];
            if (c.withoutUtf8Locale)
            {
                noLocale[0].emplace ("LC_ALL", nullptr);
                noLocale[1].emplace ("LC_CTYPE", nullptr);
                noLocale[2].emplace ("LANG", nullptr);
            }

            if (c.chosen.empty())
                desktopDialog.cancel();
            else
                desktopDialog.choose (folderBytes + "/" + c.chosen, c.answers);

            const auto statusBefore = document.getStatusText();
            const int runsBefore = desktopDialog.runs();
            button.triggerClick();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return desktopDialog.runs() > runsBefore && ! dialog.isOpen(); }, 60000));
            EXPECT_EQ (desktopDialog.runs(), runsBefore + 1);

            // It opened in the folder, by an argument: nobody's working folder changed.
            const auto arguments = desktopDialog.lastArguments();
            EXPECT_NE (std::find (arguments.begin(), arguments.end(), "--filename=" + rawBytes (start) + "/"), arguments.end())
                << (arguments.empty() ? std::string() : arguments.back());
            EXPECT_EQ (desktopDialog.lastWorkingFolder(), hostFolder);
            EXPECT_EQ (workingFolder(), hostFolder);

            if (c.withoutUtf8Locale)
            {
                EXPECT_EQ (desktopDialog.lastVariable ("LC_CTYPE"), "C.UTF-8");
                EXPECT_EQ (std::getenv ("LC_CTYPE"), nullptr);
            }

            if (! c.loads.empty())
            {
                const auto expected = folderBytes + "/" + c.loads;
                ASSERT_TRUE (runMessageLoopUntil ([&] { return rawBytes (loaded()) == expected && ! document.sample().isLoading(); }, 60000))
                    << rawBytes (loaded()) << " | " << document.getStatusText();
                EXPECT_TRUE (loaded().existsAsFile());
                continue;
            }

            // Nothing else loaded, now or later.
            ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
            EXPECT_FALSE (document.sample().isLoading());
            EXPECT_EQ (loaded(), before);

            if (c.refusal == nullptr)
            {
                EXPECT_EQ (document.getStatusText(), statusBefore);
                continue;
            }

            // The reason, naming the file chosen (as text), or saying the dialog could not name it.
            const auto status = document.getStatusText();
            if (juce::String (c.refusal) == couldNotName)
                EXPECT_TRUE (status.startsWith (refusedPrefix.dropLastCharacters (1) + juce::String (c.refusal))) << status;
            else
                EXPECT_TRUE (status.startsWith (refusedPrefix + Kelmora::NameBytes::shown (folderBytes + "/" + c.chosen) + "\": " + c.refusal))
                    << status;
        }
    }
}

TEST (FileDialogNames, KdialogIsRunWithTheFrameworksArgumentsAndItsAnswerLoads)
{
    const ScopedDesktopFileDialog desktopDialog ("kdialog");
    ASSERT_TRUE (desktopDialog.isTheOne());

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    auto& document = h.processor->getDocument();
    const auto folder = h.folder.getChildFile ("Kd");
    const auto chosen = folder.getChildFile ("take.wav ");
    folder.createDirectory();
    writeSound (chosen);
    writeSound (folder.getChildFile ("take.wav"));
    document.sample().rememberBrowseDirectory (folder);

    desktopDialog.choose (rawBytes (chosen));
    h.button ("LOAD SAMPLE").triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return document.sample().getLoadedFile() == chosen && ! document.sample().isLoading(); }, 60000))
        << document.getStatusText();

    const std::vector<std::string> expected { "--title=Load a Kelmora source sample", "--getopenfilename", rawBytes (folder),
                                              "(*.wav *.wave *.aif *.aiff *.flac)" };
    EXPECT_EQ (desktopDialog.lastArguments(), expected);
}
