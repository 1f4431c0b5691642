/*
 * Turns a stored reference to a sample or impulse response back into a file on this machine, and
 * makes the root-relative paths that a reference can hold. The search in resolve goes from the
 * most specific hint to the least: absolute path, relative paths under the current root, bare file
 * name, then for samples the rename table and a hash search, and last the older install folders.
 * The first candidate accepted ends it, so the order decides which of several copies wins. Folders
 * come from ContentPaths, file tests and path cleaning from FileChecks, and an empty juce::File
 * stands for "not found" at every stage.
 */
#include "core/ContentLocator.h"

#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/NameBytes.h"

namespace Kelmora
{

namespace
{
    // Where development builds would find content; empty in this build.
    constexpr const char* builtInDevelopmentContentPath = "";

    /** A file directly inside folder with the given name. A name that is not a
        plain file name (empty, ".", "..", holding a path separator, and the
        rest FileChecks::childInFolder refuses) names nothing, so a stored name
        can never leave the folder. */
    juce::File childByFileName (const juce::File& folder, const juce::String& name)
    {
        const auto child = FileChecks::childInFolder (folder, name);
        return child.ok() ? child.file : juce::File();
    }

    /** A path the plug-in cannot use is never a candidate: it could not be
        stored as the file it is (NameBytes::whyUnusable). */
    bool isUsable (const juce::File& candidate)
    {
        return NameBytes::whyUnusable (candidate.getFullPathName()).isEmpty();
    }

    /** Exists as a regular file and, when the reference knows its size, has it. */
    bool passesExistenceTest (const juce::File& candidate, const AssetReference& reference)
    {
        // Compares the size but not the hash, because a full stored path is already a strong hint
        // and hashing would mean reading the whole file.
        return isUsable (candidate) && ContentLocator::fileMatchesReference (candidate, reference, false);
    }

    // The file under root that the reference's factory, then user, relative
    // path names and that passes the existence test; the empty file otherwise.
    juce::File underRelativePath (const juce::File& root, const AssetReference& reference)
    {
        for (const auto* relative : { &reference.factoryRelativePath, &reference.userRelativePath })
        {
            if (relative->isEmpty())
                continue;

            // A path such as ".." loses all its parts and comes back as root itself; that is a
            // folder, so the regular-file test rejects it and the loop moves on to the other path.
            const auto candidate = FileChecks::childFromPortablePath (root, *relative);

            if (passesExistenceTest (candidate, reference))
                return candidate;
        }

        return {};
    }

    // The stricter test, for candidates found by name or by search: two unrelated files can share
    // a name, so the hash must agree as well whenever the reference has one.
    bool passesFullMatch (const juce::File& candidate, const AssetReference& reference)
    {
        return isUsable (candidate) && ContentLocator::fileMatchesReference (candidate, reference, true);
    }

