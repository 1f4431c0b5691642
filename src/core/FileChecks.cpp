#include "core/FileChecks.h"

#include "core/NameBytes.h"

#include <juce_cryptography/juce_cryptography.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace Kelmora::FileChecks
{

namespace
{
    /** Forwards reads to another stream and reports end-of-stream once the
        caller asks to stop, so that a long hash can be abandoned between reads. */
    class StoppableInputStream final : public juce::InputStream
    {
    public:
        StoppableInputStream (juce::InputStream& sourceToUse, const std::function<bool()>& stopCheck)
            : source (sourceToUse), shouldStop (stopCheck) {}

        juce::int64 getTotalLength() override          { return source.getTotalLength(); }
        bool isExhausted() override                    { return stopped || source.isExhausted(); }
        juce::int64 getPosition() override             { return source.getPosition(); }
        bool setPosition (juce::int64 pos) override    { return source.setPosition (pos); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            if (! stopped && shouldStop && bytesSinceCheck >= checkInterval)
            {
                bytesSinceCheck = 0;
                stopped = shouldStop();
            }

            if (stopped)
                return 0;

            const auto numRead = source.read (destBuffer, maxBytesToRead);
            bytesSinceCheck += juce::jmax (0, numRead);
            return numRead;
        }

        bool wasStopped() const noexcept { return stopped; }

    private:
        juce::InputStream& source;
        const std::function<bool()>& shouldStop;
        bool stopped = false;
        // The hash pulls 64 bytes at a time; asking about stopping once per
        // megabyte keeps the check off the hot path.
        static constexpr juce::int64 checkInterval = 1 << 20;
        juce::int64 bytesSinceCheck = checkInterval;
    };
}

bool isRegularFile (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    std::error_code error;
    const auto fsPath = std::filesystem::path (path.toStdString());
    return std::filesystem::is_regular_file (fsPath, error) && ! error;
}

FileBytes readRegularFile (const juce::File& file, size_t maxBytes)
{
    FileBytes result;

    if (! isRegularFile (file))
    {
        result.error = "the file does not exist";
        return result;
    }

    // Without blocking: should the path have become a pipe since the check,
    // opening it must not wait for a writer; the descriptor is checked again.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};

    if (descriptor < 0 || ::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        if (descriptor >= 0)
            ::close (descriptor);
        result.error = "the file cannot be read";
        return result;
    }

    // One byte past the cap tells a file that is too large, whatever size it
    // reports now; the buffer starts at the reported size and grows only as
    // bytes really arrive.
    const auto wanted = maxBytes + 1;
    auto& bytes = result.bytes;
    bytes.setSize (juce::jmin (wanted, (size_t) juce::jmax ((off_t) 0, info.st_size) + 1));
    size_t got = 0;

    while (got < wanted)
    {
        if (got == bytes.getSize())
            bytes.setSize (juce::jmin (wanted, bytes.getSize() * 2 + 4096));

        const auto numRead = ::read (descriptor, static_cast<char*> (bytes.getData()) + got,
                                     juce::jmin (bytes.getSize() - got, (size_t) 1 << 20));

        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead < 0)
        {
            ::close (descriptor);
            result.bytes.reset();
            result.error = "the file cannot be read";
            return result;
        }

        if (numRead == 0)
            break;

        got += (size_t) numRead;
    }

    ::close (descriptor);

    if (got > maxBytes)
    {
        result.bytes.reset();
        result.error = "the file is too large";
        return result;
    }

    bytes.setSize (got);
    return result;
}

juce::String sha256Hex (const juce::File& file, const std::function<bool()>& shouldStop)
{
    if (! isRegularFile (file))
        return {};

    const auto size = file.getSize();
    juce::FileInputStream fileInput (file);

    if (! fileInput.openedOk())
        return {};

    juce::BufferedInputStream input (fileInput, 1 << 16);
    StoppableInputStream guarded (input, shouldStop);
    const juce::SHA256 hash (guarded, size);

    if (guarded.wasStopped() || input.getPosition() != size)
        return {};

    return hash.toHexString();
}

