/*
 * Checks how an asset reference is written to a value tree, read back, and made from a file on
 * disk. A filled reference from one helper is the input of the tree tests, which compare it with
 * what fromValueTree returns after direct, binary and XML trips. One test adds escaped name bytes
 * to such a tree and follows them through the bounded readers, while others read incomplete trees
 * and ask which fields make a reference non-empty. The last test works on real files, with a
 * ContentLocator supplying the user samples directory.
 */
#include <gtest/gtest.h>

#include "core/AssetReference.h"
#include "core/BoundedValueTree.h"
#include "core/BoundedXml.h"
#include "core/ContentLocator.h"
#include "support/ContentTestFolders.h"
#include "support/RawFileNames.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
    // Sets each of the eight stored fields to something other than its default, so a field lost on
    // a round trip makes the equality check fail.
    AssetReference fullReference()
    {
        AssetReference reference;
        reference.kind = AssetKind::impulseResponse;
        reference.contentId = "kelmora.factory.ir.lush_spring";
        reference.factoryRelativePath = "Impulse Responses/lush-spring-sound.flac";
        reference.userRelativePath = "Impulse Responses/lush-spring-sound.flac";
        // The two-byte UTF-8 character in the folder name makes the round trips carry text beyond
        // ASCII.
        reference.absolutePath = juce::String::fromUTF8 ("/Users/Zo\xc3\xab/Documents/Pallowen Audio/Kelmora/Impulse Responses/lush-spring-sound.flac");
        reference.fileName = "lush-spring-sound.flac";
        reference.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
        // Cut to 32 bits this would come back as 705032704, so a narrowed size shows in the
        // comparison.
        reference.fileSize = 5000000000LL; // beyond 32 bits
        return reference;
    }
}

TEST (AssetReference, ValueTreeCarriesAllEightPropertiesInOrder)
{
    const auto tree = fullReference().toValueTree ("IMPULSE_RESPONSE");
    EXPECT_EQ (tree.getType().toString(), "IMPULSE_RESPONSE");

    const char* const names[] = { "kind", "contentId", "factoryRelativePath", "userRelativePath",
                                  "absolutePath", "fileName", "sha256", "fileSize" };
    // An assertion, because the loop below indexes eight properties and has no meaning with fewer.
    ASSERT_EQ (tree.getNumProperties(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), names[i]);

    EXPECT_EQ (tree["kind"].toString(), "impulseResponse");
    // A default reference still writes its kind as a word and does not leave it out.
    EXPECT_EQ (AssetReference().toValueTree ("SAMPLE")["kind"].toString(), "sample");

    // The empty reference is written in full as well.
    EXPECT_EQ (AssetReference().toValueTree ("SAMPLE").getNumProperties(), 8);
}

TEST (AssetReference, RoundTripsThroughTheTreeBinaryStreamAndXml)
{
    const auto original = fullReference();
    const auto tree = original.toValueTree ("IMPULSE_RESPONSE");
    EXPECT_EQ (AssetReference::fromValueTree (tree), original);

    // Host state travels as a binary value-tree stream ...
    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree::readFromData (binary.getData(), binary.getDataSize())), original);

    // ... and presets as XML text.
    const auto xml = tree.toXmlString();
    // XML attributes come back as text, so this equality needs fromValueTree to turn the size back
    // into a 64-bit number and the kind word into its enum value.
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree::fromXml (xml)), original);

    // Most fields stay empty here, and they have to come back empty too.
    AssetReference sample;
    sample.factoryRelativePath = "Factory Samples/Noisy field recording.wav";
    sample.fileName = "Noisy field recording.wav";
    EXPECT_EQ (AssetReference::fromValueTree (sample.toValueTree ("SAMPLE")), sample);
}

