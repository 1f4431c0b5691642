/*
 * Checks how a stored AssetReference is turned back into a file on disk, and that the search stays
 * inside the content folders and refuses whatever is not a regular file. Tests that need a content
 * tree hold a ScopedContentFolders, fill it with tiny files, links or pipes, and then ask a
 * ContentLocator. The resolve cases are rows of one parameterised test: a row's lambda prepares
 * the disk and returns a reference with the file it should lead to, and one shared body compares
 * the two. The remaining tests cover walks through link cycles, joining of portable paths, size
 * and hash matching, the folder layout and the FileChecks functions.
 */
#include <gtest/gtest.h>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "support/ContentTestFolders.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

#include <functional>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
    // Hashes with JUCE directly instead of FileChecks, so expected values do not come from the
    // code under test. It reads to the end of the stream, so give it regular files and not the
    // pipes or device links made below.
    juce::String hashOf (const juce::File& file)
    {
        return juce::SHA256 (file).toHexString();
    }

    // Hashes the UTF-8 bytes without the closing zero, so hashOfText ("x") covers exactly one byte
    // and can be compared with the hash of a file holding that text.
    juce::String hashOfText (const juce::String& text)
    {
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    // The parent folder is made first because mkfifo does not create missing folders. Mode 0600
    // lets the owner read and write, so a search is not kept out by permissions and has to
    // recognise the pipe by its type.
    juce::File makeFifo (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return file;
    }

    // The link comes first and its target second, the reverse of symlink itself. The target is
    // stored as given: a relative one is resolved from the folder that holds the link, and it need
    // not exist yet.
    juce::File makeLink (const juce::File& link, const juce::String& target)
    {
        link.getParentDirectory().createDirectory();
        ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8());
        return link;
    }

    /** A reference that names the file only by its name, size and hash. */
    AssetReference byNameSizeAndHash (const juce::File& file, AssetKind kind = AssetKind::sample)
    {
        AssetReference reference;
        reference.kind = kind;
        // Name, size and hash are read here, so the file must already hold its final bytes. Both
        // relative paths and the absolute path stay empty, which leaves resolve with the lookup by
        // name and the scan. Deleting the file afterwards does not change the reference.
        reference.fileName = file.getFileName();
        reference.fileSize = file.getSize();
        reference.sha256 = hashOf (file);
        return reference;
    }

    // These are functions and not constants because the root lies under the documents folder of
    // the ScopedContentFolders in force. A constant would be computed at program start, before any
    // test had set its folders up.
    juce::File root()             { return ContentPaths::root(); }
    juce::File factorySamples()   { return root().getChildFile ("Factory Samples"); }
    juce::File userSamples()      { return root().getChildFile ("Samples"); }
    juce::File impulseFolder()    { return root().getChildFile ("Impulse Responses"); }
}

//==============================================================================
// resolve: one row per way a stored reference finds (or must not find) its file.

struct ResolveSetup
{
    AssetReference reference;
    juce::File expected; // the empty file: nothing may be found
};

// One row of the table. The setup is a function, since rows are built when the tests are
// registered, long before the fixture's folders exist. The name becomes part of the test's name,
// so it has to be unique and made of letters and digits.
struct ResolveCase
{
    const char* name;
    std::function<ResolveSetup (const ScopedContentFolders&, const ContentLocator&)> setup;
};

class ContentLocatorResolve : public ::testing::TestWithParam<ResolveCase>
{
protected:
    // Declared before the locator so that the folders are in place when the locator is constructed
    // and are still there when it is destroyed.
    ScopedContentFolders folders;
    ContentLocator locator;
};

