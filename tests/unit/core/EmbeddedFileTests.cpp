// Finding the files compiled into the plug-in by their original names.

#include <gtest/gtest.h>

#include "core/EmbeddedFiles.h"

#include <juce_core/juce_core.h>

namespace
{
juce::File resourcesFolder()
{
    // Two folders up from the test data lies the top of the source tree, which holds
    // src/resources.
    return juce::File (KELMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("src/resources");
}
} // namespace

TEST (EmbeddedFiles, EveryResourceIsFoundByItsExactFileNameWithItsBytes)
{
    const auto files = resourcesFolder().findChildFiles (juce::File::findFiles, false, "*");
    // Without a minimum, a wrong path would give an empty list and the loop would pass without
    // checking anything.
    ASSERT_GE (files.size(), 6);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto found = Kelmora::findEmbeddedFile (file.getFileName().toRawUTF8());
        ASSERT_NE (found.data, nullptr);

        juce::MemoryBlock expected;
        ASSERT_TRUE (file.loadFileAsData (expected));
        // Has to stop the test on a mismatch, since memcmp below reads expected.getSize() bytes
        // from both blocks.
        ASSERT_EQ ((size_t) found.size, expected.getSize());
        EXPECT_EQ (std::memcmp (found.data, expected.getData(), expected.getSize()), 0);
    }
}

TEST (EmbeddedFiles, OtherNamesFindNothing)
{
    // Near misses of dice_2.svg: other letter case, an underscore for the dot, no suffix, a
    // trailing space, a folder in front, and no name at all.
    for (const char* name : { "Dice_2.svg", "DICE_2.SVG", "dice_2_svg", "dice_2", "dice_2.svg ", "resources/dice_2.svg", "" })
    {
        SCOPED_TRACE (name);
        const auto found = Kelmora::findEmbeddedFile (name);
        EXPECT_EQ (found.data, nullptr);
        EXPECT_EQ (found.size, 0);
    }

    // A null name is allowed and gives the same empty result as an unknown one.
    const auto none = Kelmora::findEmbeddedFile (nullptr);
    EXPECT_EQ (none.data, nullptr);
    EXPECT_EQ (none.size, 0);
}
