#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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

/** Removes the scratch files that replaceFileAtomically leaves in folder when
    a write is cut short (a crash, a killed host), for the targets whose names
    match targetPattern; only those last written before olderThan, so a write
    under way in another instance keeps its own. */
void removeInterruptedReplacements (const juce::File& folder, const juce::String& targetPattern, juce::Time olderThan);

/** Calls visit for every regular file in folder whose name matches the
    wildcard pattern (alternatives separated by ";"), and, when recursive, in
    every folder below it, until visit returns false.

    Symbolic links are followed, but each real folder (by device and inode) is
    entered only once. Matching link targets by their path text is not enough:
    when the walked folder is itself reached through a link, a link inside it
    naming the real folder is followed again at every level, and two such links
    multiply the walk without bound. */
void forEachRegularFile (const juce::File& folder,
                         const juce::String& pattern,
                         bool recursive,
                         const std::function<bool (const juce::File&)>& visit);

/** Turns every "\" into "/" and removes all leading "/". */
juce::String normaliseRelativePath (const juce::String& text);

/** The file that a portable relative path names under base. Empty parts, "."
    and ".." are dropped, so the result always lies at or under base. */
juce::File childFromPortablePath (const juce::File& base, const juce::String& path);

} // namespace Kelmora::FileChecks
