// The plug-in window as a host opens and closes it, drawn under a real display.

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

TEST (EditorWindow, OpensAtTheStoredSizeAndKeepsItWhenClosed)
{
    KelmoraTest::ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    const auto sizeFile = Kelmora::EditorSizePersistence::settingsFile ("Kelmora");

    // The folder must exist before the text can be written, and the file must be in place before
    // createEditor, because the window is expected to open at the stored 1300 by 900.
    sizeFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (sizeFile.replaceWithText ("1300,900"));
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1300);
        EXPECT_EQ (editor->getHeight(), 900);

        editor->setSize (1500, 1000);
        EXPECT_EQ (processor.lastEditorWidth.load(), 1500);

        // The size kept for the next window stays inside the limits.
        editor->setSize (400, 5000);
        // Both sides are out of range here: 400 is raised to the smallest width, 980, and 5000 is
        // cut to the greatest height, 2160.
        EXPECT_EQ (processor.lastEditorWidth.load(), 980);
        EXPECT_EQ (processor.lastEditorHeight.load(), 2160);
        editor->setSize (1400, 950);
    }
    juce::MemoryBlock bytes;
    // Read as raw bytes after the inner scope has destroyed the editor, so the exact line ending
    // is compared too.
    ASSERT_TRUE (sizeFile.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "1400,950\r\n");
}

TEST (EditorWindow, DrawsTheNameAndTheStatusLine)
{
    KelmoraTest::ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setVisible (true);

    // Counts the rows among the bottom 32 that hold at least one pixel brighter than half.
    auto brightRows = [&]
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int rowsWithText = 0;
        for (int y = image.getHeight() - 32; y < image.getHeight(); ++y)
        {
            bool bright = false;
            for (int x = 0; x < image.getWidth() / 2 && ! bright; ++x) // left half: clear of the resize corner
                bright = pixels.getPixelColour (x, y).getBrightness() > 0.5f;
            rowsWithText += bright ? 1 : 0;
        }
        return rowsWithText;
    };

    EXPECT_EQ (brightRows(), 0) << "no status yet";
    processor.setStatusMessage ("Convolution IR cleared.");
    // Gives the window time on the message loop to pick up the text; more than four bright rows
    // then mean lettering, not a thin line.
    KelmoraTest::runMessageLoopFor (50);
    EXPECT_GT (brightRows(), 4) << "the status line shows the new text";
}