TEST (AssetReference, EscapedNamesNameNoFileAndAreStoredAgainAsTheyCame)
{
    // As builds that loaded names outside UTF-8 stored a Latin-1 e-acute in
    // every field that holds a path or a name: the shown text, and the exact
    // bytes escaped beside it after the eight properties.
    const auto shownCafe = juce::String::fromUTF8 ("caf\xc3\xa9.wav");
    // The element type is only a label: this tree is called SAMPLE, yet its kind property remains
    // impulseResponse.
    auto stored = fullReference().toValueTree ("SAMPLE");
    stored.setProperty ("factoryRelativePath", "Samples/" + shownCafe, nullptr);
    stored.setProperty ("userRelativePath", "Samples/" + shownCafe, nullptr);
    stored.setProperty ("absolutePath", "/home/zo/Samples/" + shownCafe, nullptr);
    stored.setProperty ("fileName", shownCafe, nullptr);
    // Setting an existing property keeps its place, while these four names are new and go to the
    // end. That gives the order of eight, then four, that the loop below expects. The single byte
    // E9 is not valid UTF-8 by itself, hence the escape.
    stored.setProperty ("factoryRelativePathBytes", "Samples/caf%E9.wav", nullptr);
    stored.setProperty ("userRelativePathBytes", "Samples/caf%E9.wav", nullptr);
    stored.setProperty ("absolutePathBytes", "/home/zo/Samples/caf%E9.wav", nullptr);
    stored.setProperty ("fileNameBytes", "caf%E9.wav", nullptr);

    const auto read = AssetReference::fromValueTree (stored);
    EXPECT_TRUE (read.namesNoFile());
    EXPECT_EQ (read.absolutePath, "/home/zo/Samples/" + shownCafe);
    EXPECT_TRUE (read.refusal.startsWith ("\"/home/zo/Samples/" + shownCafe + "\": its name is in an encoding other than UTF-8"))
        << read.refusal;
    // This path has a non-ASCII character as well, but no escaped bytes beside it. The refusal
    // therefore follows from the escaped properties, not from accents in the shown text.
    EXPECT_FALSE (AssetReference::fromValueTree (fullReference().toValueTree ("SAMPLE")).namesNoFile());

    // Written again: the eight properties in their order, then the escaped
    // bytes, all as they came; and so through the host state's binary stream
    // and a preset's XML text, each read back by the instrument's readers.
    const auto again = read.toValueTree ("SAMPLE");
    const char* const names[] = { "kind", "contentId", "factoryRelativePath", "userRelativePath", "absolutePath", "fileName",
                                  "sha256", "fileSize", "factoryRelativePathBytes", "userRelativePathBytes",
                                  "absolutePathBytes", "fileNameBytes" };
    ASSERT_EQ (again.getNumProperties(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (again.getPropertyName (i).toString(), names[i]);
        // Compared as text, so the test does not depend on which var type holds a value, such as
        // the file size.
        EXPECT_EQ (again[names[i]].toString(), stored[names[i]].toString()) << names[i];
    }

    juce::MemoryOutputStream binary;
    again.writeToStream (binary);
    const auto fromBinary = BoundedValueTree::read (binary.getData(), binary.getDataSize());
    ASSERT_TRUE (fromBinary.isValid());
    EXPECT_EQ (AssetReference::fromValueTree (fromBinary), read);

    const auto xml = again.createXml()->toString();
    const auto parsed = BoundedXml::parse (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree::fromXml (*parsed.element)), read);
}

TEST (AssetReference, ReadsForgivingly)
{
    // An invalid tree is no error: it reads as the default reference.
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree()), AssetReference());

    // Any element type, absent properties, the kind in any letter case.
    juce::ValueTree tree ("SOMETHING_ELSE");
    tree.setProperty ("kind", "IMPULSERESPONSE", nullptr);
    tree.setProperty ("fileName", "room.wav", nullptr);
    const auto read = AssetReference::fromValueTree (tree);
    EXPECT_EQ (read.kind, AssetKind::impulseResponse);
    EXPECT_EQ (read.fileName, "room.wav");
    EXPECT_TRUE (read.contentId.isEmpty());
    EXPECT_EQ (read.fileSize, 0);

    // An unknown word falls back to sample. The tree held the impulse response kind before, so the
    // fallback is seen to replace it.
    tree.setProperty ("kind", "convolution", nullptr);
    EXPECT_EQ (AssetReference::fromValueTree (tree).kind, AssetKind::sample);

    EXPECT_EQ (AssetReference::kindFromString ("ImpulseResponse"), AssetKind::impulseResponse);
    EXPECT_EQ (AssetReference::kindFromString (""), AssetKind::sample);
    EXPECT_EQ (AssetReference::kindToString (AssetKind::impulseResponse), "impulseResponse");
    EXPECT_EQ (AssetReference::kindToString (AssetKind::sample), "sample");
}