TEST_P (ContentLocatorResolve, FindsTheFileItShould)
{
    const auto setup = GetParam().setup (folders, locator);
    const auto found = locator.resolve (setup.reference);
    // Paths are compared as text. An empty juce::File has an empty path, so rows that expect
    // nothing go through the same check, and a failure prints both paths.
    EXPECT_EQ (found.getFullPathName(), setup.expected.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (Content, ContentLocatorResolve, ::testing::Values (
    ResolveCase { "AbsolutePath", [] (auto& f, auto& locator)
    {
        // This file lies outside the content root, so fromFile can give it no relative path, and
        // no copy exists in the sample folders. The absolute path is the one way left to find it.
        const auto file = writeBytes (f.elsewhere.getChildFile ("take.wav"), "take one");
        const auto reference = AssetReference::fromFile (file, AssetKind::sample, locator);
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "AbsolutePathOfAnotherSizeIsPassedOver", [] (auto& f, auto& locator)
    {
        const auto file = writeBytes (f.elsewhere.getChildFile ("take.wav"), "take one");
        const auto reference = AssetReference::fromFile (file, AssetKind::sample, locator);
        // The reference recorded the 8 bytes of "take one" before this rewrite, so the file at the
        // absolute path now fails the size check. The search must go on to the copy in Samples,
        // which has the same name, size and hash.
        writeBytes (file, "a longer take");
        const auto copy = writeBytes (userSamples().getChildFile ("take.wav"), "take one");
        return ResolveSetup { reference, copy };
    }},
    ResolveCase { "MovedContentRootByFactoryRelativePath", [] (auto&, auto& locator)
    {
        const auto file = writeBytes (userSamples().getChildFile ("Drums/kick.wav"), "kick");
        auto reference = AssetReference::fromFile (file, AssetKind::sample, locator);
        // Stands for a project opened on another machine. With this path dead and the user path
        // cleared below, the factory path "Samples/Drums/kick.wav" has to lead to the file. It
        // exists for a user sample too, because both kinds of path start from the same root.
        reference.absolutePath = "/Users/someone-else/Documents/Pallowen Audio/Kelmora/Samples/Drums/kick.wav";
        reference.userRelativePath = {};
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "MovedContentRootByUserRelativePathWithBackslashes", [] (auto&, auto&)
    {
        const auto file = writeBytes (userSamples().getChildFile ("Drums/snare.wav"), "snare");
        AssetReference reference;
        reference.absolutePath = "C:\\Users\\someone\\Documents\\snare.wav";
        // The backslashes have to become slashes before the path is joined to the root; otherwise
        // the whole text would be one odd file name on this platform. The hash is left empty, so
        // the size is what confirms the file.
        reference.userRelativePath = "Samples\\Drums\\snare.wav";
        reference.fileSize = file.getSize();
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "LeadingSlashAndDotDotPartsAreDropped", [] (auto&, auto&)
    {
        const auto file = writeBytes (userSamples().getChildFile ("lead.wav"), "lead");
        AssetReference reference;
        // Dropping the leading slash, both ".." parts and the "." leaves "Samples/lead.wav", which
        // is then looked up under the root. No size or hash is set, so a regular file at that
        // place is enough.
        reference.factoryRelativePath = "/../../Samples/./lead.wav";
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "NoPartOfAReferenceReachesOutsideTheRoot", [] (auto& f, auto&)
    {
        // Files a climbing path would reach from the root, from its folders and
        // from the legacy roots; none of them may be found.
        const auto outside = writeBytes (f.documents.getChildFile ("outside.wav"), "secret");
        writeBytes (f.documents.getChildFile ("Pallowen Audio/outside.wav"), "secret");
        writeBytes (f.disk.getChildFile ("outside.wav"), "secret");
        AssetReference reference;
        // The root is documents/Pallowen Audio/Kelmora, so two steps up would reach
        // documents/outside.wav. From a folder such as Samples the same two steps would reach
        // Pallowen Audio/outside.wav. With the ".." parts dropped, the path names outside.wav in
        // the root itself, where nothing was written.
        reference.factoryRelativePath = "../../outside.wav";
        reference.userRelativePath = "..\\..\\outside.wav";
        reference.fileName = "../../outside.wav";
        // Size and hash are those of the planted files, which all hold the same bytes. If a
        // climbing path were followed, the content checks would accept the file, so the result
        // depends on the path handling alone.
        reference.fileSize = outside.getSize();
        reference.sha256 = hashOf (outside);
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "NameSizeAndHashInFactorySamples", [] (auto&, auto&)
    {
        const auto file = writeBytes (factorySamples().getChildFile ("pad.wav"), "pad");
        return ResolveSetup { byNameSizeAndHash (file), file };
    }},
    ResolveCase { "NameSizeAndHashInUserSamples", [] (auto&, auto&)
    {
        const auto file = writeBytes (userSamples().getChildFile ("pad.wav"), "pad");
        return ResolveSetup { byNameSizeAndHash (file), file };
    }},
    ResolveCase { "NameWithAnotherHashIsPassedOver", [] (auto&, auto&)
    {
        const auto file = writeBytes (userSamples().getChildFile ("pad.wav"), "pad");
        auto reference = byNameSizeAndHash (file);
        // "pat" is 3 bytes long, just like "pad", so the size check passes and the hash alone has
        // to turn the file down.
        reference.sha256 = hashOfText ("pat");
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "ImpulseResponseByName", [] (auto&, auto&)
    {
        const auto file = writeBytes (impulseFolder().getChildFile ("hall.flac"), "hall");
        // The kind selects the folders that are searched by name; for an impulse response that
        // includes Impulse Responses.
        return ResolveSetup { byNameSizeAndHash (file, AssetKind::impulseResponse), file };
    }},
    ResolveCase { "SampleIsNotLookedForAmongImpulseResponses", [] (auto&, auto&)
    {
        const auto file = writeBytes (impulseFolder().getChildFile ("hall.flac"), "hall");
        // Name, size and hash all fit. The row differs from the one above in the kind alone, so a
        // search that ignored the kind would return the file.
        return ResolveSetup { byNameSizeAndHash (file, AssetKind::sample), {} };
    }},
    ResolveCase { "RenamedFactorySampleInAnyLetterCaseWhateverItsHash", [] (auto&, auto&)
    {
        const auto file = writeBytes (factorySamples().getChildFile ("Very long stress-test file.wav"), "stress");
        AssetReference reference;
        // An old name is matched without regard to letter case and leads to the file's present
        // name. The size of 99 against the 6 bytes of "stress" and the foreign hash show that a
        // renamed factory sample is accepted without a content check.
        reference.fileName = "sTrEsStEsT.WAV";
        reference.fileSize = 99;
        reference.sha256 = hashOfText ("something else");
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "ScanBySizeThenHashFindsARenamedOrMovedSample", [] (auto&, auto&)
    {
        const auto original = writeBytes (factorySamples().getChildFile ("Original take.wav"), "scan me");
        auto reference = byNameSizeAndHash (original);
        // The reference must be complete before the original goes. After that no file has the old
        // name, so the lookup by name fails and the scan has to find the bytes in a subfolder
        // under a new name.
        original.deleteFile();
        writeBytes (factorySamples().getChildFile ("decoy.wav"), "scan mE"); // same size, other bytes
        const auto moved = writeBytes (factorySamples().getChildFile ("Moved/Renamed take.wav"), "scan me");
        return ResolveSetup { reference, moved };
    }},
    ResolveCase { "ScanNeedsBothSizeAndHash", [] (auto&, auto&)
    {
        const auto moved = writeBytes (factorySamples().getChildFile ("Moved/Renamed take.wav"), "scan me");
        auto reference = byNameSizeAndHash (moved);
        reference.fileName = "Original take.wav";
        // The size still fits the moved file, but the scan must not accept a file on its size
        // alone, as many unrelated samples could share it. The changed name keeps the plain lookup
        // by name from answering first.
        reference.sha256 = {};
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "ImpulseResponseNeverUsesTheRenameTableOrTheScan", [] (auto&, auto&)
    {
        writeBytes (factorySamples().getChildFile ("Very long stress-test file.wav"), "stress");
        // Both baits are set: the old name "StressTest.wav" has an entry in the rename table whose
        // new file exists, and a scan of Factory Samples would meet the right size and hash. The
        // kind must rule out both routes.
        const auto moved = writeBytes (factorySamples().getChildFile ("Moved/StressTest.wav"), "stress");
        auto reference = byNameSizeAndHash (moved, AssetKind::impulseResponse);
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "ContentIdAloneFindsNothing", [] (auto&, auto&)
    {
        writeBytes (impulseFolder().getChildFile ("KM_IR_LushSpring.flac"), "spring");
        AssetReference reference;
        reference.kind = AssetKind::impulseResponse;
        // The id belongs to a registered factory entry and its file is installed, yet resolve goes
        // by paths and names. Turning an id into a path is the work of
        // FactoryContentRegistry::makeReference.
        reference.contentId = "kelmora.factory.ir.lush_spring";
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "EmptyReferenceFindsNothing", [] (auto&, auto&)
    {
        return ResolveSetup { AssetReference{}, {} };
    }},
    ResolveCase { "RootComesBeforeLegacyRoots", [] (auto& f, auto&)
    {
        const auto file = writeBytes (factorySamples().getChildFile ("both.wav"), "both");
        writeBytes (f.commonData.getChildFile ("Kelmora/Factory Content/Factory Samples/both.wav"), "both");
        AssetReference reference;
        // Both copies hold the same bytes and the reference has no size or hash, so either would
        // be accepted. The order in which the roots are tried is what decides.
        reference.factoryRelativePath = "Factory Samples/both.wav";
        return ResolveSetup { reference, file };
    }},
    ResolveCase { "LegacyRootsInOrderByRelativePath", [] (auto& f, auto&)
    {
        // The same relative path exists in all three legacy roots with equal bytes, and not in the
        // current root. The expected file is therefore the one in the first entry of
        // ContentPaths::legacyRoots().
        const auto first = writeBytes (f.commonData.getChildFile ("Kelmora/Factory Content/Factory Samples/old.wav"), "old");
        writeBytes (f.commonData.getChildFile ("Kelmora Trovel/Factory Content/Factory Samples/old.wav"), "old");
        writeBytes (f.documents.getChildFile ("Kelmora/Factory Samples/old.wav"), "old");
        AssetReference reference;
        reference.factoryRelativePath = "Factory Samples/old.wav";
        reference.fileSize = first.getSize();
        return ResolveSetup { reference, first };
    }},
    ResolveCase { "SecondLegacyRootSamplesByName", [] (auto& f, auto&)
    {
        // The first legacy root has no such file, so the search must not stop there. It also has
        // to look in the Samples folder of a legacy root, not just in Factory Samples.
        const auto file = writeBytes (f.commonData.getChildFile ("Kelmora Trovel/Factory Content/Samples/older.wav"), "older");
        return ResolveSetup { byNameSizeAndHash (file), file };
    }},
    ResolveCase { "LegacyDocumentsImpulseResponseByName", [] (auto& f, auto&)
    {
        const auto file = writeBytes (f.documents.getChildFile ("Kelmora/Impulse Responses/room.wav"), "room");
        return ResolveSetup { byNameSizeAndHash (file, AssetKind::impulseResponse), file };
    }},
    // Paths from host state and presets may name a pipe: opening it to test
    // or hash it would block the message thread for good.
    ResolveCase { "PipesAreNeverOpened", [] (auto& f, auto&)
    {
        // A pipe waits at every stage of the search: the absolute path, the relative path, the
        // name lookup in Samples and Factory Samples, the scan, and a legacy root. A mistake here
        // shows as a test that hangs, not as a failed comparison.
        AssetReference reference;
        reference.absolutePath = makeFifo (f.elsewhere.getChildFile ("pipe.wav")).getFullPathName();
        makeFifo (userSamples().getChildFile ("pipe.wav"));
        makeFifo (factorySamples().getChildFile ("pipe.wav"));
        makeFifo (f.documents.getChildFile ("Kelmora/Samples/pipe.wav"));
        reference.factoryRelativePath = "Samples/pipe.wav";
        reference.fileName = "pipe.wav";
        // The size stays 0, which counts as unknown, so it cannot exclude the pipes early. The
        // non-empty hash asks for a content check, and that is the step that would open them.
        reference.sha256 = hashOfText ("x");
        return ResolveSetup { reference, {} };
    }},
    // ... or a device: hashing /dev/zero would never end.
    ResolveCase { "DevicesAreNeverRead", [] (auto& f, auto&)
    {
        AssetReference reference;
        reference.absolutePath = "/dev/zero";
        // Creating a device node needs special rights, but linking to one does not. The file type
        // therefore has to be judged by what the link leads to.
        makeLink (userSamples().getChildFile ("zero.wav"), "/dev/zero");
        makeLink (factorySamples().getChildFile ("zero.wav"), "/dev/zero");
        makeLink (f.documents.getChildFile ("Kelmora/Samples/zero.wav"), "/dev/zero");
        reference.userRelativePath = "Samples/zero.wav";
        reference.fileName = "zero.wav";
        reference.sha256 = hashOfText ("x");
        return ResolveSetup { reference, {} };
    }},
    ResolveCase { "FolderNamedLikeTheSampleIsNotAFile", [] (auto&, auto&)
    {
        // The folder exists under exactly the wanted path and name, and there is no size or hash
        // to reject it. A check for mere existence would return it.
        userSamples().getChildFile ("folder.wav").createDirectory();
        AssetReference reference;
        reference.factoryRelativePath = "Samples/folder.wav";
        reference.fileName = "folder.wav";
        return ResolveSetup { reference, {} };
    }}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (ContentLocator, ScanOfFactorySamplesEndsDespiteSymbolicLinkCycles)
{
    ScopedContentFolders folders;
    ContentLocator locator;

    const auto wanted = writeBytes (factorySamples().getChildFile ("Deep/Deeper/found.wav"), "needle");
    auto reference = byNameSizeAndHash (wanted);
    // With a name that no file has, the direct lookups miss and resolve has to walk Factory
    // Samples by size and hash.
    reference.fileName = "lost.wav";

    // Links back to the folder itself, to its parent and across two folders,
    // by relative and by absolute targets.
    makeLink (factorySamples().getChildFile ("Again"), ".");
    makeLink (factorySamples().getChildFile ("Deep/Up"), "..");
    makeLink (factorySamples().getChildFile ("Deep/Deeper/Top"), factorySamples().getFullPathName());
    // Right does not exist yet, so this link points at nothing until the next line creates that
    // folder. The two links then form a loop, Left to Right to Left, in which neither link points
    // to a folder above itself.
    makeLink (factorySamples().getChildFile ("Left/ToRight"), "../Right");
    makeLink (factorySamples().getChildFile ("Right/ToLeft"), factorySamples().getChildFile ("Left").getFullPathName());
    writeBytes (factorySamples().getChildFile ("Right/other.wav"), "hay");

    // juce::File compares paths, so this also asks for the direct path Deep/Deeper/found.wav and
    // not a longer one through a link such as Again.
    EXPECT_EQ (locator.resolve (reference), wanted);

    // A walk that finds nothing must still come to its end.
    reference.sha256 = hashOfText ("needle that is nowhere");
    // The size still fits, so found.wav stays a candidate and is turned down by its hash. With no
    // match to end the walk early, each folder has to be visited and the loops left behind.
    reference.fileSize = wanted.getSize();
    EXPECT_EQ (locator.resolve (reference), juce::File());
}

TEST (ContentLocator, ScanEndsWhenTheFactoryFolderIsItselfALinkAndACycleNamesItsTarget)
{
    // Users move "Factory Samples" to another disk and leave a link behind; a
    // cycle inside then names the real folder, not the link. Two such links
    // would multiply a walk that follows them at every level.
    ScopedContentFolders folders;
    ContentLocator locator;
    // Creates the tree now, including a real Factory Samples folder, so that the link made below
    // replaces a folder that is already there.
    ContentPaths::ensureFolders();

    const auto external = folders.disk.getChildFile ("External/Kelmora Samples");
    const auto wanted = writeBytes (external.getChildFile ("Sub/found.wav"), "needle");
    // With two links back to the top, each round doubles the paths: 10 rounds already give 1024
    // ways to the same file. Remembering the real folders already visited keeps the walk short,
    // whereas a depth limit alone would not.
    makeLink (external.getChildFile ("Sub/Back"), external.getFullPathName());
    makeLink (external.getChildFile ("Sub/Back Again"), external.getFullPathName());
    makeLink (external.getChildFile ("Self"), ".");
    // symlink fails when the name is taken, so the real folder has to go before the link can take
    // its place.
    factorySamples().deleteRecursively();
    makeLink (factorySamples(), external.getFullPathName());

    auto reference = byNameSizeAndHash (wanted);
    reference.fileName = "lost.wav";
    // The search that must fail comes first, as it cannot end early on a match and has to finish
    // the whole walk.
    reference.sha256 = hashOfText ("needle that is nowhere");
    EXPECT_EQ (locator.resolve (reference), juce::File());

    reference.sha256 = hashOf (wanted);
    // The file may be reported through the Factory Samples link or by its real location on the
    // other disk, so just the end of the path is fixed.
    EXPECT_TRUE (locator.resolve (reference).getFullPathName().endsWith ("found.wav"));
}

//==============================================================================
TEST (ContentLocator, ChildFromPortablePathStaysUnderItsBase)
{
    // This folder need not exist: joining works on the text of the path and does not ask the disk.
    const juce::File base ("/base/folder");

    // Dot parts are dropped, not applied: in "a/../../../b.wav" the "a" stays, giving a/b.wav and
    // not b.wav. A leading "~", which JUCE would take for the home folder, becomes an ordinary
    // folder name below the base. A path with nothing left gives the base itself.
    const struct { const char* path; const char* expected; } cases[] = {
        { "a/b.wav",            "/base/folder/a/b.wav" },
        { "\\a\\b.wav",         "/base/folder/a/b.wav" },
        { "//a//./b.wav",       "/base/folder/a/b.wav" },
        { "../../b.wav",        "/base/folder/b.wav" },
        { "a/../../../b.wav",   "/base/folder/a/b.wav" },
        { "~/b.wav",            "/base/folder/~/b.wav" },
        { "..",                 "/base/folder" },
        { "",                   "/base/folder" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ContentLocator::childFromPortablePath (base, c.path).getFullPathName(), juce::String (c.expected)) << c.path;

    // In the source each pair of backslashes is one character, so the input is \\Samples\a.wav.
    // All leading separators go, not just the first.
    EXPECT_EQ (ContentLocator::normaliseRelativePath ("\\\\Samples\\a.wav"), "Samples/a.wav");
    EXPECT_EQ (ContentLocator::normaliseRelativePath ("///Samples/a.wav"), "Samples/a.wav");
}

TEST (ContentLocator, RelativePathsAreMadeOnlyInsideTheRoot)
{
    ScopedContentFolders folders;
    ContentLocator locator;

    // User and factory content share one root, so both functions give the same text, with forward
    // slashes and without a leading one.
    EXPECT_EQ (locator.makeFactoryRelativePath (userSamples().getChildFile ("Drums/kick.wav")), "Samples/Drums/kick.wav");
    EXPECT_EQ (locator.makeUserRelativePath (userSamples().getChildFile ("Drums/kick.wav")), "Samples/Drums/kick.wav");
    EXPECT_EQ (locator.makeFactoryRelativePath (folders.elsewhere.getChildFile ("kick.wav")), "");
    // The root itself has no path below the root, so the answer is empty and not ".".
    EXPECT_EQ (locator.makeFactoryRelativePath (root()), "");
    // "Kelmora Old" begins with the same letters as the root folder's name. A plain comparison of
    // the path's beginning would wrongly count it as inside.
    EXPECT_EQ (locator.makeFactoryRelativePath (root().getSiblingFile ("Kelmora Old/kick.wav")), "");
}

TEST (ContentLocator, FileMatchesReferenceBySizeThenHash)
{
    TemporaryFolder folder;
    const auto file = writeBytes (folder.getChildFile ("a.wav"), "abc");
    const auto hash = hashOf (file);

    // Builds a reference from size and hash alone. In the calls below, the last argument of
    // fileMatchesReference says whether the hash is to be checked.
    const auto reference = [] (juce::int64 size, juce::String sha)
    {
        AssetReference r;
        r.fileName = "a.wav";
        r.fileSize = size;
        r.sha256 = sha;
        return r;
    };

    EXPECT_TRUE  (ContentLocator::fileMatchesReference (file, reference (3, hash), true));
    // A size of 0 means unknown and skips the size check, and hex digits match in either letter
    // case.
    EXPECT_TRUE  (ContentLocator::fileMatchesReference (file, reference (0, hash.toUpperCase()), true));
    // An empty hash means unknown, so the 3 bytes of "abc" are enough even though a hash check is
    // asked for.
    EXPECT_TRUE  (ContentLocator::fileMatchesReference (file, reference (3, {}), true));
    EXPECT_TRUE  (ContentLocator::fileMatchesReference (file, reference (3, hashOfText ("x")), false));
    EXPECT_FALSE (ContentLocator::fileMatchesReference (file, reference (3, hashOfText ("x")), true));
    // The hash is right but 4 is not 3, so a known size has to fit as well.
    EXPECT_FALSE (ContentLocator::fileMatchesReference (file, reference (4, hash), true));
    // This reference makes no demands at all, yet a missing file, and a folder on the next line,
    // still do not match.
    EXPECT_FALSE (ContentLocator::fileMatchesReference (folder.getChildFile ("gone.wav"), reference (0, {}), true));
    EXPECT_FALSE (ContentLocator::fileMatchesReference (folder.getFolder(), reference (0, {}), true));
}

TEST (ContentLocator, FoldersDeriveFromTheRoot)
{
    ScopedContentFolders folders;
    ContentLocator locator;
    const auto expectedRoot = folders.documents.getChildFile ("Pallowen Audio/Kelmora");

    EXPECT_EQ (locator.getUserRoot(), expectedRoot);
    EXPECT_EQ (locator.getFactoryRoot(), expectedRoot);
    EXPECT_EQ (locator.getFactorySamplesDirectory(), expectedRoot.getChildFile ("Factory Samples"));
    EXPECT_EQ (locator.getFactoryImpulseResponsesDirectory(), expectedRoot.getChildFile ("Impulse Responses"));
    EXPECT_EQ (locator.getUserImpulseResponsesDirectory(), expectedRoot.getChildFile ("Impulse Responses"));
    EXPECT_EQ (locator.getUserSamplesDirectory(), expectedRoot.getChildFile ("Samples"));
    EXPECT_EQ (locator.getFactoryPresetsDirectory(), expectedRoot.getChildFile ("Presets/Frenn/Factory"));
    EXPECT_EQ (locator.getUserPresetsDirectory(), expectedRoot.getChildFile ("Presets/Frenn/User"));
    EXPECT_FALSE (locator.hasDevelopmentContentDirectory());

    // The order is part of the contract: resolve tries these roots one after another, so swapping
    // two entries would change which of several old copies is found.
    const auto legacy = ContentPaths::legacyRoots();
    EXPECT_EQ (legacy[0], folders.commonData.getChildFile ("Kelmora/Factory Content"));
    EXPECT_EQ (legacy[1], folders.commonData.getChildFile ("Kelmora Trovel/Factory Content"));
    EXPECT_EQ (legacy[2], folders.documents.getChildFile ("Kelmora"));
}

//==============================================================================
TEST (FileChecks, OnlyRegularFilesAreHashedAndNeverBeyondTheirSize)
{
    TemporaryFolder folder;
    const auto file = writeBytes (folder.getChildFile ("a.wav"), "some bytes");
    const auto pipe = makeFifo (folder.getChildFile ("pipe.wav"));
    const auto zero = makeLink (folder.getChildFile ("zero.wav"), "/dev/zero");

    EXPECT_EQ (FileChecks::sha256Hex (file), hashOf (file));
    EXPECT_TRUE (FileChecks::isRegularFile (file));

    for (const auto& other : { pipe, zero, juce::File ("/dev/zero"), folder.getFolder(), folder.getChildFile ("gone.wav") })
    {
        EXPECT_FALSE (FileChecks::isRegularFile (other)) << other.getFullPathName();
        // An empty string means the file was refused. It differs from the hash of no data, which
        // is a full hex string, as the check on the kernel file below shows.
        EXPECT_EQ (FileChecks::sha256Hex (other), "") << other.getFullPathName();
    }

    // A kernel file claims size 0 and yet yields text: only its claimed size is read.
    EXPECT_EQ (FileChecks::sha256Hex (juce::File ("/proc/self/status")), hashOfText (""));

    // A reference is only made from a regular file.
    ContentLocator locator;
    // The caller's id is kept, but path, hash and size stay empty, so a reference saved from a
    // pipe cannot lead back to it later.
    const auto fromPipe = AssetReference::fromFile (pipe, AssetKind::sample, locator, "some.id");
    EXPECT_EQ (fromPipe.contentId, "some.id");
    EXPECT_TRUE (fromPipe.absolutePath.isEmpty());
    EXPECT_TRUE (fromPipe.sha256.isEmpty());
    EXPECT_EQ (fromPipe.fileSize, 0);
}
