// Files dropped on the editor from the desktop, as a file manager drops them:
// a drag through the X server onto the editor's window, over the waveform
// panel and over the REVERB page. The path the framework hands over must be
// the very one dropped: the plug-in then loads that file, refuses the drag
// (an extension it does not take) or refuses the file naming it, and never
// loads another one, such as the file beside it whose name the dropped one's
// becomes when its end is trimmed or its bytes are misread.

#include <gtest/gtest.h>

#include "core/NameBytes.h"
#include "core/ParamIDs.h"
#include "core/ParameterChoices.h"
#include "support/EditorTestSupport.h"
#include "support/RawFileNames.h"
#include "ui/SampleWaveformPanel.h"
#include "ui/controls/ControlTabs.h"

#include <cctype>
#include <set>
#include <string>

// Last: it brings Xlib.
#include "support/XdndDragSource.h"

using namespace KelmoraTest;

namespace
{
enum class Expected
{
    loads,              // the very file that was dropped
    dragRefused,        // an extension the plug-in does not take: nothing happens
    refusedNamingIt     // the status line says why, naming the dropped file
};

struct Drop
{
    std::string sent;         // the file's name as the list sends it (escaped, or its raw bytes)
    std::string bytes;        // the name on disk
    const char* shown;        // UTF-8: the name as a refusal shows it
    Expected expected;
};

const std::string longName = "a\xc0\x80" + std::string (200, 'b') + ".wav";

// Every file stands in one folder, so each one's twin stands beside it: the
// plain take.wav beside the names that end in a space, tab or line break,
// chosen.wav beside the one whose overlong C0 AF reads as "/", café.wav
// beside caf\xe9.wav.
const Drop drops[] {
    { "take.wav", "take.wav", "take.wav", Expected::loads },
    { "take.wav%20", "take.wav ", "", Expected::dragRefused },
    { "take.wav%09", "take.wav\t", "", Expected::dragRefused },
    { "take.wav%0A", "take.wav\n", "", Expected::dragRefused },
    { "take.wav%0D", "take.wav\r", "", Expected::dragRefused },
    { ".%C0%AFchosen.wav", ".\xc0\xaf" "chosen.wav", ".\xc3\x80\xc2\xaf" "chosen.wav", Expected::refusedNamingIt },
    { "caf%E9.wav", "caf\xe9.wav", "caf\xc3\xa9.wav", Expected::refusedNamingIt },
    // The same two sent as their bytes, unescaped.
    { ".\xc0\xaf" "chosen.wav", ".\xc0\xaf" "chosen.wav", ".\xc3\x80\xc2\xaf" "chosen.wav", Expected::refusedNamingIt },
    { "caf\xe9.wav", "caf\xe9.wav", "caf\xc3\xa9.wav", Expected::refusedNamingIt },
    // Sent as its bytes: the framework reads the list as text, which ends at
    // the overlong NUL (C0 80), so the path it hands over ends in "a" and
    // has no extension.
    { longName, longName, "", Expected::dragRefused },
};

const char* const twins[] { "chosen.wav", "caf\xc3\xa9.wav" };

const char* const nameReason = "its name is in an encoding other than UTF-8";

/** A path's bytes as a file URI: every byte but the unreserved ones and "/" escaped. */
std::string fileUri (const std::string& pathBytes)
{
    constexpr const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";

    for (const auto c : pathBytes)
    {
        const auto b = (unsigned char) c;

        if (std::isalnum (b) != 0 || b == '/' || b == '-' || b == '.' || b == '_' || b == '~')
        {
            uri += c;
        }
        else
        {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 15];
        }
    }

    return uri;
}

/** The name on disk, every byte outside printable ASCII escaped. */
std::string traceOf (const Drop& d)
{
    return Kelmora::NameBytes::escape (d.bytes);
}

