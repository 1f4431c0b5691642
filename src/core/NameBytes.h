#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <string_view>

/** File names as bytes, judged before the framework sees them.

    A Linux file name is any run of bytes, but the framework's String reads
    its bytes as UTF-8 and nothing else. Given other bytes it misreads them,
    differently in different places: a lone \xaf reads as "/", \xae as ".",
    \xa0 as a space, \xe0 before a space as the end of the text; a lead byte
    is stepped over with the bytes it announces by one function and alone by
    another, so names, extensions and parent folders come out wrong, and a
    copy sized by one reading and filled by another overruns its block (the
    framework's own folder listing did, and so does making a File of such a
    path). No rule short of "UTF-8 only" is safe through all of it.

    So the plug-in uses a path only when its bytes are well-formed UTF-8,
    every character of it is one an XML file can hold (presets store paths)
    and it fits the stored references' cap; every other path is refused where
    it arrives, with its reason and the name shown as text. The bytes are
    looked at here, as bytes, before any String or File is made of them; the
    folder listings of the framework and of the plug-in leave such names out
    (the framework's in a mended copy, see cmake/KelmoraFrameworkMends.cmake). */
namespace Kelmora::NameBytes
{

/** The longest path the plug-in takes, in bytes: what its stored references
    keep (AssetReference::maxTextBytes), and more than any path the file
    system opens (4,095 bytes). */
constexpr size_t maxPathBytes = 4096;

/** The bytes a String holds, read without decoding them. */
std::string_view bytesOf (const juce::String& text) noexcept;

/** True when the bytes are well-formed UTF-8, in the strict sense of
    BoundedXml::isStrictUtf8 (no zero byte, no overlong forms, no surrogates,
    nothing above U+10FFFF). */
bool isUtf8 (std::string_view bytes) noexcept;

/** A String of bytes already proved well-formed UTF-8 (isUtf8). */
juce::String textOf (std::string_view utf8);

/** The text to show for bytes that may not be UTF-8: UTF-8 sequences as they
    are, every other byte as the Windows-1252 character of that value
    (Latin-1, with the printable characters Windows puts at 0x80-0x9F; the
    five values it leaves free show as U+FFFD). Always well-formed UTF-8; the
    bytes themselves never become a String. */
juce::String shown (std::string_view bytes);

/** Why the plug-in cannot use this path, as a clause that ends with what to
    do about it; empty when it can. Refused: bytes that are not well-formed
    UTF-8 (in the file's own name, or in a folder on its path), a character
    that no XML file may hold (control characters but tab, line feed and
    carriage return; U+FFFE, U+FFFF), and more than maxPathBytes bytes. */
juce::String whyUnusable (std::string_view pathBytes);
juce::String whyUnusable (const juce::String& path);

/** The clause with the path's shown form in front of it, in double quotes. */
juce::String describeUnusable (std::string_view pathBytes, const juce::String& why);

/** describeUnusable of the path and why the plug-in cannot use it; empty
    when it can. */
juce::String refusal (std::string_view pathBytes);
juce::String refusal (const juce::String& path);

/** True when the name at the end of the path has one of the ";"-separated
    extensions (with or without their dots), ignoring the case of ASCII
    letters; read in the bytes, so that it holds for a path that is not
    UTF-8 too. */
bool hasExtension (std::string_view pathBytes, const juce::String& extensions);

/** A file named by text from outside the plug-in (the path of a drop, a file
    dialog's answer): the file, or, when the plug-in cannot use that path, no
    file and the refusal (describeUnusable). */
struct Named
{
    juce::File file;
    juce::String refusal;

    bool ok() const noexcept { return refusal.isEmpty(); }
};

/** The path is judged in its bytes before a File is made of it. */
Named named (const juce::String& pathText);
Named named (std::string_view pathBytes);

/** A name stored in a tree, as read back. */
struct StoredName
{
    /** The stored text: well-formed UTF-8 of at most the reader's cap (as
        BoundedXml::textWithin reads it), else empty. */
    juce::String text;
    /** The escaped bytes stored beside the text (under the property's name
        followed by "Bytes"), as stored: builds that loaded names outside
        UTF-8 kept their exact bytes there, with the name's shown form as the
        text. Empty when there are none. */
    juce::String escaped;
    /** With escaped bytes: why the name names no file the plug-in opens. For
        well-formed escaped bytes of a name outside UTF-8, the refusal
        (describeUnusable) naming it; empty when the escaped bytes are
        damaged (they do not decode, are UTF-8 or do not show as the text),
        which names no file at all. */
    juce::String refusal;

    /** True when escaped bytes came with the text: the text is then only the
        name's shown form, and names no file to open. */
    bool namesNoFile() const noexcept { return escaped.isNotEmpty(); }
};

/** Reads a name that storeName stored. */
StoredName readName (const juce::ValueTree& tree, const juce::Identifier& property, size_t maxBytes);

/** Stores a name: the text under the property, and the escaped bytes (as
    read by readName, so that a reference read from an earlier build is
    written back as it came) beside it when given, else nothing beside it. */
void storeName (juce::ValueTree& tree, const juce::Identifier& property, const juce::String& text,
                const juce::String& escaped = {});

/** The escaped form readName takes (every byte outside printable ASCII,
    and "%", as "%" and two upper-case hexadecimal digits), and its reverse;
    unescape gives false for anything escape could not have written. */
std::string escape (std::string_view bytes);
bool unescape (std::string_view escaped, std::string& bytes);

} // namespace Kelmora::NameBytes
