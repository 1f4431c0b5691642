#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string_view>

namespace Kelmora::FileChecks
{

/** True only for an existing regular file (after following symbolic links).
    Directories, devices, FIFOs and sockets are refused: paths that arrive from
    host state or presets must never make us open /dev/zero or block on a pipe. */
bool isRegularFile (const juce::File& file);

/** A whole file's bytes, or why there are none. */
struct FileBytes
{
    juce::MemoryBlock bytes;
    /** Empty when the file was read. */
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** The one way the instrument reads a whole file (settings, preferences,
    sizes, maps, presets, colours): a regular file only, checked before it is
    opened and again on the open descriptor, so a device, a pipe or a folder is
    never read (a pipe would block for good, /dev/zero never ends); and at
    most maxBytes of it, whatever size it reports. A file with more is refused
    ("the file is too large"), as is a missing one ("the file does not exist")
    and one that cannot be opened or read ("the file cannot be read"). */
FileBytes readRegularFile (const juce::File& file, size_t maxBytes);

/** SHA-256 of a regular file's bytes as lower-case hexadecimal text, reading at
    most the size the file had when the hash started. Returns empty text for
    anything that is not a readable regular file.

    shouldStop, when given, is polled between reads; once it returns true the
    hash stops early and empty text is returned. */
juce::String sha256Hex (const juce::File& file,
                        const std::function<bool()>& shouldStop = {});

/** Creates the folder and any missing parents. Another process (a second host,
    another instance's thread) may create the same folders at the same moment,
    which makes a single attempt fail half-way; this one tries again as long as
    it gets further. Returns true when the folder exists afterwards. */
bool createFolder (const juce::File& folder);

/** Replaces the file's content with the bytes as one step: they are written to
    a hidden scratch file beside it, checked, and only then renamed over the
    target, so a reader sees the old file or the new one, never a part. Returns
    false, leaving any earlier file as it was, when a step fails (the folder
    is missing or not writable, the disk is full, the target is a folder). */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** The same, with why it failed in whyNot (a sentence without a full stop,
    such as "a folder named "Night.kmcolours" is in its place"), for saves
    that tell the user. A folder in the file's place is refused before
    anything is written, at once. */
bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes, juce::String& whyNot);

/** The same for a text, written as its UTF-8 bytes (no byte-order mark). */
bool replaceFileAtomically (const juce::File& target, const juce::String& text);
bool replaceFileAtomically (const juce::File& target, const juce::String& text, juce::String& whyNot);

/** Removes the scratch files that replaceFileAtomically leaves in folder when
    a write is cut short (a crash, a killed host), for the targets whose names
    match targetPattern; only those last written before olderThan, so a write
    under way in another instance keeps its own. */
void removeInterruptedReplacements (const juce::File& folder, const juce::String& targetPattern, juce::Time olderThan);

/** Calls visit for every regular file in folder whose name matches the
    wildcard pattern (alternatives separated by ";"), and, when recursive, in
    every folder below it, until visit returns false.

    Names are read as bytes and matched by their shown form
    (NameBytes::shown). A matching file whose path the plug-in cannot use
    (NameBytes::whyUnusable: a name or folder outside UTF-8, a character no
    XML file holds) is never made a String or a juce::File: unusable, when
    given, receives the path's bytes and the reason instead, and may stop the
    walk as visit may.

    Symbolic links are followed, but each real folder (by device and inode) is
    entered only once. Matching link targets by their path text is not enough:
    when the walked folder is itself reached through a link, a link inside it
    naming the real folder is followed again at every level, and two such links
    multiply the walk without bound. */
void forEachRegularFile (const juce::File& folder,
                         const juce::String& pattern,
                         bool recursive,
                         const std::function<bool (const juce::File&)>& visit,
                         const std::function<bool (std::string_view pathBytes, const juce::String& why)>& unusable = {});

/** The same walk for the folders below folder (each once per path it is
    reached by; a real folder is entered once), leaving out every folder whose
    path the plug-in cannot use (NameBytes::whyUnusable), and every folder
    below it. */
void forEachFolder (const juce::File& folder, bool recursive, const std::function<bool (const juce::File&)>& visit);

//==============================================================================
/** The bounds of a name that a user types, or that comes from a file name,
    once it is joined to a folder. */
namespace NameLimits
{
    /** Name parts below the folder, the file's own name included. */
    constexpr int maxParts = 32;
    /** UTF-8 bytes of one part: the file systems' 255, less room for the
        hidden scratch name a replacement writes beside the file. */
    constexpr int maxPartBytes = 240;
    /** UTF-8 bytes of the whole path, inside the smallest desktop limit (1024). */
    constexpr int maxPathBytes = 1000;
}

/** Where plain name parts lead inside a folder, and whether they may be used. */
struct ChildInFolder
{
    /** The folder with the parts appended; the folder itself when refused. */
    juce::File file;
    /** Empty when the name may be used; otherwise a sentence saying why not. */
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** The one way a typed or file-given name is joined to its folder. Each part
    is appended as a plain name, never read as a path: "~", "~x" or "~root"
    are names of files in the folder, not home folders. Nothing is created;
    the caller creates only what this allows, so a refused name leaves
    nothing behind.

    The extension, when given, is added to the last part once that part has
    passed on its own, so ".", ".." or "..." never become files that their
    own list would show under those names.

    Refused, each with its reason: a missing folder; no parts; more than
    NameLimits::maxParts parts; an empty or blank part; a part of full stops
    only ("." and ".." included); a part holding "/", "\" or a control
    character; a part (the last with its extension) longer than
    NameLimits::maxPartBytes, or a whole path longer than
    NameLimits::maxPathBytes (both in UTF-8); and any result that does not
    lie inside the folder. */
ChildInFolder childInFolder (const juce::File& folder, const juce::StringArray& parts,
                             const juce::String& extension = {});

/** The same for a single name, which must not hold a folder part. */
ChildInFolder childInFolder (const juce::File& folder, const juce::String& name,
                             const juce::String& extension = {});

/** Creates a folder and its missing parents (as createFolder does) and takes
    the folders it made away again when it goes, unless keep() was called: a
    write that fails leaves no empty folders behind. Only folders still empty
    are removed. */
class ScopedNewFolder
{
public:
    explicit ScopedNewFolder (const juce::File& folder);
    ~ScopedNewFolder();

    /** True when the folder exists. */
    bool exists() const;
    /** The folders made stay. */
    void keep() noexcept { outermostNew = juce::File(); }

private:
    juce::File folder, outermostNew;

    JUCE_DECLARE_NON_COPYABLE (ScopedNewFolder)
};

/** Turns every "\" into "/" and removes all leading "/". */
juce::String normaliseRelativePath (const juce::String& text);

/** The file that a portable relative path names under base. Empty parts, "."
    and ".." are dropped, so the result always lies at or under base. */
juce::File childFromPortablePath (const juce::File& base, const juce::String& path);

} // namespace Kelmora::FileChecks
