#pragma once

namespace Kelmora
{
/** One file compiled into the plug-in: its bytes, read in place, and their count. */
struct EmbeddedFile
{
    const char* data = nullptr;
    int size = 0;
};

/** The embedded file whose original file name equals fileName byte for byte
    (case-sensitive), or a null pointer and size 0 when there is none. Copies
    nothing; safe from any thread. */
EmbeddedFile findEmbeddedFile (const char* fileName);
} // namespace Kelmora
