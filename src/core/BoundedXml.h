#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Kelmora::BoundedXml
{

/** How much of an XML file the reader accepts. */
struct Limits
{
    /** The largest file, in bytes. */
    size_t maxBytes = 1u << 20;
    /** The deepest nesting of elements (the root element is depth 1). */
    int maxDepth = 32;
    /** How many different element and attribute names one file may use. The
        framework keeps every name in a process-wide pool whose insertions cost
        more the more names it holds; no file of ours uses a hundred. */
    int maxDistinctNames = 1024;
};

/** The parsed document, or why there is none. */
struct Outcome
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error;

    bool ok() const noexcept { return element != nullptr; }
};

/** The one way the instrument reads XML from outside: the bytes are checked
    before any parser sees them, so a damaged or hostile file costs at most
    its size and is refused, never half-read.

    In order: the size cap; strict UTF-8 (an optional byte-order mark, no NUL,
    no overlong forms, no surrogates, nothing above U+10FFFF); the structure
    (every tag named, tags, comments, CDATA and processing instructions
    closed, processing instructions only before the first element, quoted
    attribute values closed, no attribute twice in one element, nesting and
    the number of distinct names within the limits, no document type
    declaration, only the five predefined entities and character references
    to legal XML characters); then the parse. */
Outcome parse (const void* data, size_t numBytes, const Limits& limits = {});

/** Reads a regular file (never a device or a pipe), at most limits.maxBytes
    of it, and parses it as above. A missing file is an error like any other. */
Outcome readFile (const juce::File& file, const Limits& limits = {});

/** The last check of every XML file the instrument writes: why parse, with
    the limits its own reader uses, would refuse the text, in parse's words
    ("the file is too large", ...); empty when the text reads back. A writer
    that gets a reason writes nothing, so no file is ever one that its next
    read refuses. */
juce::String whyUnreadable (const void* data, size_t numBytes, const Limits& limits);

/** Number attributes read safely. The framework's text-to-number readers
    multiply digits into an int (whole numbers, and a decimal exponent)
    without an overflow check; these saturate instead: a whole number past
    int's range reads as the nearest end of it, an exponent past nine digits
    as one that gives infinity or zero. The fallback is for a missing
    attribute. Otherwise they read as getIntAttribute and getDoubleAttribute:
    a whole number is white space, an optional minus and the digits that
    follow (a plus sign or any other character ends it, giving 0). */
int intAttribute (const juce::XmlElement& xml, juce::StringRef name, int fallback);
double doubleAttribute (const juce::XmlElement& xml, juce::StringRef name, double fallback);

/** The same readings of text already taken out of a document (a value tree
    made from XML holds its attributes as text, and so do map files' slots). */
int intValue (const juce::String& text);
double doubleValue (const juce::String& text);

/** A text value of at most maxBytes in UTF-8, else the fallback: for names
    and paths read from a file or a host state, which are written again into
    every state and preset, so one too long to mean anything (no file system
    takes a path past a few kilobytes) must not travel on. */
juce::String textWithin (const juce::var& value, size_t maxBytes, const juce::String& fallback = {});

/** True for the characters an XML document may hold (XML 1.0's Char):
    tab, line feed, carriage return, and everything from U+0020 up but the
    surrogates, U+FFFE and U+FFFF. */
bool isLegalXmlCharacter (juce::int64 c) noexcept;

/** True for well-formed UTF-8 in the strict sense used by parse: no zero
    byte, no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isStrictUtf8 (const void* data, size_t numBytes) noexcept;

/** The length of the well-formed UTF-8 sequence (in that sense) that starts
    the bytes, or 0 when none does. */
size_t strictUtf8SequenceLength (const void* data, size_t numBytes) noexcept;

} // namespace Kelmora::BoundedXml