TEST (AssetReference, EmptinessLooksOnlyAtWhatNamesAFile)
{
    EXPECT_TRUE (AssetReference().isEmpty());

    // Kind, hash and size can describe a file but not say where or what it is called, so a
    // reference with only these counts as empty.
    AssetReference hashAndSize;
    hashAndSize.kind = AssetKind::impulseResponse;
    hashAndSize.sha256 = fullReference().sha256;
    hashAndSize.fileSize = 12;
    EXPECT_TRUE (hashAndSize.isEmpty());

    // Pointers to members let one loop fill a single field at a time in a fresh reference, proving
    // that each of the five is enough alone.
    for (auto field : { &AssetReference::contentId, &AssetReference::factoryRelativePath,
                        &AssetReference::userRelativePath, &AssetReference::absolutePath,
                        &AssetReference::fileName })
    {
        AssetReference one;
        one.*field = "x";
        EXPECT_FALSE (one.isEmpty());
    }
}

TEST (AssetReference, FromFileRecordsPathsSizeAndHash)
{
    ScopedContentFolders folders;
    ContentLocator locator;

    // The six characters written here are the fileSize of 6 expected below.
    const auto inside = writeBytes (locator.getUserSamplesDirectory().getChildFile ("Keys/Rhodes.wav"), "rhodes");
    const auto reference = AssetReference::fromFile (inside, AssetKind::sample, locator, "an.id");
    EXPECT_EQ (reference.kind, AssetKind::sample);
    EXPECT_EQ (reference.contentId, "an.id");
    EXPECT_EQ (reference.absolutePath, inside.getFullPathName());
    EXPECT_EQ (reference.fileName, "Rhodes.wav");
    EXPECT_EQ (reference.fileSize, 6);
    // Both relative paths start with the Samples folder itself, not below it, and use forward
    // slashes. The factory path is filled in although the file lies in the user's folder.
    EXPECT_EQ (reference.factoryRelativePath, "Samples/Keys/Rhodes.wav");
    EXPECT_EQ (reference.userRelativePath, "Samples/Keys/Rhodes.wav");
    EXPECT_EQ (reference.sha256, juce::SHA256 (inside).toHexString());

    // A hash the caller already knows is taken as it is, without reading the file.
    EXPECT_EQ (AssetReference::fromFile (inside, AssetKind::sample, locator, {}, "known").sha256, "known");

    // Same name and bytes as the file above, but outside the content folders, so there is no root
    // to be relative to and both relative paths stay empty.
    const auto outside = writeBytes (folders.elsewhere.getChildFile ("Rhodes.wav"), "rhodes");
    const auto outsideReference = AssetReference::fromFile (outside, AssetKind::impulseResponse, locator);
    EXPECT_TRUE (outsideReference.factoryRelativePath.isEmpty());
    EXPECT_TRUE (outsideReference.userRelativePath.isEmpty());
    EXPECT_EQ (outsideReference.kind, AssetKind::impulseResponse);

    // For a file that does not exist only the kind and the given id are kept. Even its path and
    // name are dropped, so the result equals a default reference with those two set.
    const auto missing = AssetReference::fromFile (folders.elsewhere.getChildFile ("gone.wav"),
                                                   AssetKind::impulseResponse, locator, "an.id");
    AssetReference expected;
    expected.kind = AssetKind::impulseResponse;
    expected.contentId = "an.id";
    EXPECT_EQ (missing, expected);
}