namespace
{
    /** Walks a folder tree by reading its entries as bytes: each name is
        appended to its folder's path as it is, and judged (NameBytes::
        whyUnusable) before any String or File is made of the path. A path
        the plug-in cannot use never becomes a juce::File here: it goes, as
        bytes, to the unusable callback when there is one. */
    class TreeWalk
    {
    public:
        using FileVisitor = std::function<bool (const juce::File&)>;
        using UnusableVisitor = std::function<bool (std::string_view, const juce::String&)>;

        TreeWalk (const juce::String& pattern, bool recursiveWalk, const FileVisitor& fileVisitor,
                  const UnusableVisitor& unusableVisitor, const FileVisitor& folderVisitor)
            : wildcards (juce::StringArray::fromTokens (pattern, ";", {})),
              recursive (recursiveWalk),
              visitFile (fileVisitor),
              visitUnusable (unusableVisitor),
              visitFolder (folderVisitor)
        {
            wildcards.trim();
            wildcards.removeEmptyStrings();
        }

        /** Returns false once a visitor has asked to stop. */
        bool walk (const std::string& folderPath)
        {
            struct stat info {};

            if (::stat (folderPath.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                return true;

            if (! enteredFolders.insert ({ (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino }).second)
                return true;

            const std::unique_ptr<DIR, int (*) (DIR*)> listing (::opendir (folderPath.c_str()), ::closedir);

            if (listing == nullptr)
                return true;

            const auto prefix = folderPath.back() == '/' ? folderPath : folderPath + "/";

            while (const auto* entry = ::readdir (listing.get()))
            {
                const std::string_view name (entry->d_name);

                if (name == "." || name == "..")
                    continue;

                const auto childPath = prefix + std::string (name);
                const auto why = NameBytes::whyUnusable (std::string_view (childPath));
                struct stat child {};

                // Symbolic links are followed; a broken one names nothing.
                if (::stat (childPath.c_str(), &child) != 0)
                    continue;

                if (S_ISDIR (child.st_mode))
                {
                    // Nothing in a folder the plug-in cannot use is offered as a
                    // folder, nor what lies below it; the files below are still
                    // found, to be refused with the reason.
                    if (visitFolder != nullptr && why.isEmpty() && ! visitFolder (juce::File (NameBytes::textOf (childPath))))
                        return false;

                    if (recursive && ! walk (childPath))
                        return false;
                }
                else if (S_ISREG (child.st_mode) && visitFile != nullptr && matches (NameBytes::shown (name)))
                {
                    if (why.isNotEmpty())
                    {
                        if (visitUnusable != nullptr && ! visitUnusable (childPath, why))
                            return false;
                    }
                    else if (! visitFile (juce::File (NameBytes::textOf (childPath))))
                    {
                        return false;
                    }
                }
            }

            return true;
        }

    private:
        bool matches (const juce::String& name) const
        {
            const auto ignoreCase = ! juce::File::areFileNamesCaseSensitive();

            for (const auto& wildcard : wildcards)
                if (name.matchesWildcard (wildcard, ignoreCase))
                    return true;

            return false;
        }

        juce::StringArray wildcards;
        bool recursive;
        const FileVisitor visitFile;
        const UnusableVisitor visitUnusable;
        const FileVisitor visitFolder;
        std::set<std::pair<std::uint64_t, std::uint64_t>> enteredFolders;
    };

    std::string pathBytes (const juce::File& folder)
    {
        return std::string (NameBytes::bytesOf (folder.getFullPathName()));
    }
}

void forEachRegularFile (const juce::File& folder,
                         const juce::String& pattern,
                         bool recursive,
                         const std::function<bool (const juce::File&)>& visit,
                         const std::function<bool (std::string_view, const juce::String&)>& unusable)
{
    if (folder.getFullPathName().isEmpty() || ! visit)
        return;

    TreeWalk (pattern, recursive, visit, unusable, nullptr).walk (pathBytes (folder));
}

void forEachFolder (const juce::File& folder, bool recursive, const std::function<bool (const juce::File&)>& visit)
{
    if (folder.getFullPathName().isEmpty() || ! visit)
        return;

    TreeWalk ({}, recursive, nullptr, nullptr, visit).walk (pathBytes (folder));
}

namespace
{
// ".<target's name>.saving", then ".saving2", ".saving3"... beside it.
const juce::String scratchSuffix { ".saving" };
} // namespace

bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    juce::String ignored;
    return replaceFileAtomically (target, data, numBytes, ignored);
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes, juce::String& whyNot)
{
    const auto fail = [&whyNot] (const juce::String& why)
    {
        whyNot = why;
        return false;
    };

    if (target.getFullPathName().isEmpty() || (data == nullptr && numBytes > 0))
        return fail ("there is no file to write");

    // Refused before anything is made: renaming over a folder fails only
    // after the framework has tried again and again.
    if (target.isDirectory())
        return fail ("a folder named \"" + target.getFileName() + "\" is in its place");

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return fail ("its folder " + folder.getFullPathName() + " does not exist");

    // Hidden, and named so that no folder scan takes it for the real file.
    const auto scratchFile = folder.getNonexistentChildFile ("." + target.getFileName() + scratchSuffix, {}, false);
    // Deletes the scratch file on every way out unless it was renamed.
    const juce::TemporaryFile scratch (target, scratchFile);

    const auto streamProblem = [] (const juce::FileOutputStream& out)
    {
        const auto message = out.getStatus().getErrorMessage();
        return message.isNotEmpty() ? message : juce::String ("the file could not be written");
    };

    {
        juce::FileOutputStream out (scratchFile);

        if (! out.openedOk())
            return fail ("its folder " + folder.getFullPathName() + " cannot be written to (" + streamProblem (out) + ")");

        if (numBytes > 0 && ! out.write (data, numBytes))
            return fail (streamProblem (out));

        out.flush();

        if (out.getStatus().failed())
            return fail (streamProblem (out));
    }

    if (scratchFile.getSize() != (juce::int64) numBytes)
        return fail ("the file could not be written whole (is the disk full?)");

    if (! scratch.overwriteTargetFileWithTemporary())
        return fail ("the file could not be replaced");

    whyNot.clear();
    return true;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    return replaceFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text, juce::String& whyNot)
{
    return replaceFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), whyNot);
}