    // Several old names may lead to one current name, as both "EvolvingHarmonicTexture.wav" and
    // "Evolving harmonic texture - Mono.wav" do. A lookup takes one step only, so after another
    // rename every row with the old target needs the new one. The count 17 is repeated in the
    // declaration and definition of renamedFactorySamples; a count larger than the number of rows
    // would compile and leave entries with null names.
    constexpr std::array<ContentLocator::RenamedSample, 17> renamedSamples {{
        { "EvolvingHarmonicTexture.wav",                   "Evolving harmonic texture.wav" },
        { "MetallicResonance.wav",                         "Metallic resonant recording.wav" },
        { "NoisyFieldRecording.wav",                       "Noisy field recording.wav" },
        { "PercussiveSequence.wav",                        "Percussive sequence.wav" },
        { "Seamless.wav",                                  "Seamless stereo loop.wav" },
        { "SustainedTonalDronal.wav",                      "Sustained tonal drone.wav" },
        { "StressTest.wav",                                "Very long stress-test file.wav" },
        { "VoicesDeLaChoir.wav",                           "Voice or choir-like material.wav" },
        { "Evolving harmonic texture - Mono.wav",          "Evolving harmonic texture.wav" },
        { "Evolving harmonic texture - Stereo.wav",        "Evolving harmonic texture.wav" },
        { "Metallic resonant recording - Looped.wav",      "Metallic resonant recording.wav" },
        { "Noisy field recording - Not Looped.wav",        "Noisy field recording.wav" },
        { "Percussive sequence - 48 KHz & 24bit.wav",      "Percussive sequence.wav" },
        { "Seamless stereo loop - Looped.wav",             "Seamless stereo loop.wav" },
        { "Sustained tonal drone - 48 kHz.wav",            "Sustained tonal drone.wav" },
        { "Very long stress-test file - Looped.wav",       "Very long stress-test file.wav" },
        { "Voice or choir-like material - Not Looped.wav", "Voice or choir-like material.wav" },
    }};
}

ContentLocator::ContentLocator()
{
    const juce::String builtIn (builtInDevelopmentContentPath);

    // The text is tested for being absolute before a juce::File is made from it, since juce::File
    // expects a full path.
    if (builtIn.isNotEmpty() && juce::File::isAbsolutePath (builtIn) && juce::File (builtIn).isDirectory())
        developmentContentDirectory = juce::File (builtIn);
}

juce::File ContentLocator::getUserRoot() const                          { return ContentPaths::root(); }
juce::File ContentLocator::getFactoryRoot() const                       { return ContentPaths::root(); }
juce::File ContentLocator::getFactorySamplesDirectory() const           { return ContentPaths::factorySamples(); }
juce::File ContentLocator::getFactoryImpulseResponsesDirectory() const  { return ContentPaths::impulseResponses(); }
juce::File ContentLocator::getUserImpulseResponsesDirectory() const     { return ContentPaths::impulseResponses(); }
juce::File ContentLocator::getUserSamplesDirectory() const              { return ContentPaths::userSamples(); }
juce::File ContentLocator::getFactoryPresetsDirectory() const           { return ContentPaths::factoryPresets(); }
juce::File ContentLocator::getUserPresetsDirectory() const              { return ContentPaths::userPresets(); }
juce::File ContentLocator::getDevelopmentContentDirectory() const       { return developmentContentDirectory; }
bool ContentLocator::hasDevelopmentContentDirectory() const             { return developmentContentDirectory.isDirectory(); }

void ContentLocator::ensureUserDirectoriesExist() const
{
    ContentPaths::ensureFolders();
}

juce::String ContentLocator::makeFactoryRelativePath (const juce::File& file) const
{
    const auto root = ContentPaths::root();

    // The root itself is not its own child, so it gives empty text too. A file at root/Factory
    // Samples/Seamless stereo loop.wav gives "Factory Samples/Seamless stereo loop.wav", with "/"
    // on every platform after normalising.
    if (! file.isAChildOf (root))
        return {};

    return normaliseRelativePath (file.getRelativePathFrom (root));
}

juce::String ContentLocator::makeUserRelativePath (const juce::File& file) const
{
    // Factory and user content share one root, so both kinds of relative path are the same text
    // for a given file.
    return makeFactoryRelativePath (file);
}

juce::String ContentLocator::normaliseRelativePath (const juce::String& text)
{
    return FileChecks::normaliseRelativePath (text);
}

juce::File ContentLocator::childFromPortablePath (const juce::File& base, const juce::String& path)
{
    return FileChecks::childFromPortablePath (base, path);
}

bool ContentLocator::fileMatchesReference (const juce::File& file, const AssetReference& reference, bool checkHash)
{
    if (! FileChecks::isRegularFile (file))
        return false;

    // A stored size of zero or less means the size is unknown and rules nothing out.
    if (reference.fileSize > 0 && file.getSize() != reference.fileSize)
        return false;

    if (! checkHash)
        return true;

    // Without a stored hash the file passes on what was checked before, so a reference with
    // neither size nor hash accepts any regular file, even when checkHash is true.
    if (reference.sha256.isEmpty())
        return true;

    const auto hash = FileChecks::sha256Hex (file);
    // An empty result means no hash could be made, and counts as a mismatch. Letter case is
    // ignored because hex digits may be stored either way.
    return hash.isNotEmpty() && hash.equalsIgnoreCase (reference.sha256);
}

juce::File ContentLocator::resolve (const AssetReference& reference) const
{
    // Its stored names are only the shown forms of others: any file found
    // by them would be another file.
    if (reference.namesNoFile())
        return {};

    const auto root = ContentPaths::root();
    const bool isSample = reference.kind == AssetKind::sample;

    // Tested for being absolute first, because a path stored on another operating system may not
    // be absolute on this one; the search then goes on with the relative paths.
    if (reference.absolutePath.isNotEmpty() && juce::File::isAbsolutePath (reference.absolutePath))
    {
        const juce::File candidate (reference.absolutePath);

        if (passesExistenceTest (candidate, reference))
            return candidate;
    }

    // This is what finds content after the root has moved: the part below the root stays the same
    // while the root is worked out anew.
    if (const auto candidate = underRelativePath (root, reference); candidate != juce::File())
        return candidate;

    if (reference.fileName.isNotEmpty())
    {
        const auto folders = isSample
            ? juce::Array<juce::File> { ContentPaths::factorySamples(), ContentPaths::userSamples() }
            : juce::Array<juce::File> { ContentPaths::impulseResponses() };

        for (const auto& folder : folders)
        {
            // For samples the factory folder comes first, so it wins when both folders hold a
            // matching file. Only files directly in the folder are considered here, not those in
            // its subfolders.
            const auto candidate = childByFileName (folder, reference.fileName);

            if (passesFullMatch (candidate, reference))
                return candidate;
        }
    }

    if (isSample && reference.fileName.isNotEmpty())
    {
        for (const auto& renamed : renamedFactorySamples())
        {
            if (reference.fileName.equalsIgnoreCase (renamed.oldName))
            {
                const auto candidate = ContentPaths::factorySamples().getChildFile (renamed.currentName);

                // The table's answer is accepted without comparing size or hash. "Seamless.wav",
                // for example, gives "Seamless stereo loop.wav" as soon as that is a regular file
                // in the factory folder, whatever size the reference recorded.
                if (FileChecks::isRegularFile (candidate))
                    return candidate;

                break;
            }
        }

        // Finds a factory sample whose name tells nothing, by content alone. Both values are
        // required: without a hash, passesFullMatch would accept any file of the right size, and
        // without a size every file in the tree would have to be hashed.
        if (reference.fileSize > 0 && reference.sha256.isNotEmpty())
        {
            juce::File found;

            FileChecks::forEachRegularFile (ContentPaths::factorySamples(), "*", true, [&] (const juce::File& candidate)
            {
                // Files of another size are never hashed.
                if (candidate.getSize() == reference.fileSize && passesFullMatch (candidate, reference))
                    found = candidate;

                // Returning false ends the walk, so the first match is kept and no further files
                // are hashed.
                return found == juce::File();
            });

            if (found != juce::File())
                return found;
        }
    }

    // Older installs come last so that a copy in the current folders is preferred. Each root is
    // tried by relative path and then by name before the next root, so a name match in the first
    // root beats a relative-path match in the second.
    for (const auto& legacyRoot : ContentPaths::legacyRoots())
    {
        if (const auto candidate = underRelativePath (legacyRoot, reference); candidate != juce::File())
            return candidate;

        if (reference.fileName.isNotEmpty())
        {
            const auto folder = legacyRoot.getChildFile (isSample ? "Samples" : "Impulse Responses");
            const auto candidate = childByFileName (folder, reference.fileName);

            if (passesFullMatch (candidate, reference))
                return candidate;
        }
    }

    return {};
}

// Works like a shorter resolve, but with no size or hash to compare: the first regular file found
// is the answer. The relative path comes before the name because it also reaches subfolders. Any
// kind other than impulseResponse is looked up among the factory samples, and the user's sample
// folder is not searched by name.
juce::File ContentLocator::resolveFactoryFile (const juce::String& relativePath,
                                               const juce::String& fileName,
                                               AssetKind kind) const
{
    const auto root = ContentPaths::root();

    if (relativePath.isNotEmpty())
    {
        const auto candidate = childFromPortablePath (root, relativePath);

        if (FileChecks::isRegularFile (candidate))
            return candidate;
    }

    {
        const auto folder = kind == AssetKind::impulseResponse ? ContentPaths::impulseResponses()
                                                               : ContentPaths::factorySamples();
        const auto candidate = childByFileName (folder, fileName);

        if (FileChecks::isRegularFile (candidate))
            return candidate;
    }

    // The older roots are searched by relative path only; a file name on its own is not looked up
    // there.
    if (relativePath.isNotEmpty())
    {
        for (const auto& legacyRoot : ContentPaths::legacyRoots())
        {
            const auto candidate = childFromPortablePath (legacyRoot, relativePath);

            if (FileChecks::isRegularFile (candidate))
                return candidate;
        }
    }

    return {};
}

const std::array<ContentLocator::RenamedSample, 17>& ContentLocator::renamedFactorySamples()
{
    return renamedSamples;
}

} // namespace Kelmora
