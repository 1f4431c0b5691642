// What the file dialog makes of the desktop's dialog program: the answer's
// bytes, judged before a file is made of them, and the program's own
// environment.

#include <gtest/gtest.h>

#include "ui/FileDialog.h"

#include <algorithm>
#include <string>
#include <vector>

using Kelmora::FileDialog;

// Feeds each row's raw output to answerFrom, whose optional result has three outcomes: empty for a
// cancel, an answer with a file, or an answer with a refusal in place of one.
TEST (FileDialog, TheDesktopsAnswerIsTheChosenPathsBytesOrWhyNot)
{
    struct Case
    {
        std::string output;
        enum { cancel, file, refused } outcome;
        std::string expected; ///< the file's path, or the start of the refusal
    };

    // 4106 bytes in all: a slash, 4100 x's and five more for the ending. Cut to maxAnswerBytes, it
    // loses its line end, like an answer that was still going on when reading stopped.
    const std::string tooLong = "/" + std::string (4100, 'x') + ".wav\n";

    // Some literals are split because a hex escape takes every hex digit after it: "\x80bbb" would
    // be read as one oversized escape. In the expected refusals each byte that is not UTF-8
    // appears as one character, so C0 80 becomes an A with a grave accent (C3 80) and a euro sign
    // (E2 82 AC).
    const Case cases[] {
        { "", Case::cancel, {} },
        { "\n", Case::cancel, {} },
        { "/tmp/plain.wav\n", Case::file, "/tmp/plain.wav" },
        { "/tmp/plain.wav", Case::file, "/tmp/plain.wav" },
        // Only the program's own line end goes: the rest is the name.
        { "/tmp/take.wav \n", Case::file, "/tmp/take.wav " },
        { "/tmp/take.wav\n\n", Case::file, "/tmp/take.wav\n" },
        { "/tmp/ take.wav\n", Case::file, "/tmp/ take.wav" },
        { "/tmp/caf\xc3\xa9.wav\n", Case::file, "/tmp/caf\xc3\xa9.wav" },
        // zenity 3 for a name it cannot show as UTF-8, and in a locale without it.
        { "(null)\n", Case::refused, "the file dialog could not name the chosen file" },
        { "caf?.wav\n", Case::refused, "the file dialog could not name the chosen file" },
        // Bytes the framework would misread.
        { "/tmp/a\xc0\x80" "bbb.wav\n", Case::refused, "\"/tmp/a\xc3\x80\xe2\x82\xac" "bbb.wav\": its name is in an encoding other than UTF-8" },
        { "/tmp/.\xc0\xaf" "chosen.wav\n", Case::refused, "\"/tmp/.\xc3\x80\xc2\xaf" "chosen.wav\": its name is in an encoding other than UTF-8" },
        { "/tmp/caf\xe9 samples/tone.wav\n", Case::refused, "\"/tmp/caf\xc3\xa9 samples/tone.wav\": a folder on its path is named in an encoding other than UTF-8" },
        { "/tmp/fen\x08tre.wav\n", Case::refused, "\"/tmp/fen\x08tre.wav\": its name holds the character U+0008" },
        { tooLong.substr (0, FileDialog::maxAnswerBytes), Case::refused, "\"/xxx" },
    };

    for (const auto& c : cases)
    {
        // Raw output may not be UTF-8, so the trace prints its shown form, cut to 80 characters
        // for the sake of the overlong row.
        SCOPED_TRACE (Kelmora::NameBytes::shown (c.output).substring (0, 80));
        const auto answer = FileDialog::answerFrom (c.output);

        if (c.outcome == Case::cancel)
        {
            EXPECT_FALSE (answer.has_value());
            continue;
        }

        // Stops the test here, since the checks below dereference the answer.
        ASSERT_TRUE (answer.has_value());

        if (c.outcome == Case::file)
        {
            EXPECT_TRUE (answer->ok()) << answer->refusal;
            EXPECT_EQ (answer->file.getFullPathName(), juce::String::fromUTF8 (c.expected.data(), (int) c.expected.size()));
        }
        else
        {
            EXPECT_FALSE (answer->ok());
            // A refusal carries no path at all, so a caller that overlooks it has no wrong file to
            // load.
            EXPECT_EQ (answer->file, juce::File());
            EXPECT_TRUE (answer->refusal.startsWith (juce::String::fromUTF8 (c.expected.data(), (int) c.expected.size()))) << answer->refusal;
        }
    }

    // The table compares only the start of the quoted name for this row, so the reason is checked
    // here. The loop has already asserted that this input gives a value.
    EXPECT_TRUE (FileDialog::answerFrom (tooLong.substr (0, FileDialog::maxAnswerBytes))->refusal.contains ("longer than 4096 bytes"));
}