void removeInterruptedReplacements (const juce::File& folder, const juce::String& targetPattern, juce::Time olderThan)
{
    if (! folder.isDirectory())
        return;

    forEachRegularFile (folder, "." + targetPattern + scratchSuffix + "*", false, [olderThan] (const juce::File& file)
    {
        if (file.getLastModificationTime() < olderThan)
            file.deleteFile();
        return true;
    });
}

bool createFolder (const juce::File& folder)
{
    // Each failed attempt has created at least one more level unless the
    // failure is real, so a handful of tries covers any race.
    for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();
    return folder.isDirectory();
}

//==============================================================================
juce::String normaliseRelativePath (const juce::String& text)
{
    return text.replaceCharacter ('\\', '/').trimCharactersAtStart ("/");
}

namespace
{
    /** The folder's path ending in one separator, for parts to follow as text. */
    juce::String pathBeforeParts (const juce::File& folder)
    {
        auto path = folder.getFullPathName();

        if (! path.endsWithChar (juce::File::getSeparatorChar()))
            path << juce::File::getSeparatorChar();

        return path;
    }

    /** The part appended to base as text, never through getChildFile: a part
        such as "~name" would otherwise be taken as a home folder outside base. */
    juce::File appendPlainPart (const juce::File& base, const juce::String& part)
    {
        return juce::File (pathBeforeParts (base) + part);
    }

    /** The path the parts give when nothing in them is read as a path. */
    juce::String plainPathText (const juce::File& folder, const juce::StringArray& parts)
    {
        return pathBeforeParts (folder) + parts.joinIntoString (juce::File::getSeparatorString());
    }

