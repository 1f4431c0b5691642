#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string_view>

/** File names as bytes.

    A Linux file name is any run of bytes, and the framework keeps them
    unchanged in a juce::String: a file named caf\xe9.wav, as old Latin-1
    archives have them, opens and decodes. But the framework's text
    functions assume UTF-8 and misread such a string: its encoders turn
    \xe9 into a tab (so a value tree or an XML file stores another name, or
    one that is not well-formed), its name and extension functions step over
    the bytes after it (the extension of caf\xe9.wav reads "av"), its
    wildcard match fails, and a byte such as \xe0 (Latin-1 a-grave) reads as
    the end of the text, so copying the string overruns what was allocated
    for it. Folder names of that kind are worse still: the parent of a path
    through one is found in the wrong place, and the framework's
    File::isAChildOf recurses without end on it.

    So names are handled here byte by byte: what the path's bytes are, what to
    show for them, how to store them so that they read back unchanged, and
    which paths cannot be used at all. */
namespace Kelmora::NameBytes
{

/** The bytes the text holds, as the file system takes them. */
std::string_view bytesOf (const juce::String& text) noexcept;

/** A String holding exactly these bytes, whatever they are (a zero byte ends them). */
juce::String fromBytes (std::string_view bytes);

/** True when the bytes are well-formed UTF-8, in the strict sense of
    BoundedXml::isStrictUtf8 (no overlong forms, no surrogates, nothing above
    U+10FFFF). */
bool isUtf8 (const juce::String& text) noexcept;

/** The text to show, and to write where only UTF-8 may stand: UTF-8
    sequences as they are, every other byte as the Windows-1252 character of
    that value (Latin-1, with the printable characters Windows puts at
    0x80-0x9F; the five values it leaves free show as U+FFFD). The text itself
    when it is UTF-8. */
juce::String shown (const juce::String& text);

/** The file's own name, found in the bytes: everything after the last "/". */
juce::String fileName (const juce::File& file);

/** The name without its extension, and the extension with its dot, found
    in the bytes; for a UTF-8 name the same as the framework's
    getFileNameWithoutExtension and getFileExtension. */
juce::String nameWithoutExtension (const juce::File& file);
juce::String extension (const juce::File& file);

/** shown() of the file's name, and of its name without the extension. */
juce::String shownFileName (const juce::File& file);
juce::String shownNameWithoutExtension (const juce::File& file);

/** True when the file's extension is one of the ";"-separated list (with or
    without their dots), ignoring the case of ASCII letters. */
bool hasExtension (const juce::File& file, const juce::String& extensions);

/** Why the framework cannot carry this path, as a clause that ends with what
    to do about it; empty when it can. It can carry any UTF-8 path, and a path
    whose folders are UTF-8 and whose own name holds other bytes only where
    its text functions read each of them as one character of the same size
    (most Latin-1 and Windows-1252 names, such as caf\xe9.wav). It cannot
    carry a folder named in another encoding, or a name holding a byte it
    reads as the end of the text (\xe0 before a plain letter), as a character
    of another size, or as the start of a character that runs past the end of
    the name. */
juce::String whyUnusable (const juce::String& path);

/** The same with the path's shown form in front of it, in double quotes. */
juce::String describeUnusable (const juce::File& file, const juce::String& why);

/** Stores a name in a tree. UTF-8 text is stored as it is, as it always has
    been. Other bytes are stored as their shown() form, which every reader
    takes, and beside it, under the property's name followed by "Bytes", the
    exact bytes with every byte outside printable ASCII (and "%") written as
    "%" and two upper-case hexadecimal digits. */
void storeName (juce::ValueTree& tree, const juce::Identifier& property, const juce::String& name);

/** Reads a name stored by storeName: the bytes beside it when they are well
    formed, are not UTF-8, show as the stored text and name a path the
    framework can carry (whyUnusable); otherwise the text. A text of more than
    maxBytes bytes reads as empty (as BoundedXml::textWithin reads such
    texts), and bytes beside it of more than maxBytes are not taken. */
juce::String readName (const juce::ValueTree& tree, const juce::Identifier& property, size_t maxBytes);

/** The escaped form storeName writes, and its reverse; unescape gives false
    for anything escape could not have written. */
juce::String escape (const juce::String& text);
bool unescape (const juce::String& escaped, juce::String& bytes);

} // namespace Kelmora::NameBytes