TEST (FileDialog, TheProgramGetsAUtf8LocaleAndTheWindowInItsOwnEnvironment)
{
    using Entries = std::vector<std::string>;

    struct Case
    {
        const char* what;
        Entries given;
        // Zero stands for no window and leaves an inherited WINDOWID as it was.
        juce::uint64 windowId;
        Entries expected;
    };

    // LC_ALL outranks LC_CTYPE, which outranks LANG, and an empty value counts as unset. A Latin-1
    // LC_ALL would override an added LC_CTYPE, so it goes: its value moves to LANG, and
    // LC_MESSAGES is dropped so that the other categories still follow fr_FR.
    const Case cases[] {
        { "a UTF-8 language", { "PATH=/bin", "LANG=en_GB.UTF-8" }, 0, { "PATH=/bin", "LANG=en_GB.UTF-8" } },
        { "a UTF-8 character type", { "LANG=C", "LC_CTYPE=de_DE.utf8" }, 0, { "LANG=C", "LC_CTYPE=de_DE.utf8" } },
        { "no locale", { "PATH=/bin" }, 0, { "PATH=/bin", "LC_CTYPE=C.UTF-8" } },
        { "an empty LC_ALL", { "LC_ALL=", "LANG=en_GB.UTF-8" }, 0, { "LC_ALL=", "LANG=en_GB.UTF-8" } },
        { "a Latin-1 language", { "LANG=fr_FR.ISO-8859-1", "LC_CTYPE=fr_FR" }, 0, { "LANG=fr_FR.ISO-8859-1", "LC_CTYPE=C.UTF-8" } },
        { "a Latin-1 LC_ALL over everything",
          { "LC_ALL=fr_FR.ISO-8859-1", "LC_MESSAGES=de_DE.UTF-8", "LANG=en_GB.UTF-8", "HOME=/h" }, 0,
          { "HOME=/h", "LANG=fr_FR.ISO-8859-1", "LC_CTYPE=C.UTF-8" } },
        { "a window", { "LANG=C.UTF-8", "WINDOWID=5" }, 77, { "LANG=C.UTF-8", "WINDOWID=77" } },
        { "no window", { "LANG=C.UTF-8", "WINDOWID=5" }, 0, { "LANG=C.UTF-8", "WINDOWID=5" } },
    };

    for (const auto& c : cases)
    {
        auto got = FileDialog::desktopEnvironment (c.given, c.windowId);
        auto expected = c.expected;
        // The order of entries carries no meaning, but sorted vectors still reveal a duplicate,
        // which a set would hide.
        std::sort (got.begin(), got.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (got, expected) << c.what;
    }
}

TEST (FileDialog, ZenityOpensInTheFolderByItsArguments)
{
    const FileDialog::Request request { "Load a Kelmora source sample", juce::File ("/tmp"), "*.wav;*.wave;*.aif;*.aiff;*.flac" };
    // The filter's semicolons become spaces, and the slash after /tmp makes zenity open inside the
    // folder instead of selecting it in its parent.
    const std::vector<std::string> expected { "zenity", "--file-selection", "--title=Load a Kelmora source sample",
                                              "--file-filter=*.wav *.wave *.aif *.aiff *.flac", "--filename=/tmp/" };
    EXPECT_EQ (FileDialog::desktopArguments ("zenity", request, 0), expected);
}