    /** The bytes the text takes in a path. */
    int utf8Bytes (const juce::String& text)
    {
        return (int) text.getNumBytesAsUTF8();
    }

    bool holdsControlCharacter (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
                return true;

        return false;
    }

    /** Why a single part may not be used; empty when it may. */
    juce::String partProblem (const juce::String& part)
    {
        if (! NameBytes::isUtf8 (NameBytes::bytesOf (part)))
            return "A name that is not UTF-8 cannot be used.";

        if (part.trim().isEmpty())
            return "A name or folder name is empty.";

        if (part.containsOnly ("."))
            return "A name cannot be \".\", \"..\" or only full stops.";

        if (part.containsAnyOf ("/\\"))
            return "A name cannot contain \"/\" or \"\\\".";

        if (holdsControlCharacter (part))
            return "A name cannot contain control characters.";

        if (utf8Bytes (part) > NameLimits::maxPartBytes)
            return "A name or folder name is too long (at most " + juce::String (NameLimits::maxPartBytes) + " bytes).";

        return {};
    }
} // namespace

ChildInFolder childInFolder (const juce::File& folder, const juce::StringArray& namedParts, const juce::String& extension)
{
    ChildInFolder result;
    result.file = folder;

    if (folder == juce::File())
    {
        result.error = "There is no folder to save into.";
        return result;
    }

    if (namedParts.isEmpty())
    {
        result.error = "The name is empty.";
        return result;
    }

    // Too many parts are refused before any is looked at or joined.
    if (namedParts.size() > NameLimits::maxParts)
    {
        result.error = "The name has too many folder levels (at most " + juce::String (NameLimits::maxParts - 1) + ").";
        return result;
    }

    // Each part as typed, then the file's name with its extension.
    auto parts = namedParts;
    parts.add (parts[parts.size() - 1] + extension);

    for (const auto& part : parts)
    {
        if (auto problem = partProblem (part); problem.isNotEmpty())
        {
            result.error = problem;
            return result;
        }
    }

    parts.remove (parts.size() - 2);

    auto joined = folder;

    for (const auto& part : parts)
        joined = appendPlainPart (joined, part);

    if (utf8Bytes (joined.getFullPathName()) > NameLimits::maxPathBytes)
        result.error = "The full path would be too long (at most " + juce::String (NameLimits::maxPathBytes) + " bytes).";
    else if (joined.getFullPathName() != plainPathText (folder, parts) || ! joined.isAChildOf (folder))
        result.error = "The name leads outside its folder.";
    else
        result.file = joined;

    return result;
}

ChildInFolder childInFolder (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    return childInFolder (folder, juce::StringArray (name), extension);
}

ScopedNewFolder::ScopedNewFolder (const juce::File& folderToCreate) : folder (folderToCreate)
{
    if (folder == juce::File() || folder.exists())
        return;

    outermostNew = folder;

    for (auto parent = folder.getParentDirectory(); parent != outermostNew && ! parent.exists();
         parent = parent.getParentDirectory())
        outermostNew = parent;

    createFolder (folder);
}

ScopedNewFolder::~ScopedNewFolder()
{
    if (outermostNew == juce::File())
        return;

    // Innermost first; a folder something has been put into stays, and so do
    // its parents.
    for (auto f = folder;; f = f.getParentDirectory())
    {
        if (! f.isDirectory() || ! f.deleteFile())
            break;

        if (f == outermostNew)
            break;
    }
}

bool ScopedNewFolder::exists() const
{
    return folder.isDirectory();
}

juce::File childFromPortablePath (const juce::File& base, const juce::String& path)
{
    auto result = base;

    if (base == juce::File())
        return result;

    for (const auto& part : juce::StringArray::fromTokens (normaliseRelativePath (path), "/", {}))
    {
        if (part.isEmpty() || part == "." || part == "..")
            continue;

        result = appendPlainPart (result, part);
    }

    return result;
}

} // namespace Kelmora::FileChecks