class EditorFileDrops : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto write = [] (const juce::File& f)
        {
            EXPECT_TRUE (writeAudioFile (f, makeSine (1, 4410, 44100.0, 220.0, 0.4f)).wasOk());
        };

        std::set<std::string> made;

        for (const auto& d : drops)
            if (made.insert (d.bytes).second)
                removal.add (fileNamedInBytes (h.folder.getFolder(), d.bytes, write));

        for (const auto* twin : twins)
            write (h.folder.getChildFile (juce::String::fromUTF8 (twin)));

        h.open();
        h.showOnDesktop();
        ASSERT_TRUE (source.connected());
        window = (::Window) (juce::pointer_sized_uint) h.editor->getPeer()->getNativeHandle();
        ASSERT_GE (source.versionOf (window), 3) << "the editor's window takes drops";
    }

    /** Drops the file over the point of a part of the editor, as a file
        manager does: the pointer enters the window at its corner, moves
        there a little, and on to the point. Returns once the drop has been
        delivered to the part. */
    void dropOver (juce::Component& part, juce::Point<int> local, const Drop& d)
    {
        const auto inWindow = h.editor->getLocalPoint (&part, local);
        const auto outcome = source.drop (window, { { 2, 2 }, { 3, 3 }, inWindow }, list (d));
        ASSERT_TRUE (outcome.finished);
        EXPECT_GE (outcome.selectionRequests, 1);
        // The framework posts the drop to the part.
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    }

    /** The text/uri-list of the one file: its folder escaped, its name as the case sends it. */
    std::string list (const Drop& d) const
    {
        return fileUri (rawBytes (h.folder.getFolder())) + "/" + d.sent + "\r\n";
    }

    std::string pathOf (const Drop& d) const
    {
        return rawBytes (h.folder.getFolder()) + "/" + d.bytes;
    }

    juce::String refusal (const char* prefix, const Drop& d) const
    {
        return prefix + juce::String ("\"") + h.folder.getFolder().getFullPathName() + "/" + juce::String::fromUTF8 (d.shown)
               + "\": " + nameReason;
    }

    KelmoraAudioProcessor& processor() { return *h.processor; }

    EditorHarness h;
    ScopedRawRemoval removal;
    XdndDragSource source;
    ::Window window = None;
};
} // namespace

//==============================================================================
TEST_F (EditorFileDrops, TheWaveformLoadsTheVeryFileDroppedOrRefusesIt)
{
    auto* panel = findComponent<Kelmora::SampleWaveformPanel> (*h.editor, [] (auto&) { return true; });
    ASSERT_NE (panel, nullptr);
    auto& sample = processor().getDocument().sample();

    for (const auto& d : drops)
    {
        SCOPED_TRACE (traceOf (d));
        sample.clear();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        const auto statusBefore = processor().getDocument().getStatusText();

        dropOver (*panel, panel->getLocalBounds().getCentre(), d);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! sample.isLoading(); }, 60000));

        const auto loaded = rawBytes (sample.getLoadedFile());
        const auto status = processor().getDocument().getStatusText();

        switch (d.expected)
        {
            case Expected::loads:
                EXPECT_EQ (loaded, pathOf (d)) << status;
                EXPECT_FALSE (status.startsWith ("Sample not loaded")) << status;
                break;

            case Expected::dragRefused:
                EXPECT_EQ (loaded, "") << "another file loaded";
                EXPECT_EQ (status, statusBefore);
                break;

            case Expected::refusedNamingIt:
                EXPECT_EQ (loaded, "") << "another file loaded";
                EXPECT_TRUE (status.startsWith (refusal ("Sample not loaded: ", d))) << status;
                break;
        }
    }
}

TEST_F (EditorFileDrops, TheReverbPageLoadsTheVeryResponseDroppedOrRefusesIt)
{
    auto* tabs = findComponent<Kelmora::ControlTabs> (*h.editor, [] (auto&) { return true; });
    ASSERT_NE (tabs, nullptr);
    auto& page = tabs->reverbPage;
    auto* engine = processor().getParameterState().getParameter (Kelmora::ParamIDs::layer1::reverb::engine);
    engine->setValueNotifyingHost (engine->convertTo0to1 (Kelmora::plainValueOf (Kelmora::ReverbEngine::convolution)));
    tabs->setCurrentTabIndex (3);
    ASSERT_EQ (tabs->getCurrentTabName(), "REVERB");
    // The page shows the convolution's controls, and its status line asking for a drop, once it has read the engine.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return page.isShowing() && page.status.isShowing(); }, 60000));

    auto& response = processor().getDocument().impulseResponse();

    for (const auto& d : drops)
    {
        SCOPED_TRACE (traceOf (d));
        response.clear();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        const auto statusBefore = processor().getDocument().getStatusText();

        dropOver (page, page.getLocalPoint (&page.status, page.status.getLocalBounds().getCentre()), d);

        const auto loaded = rawBytes (response.getLoadedFile());
        const auto status = processor().getDocument().getStatusText();

        switch (d.expected)
        {
            case Expected::loads:
                EXPECT_EQ (loaded, pathOf (d)) << status;
                EXPECT_TRUE (status.startsWith ("Loading convolution IR: ") || status.startsWith ("Loaded convolution IR: ")) << status;
                break;

            case Expected::dragRefused:
                EXPECT_EQ (loaded, "") << "another file loaded";
                EXPECT_EQ (status, statusBefore);
                break;

            case Expected::refusedNamingIt:
                EXPECT_EQ (loaded, "") << "another file loaded";
                EXPECT_TRUE (status.startsWith (refusal ("Impulse response not loaded: ", d))) << status;
                break;
        }
    }
}
