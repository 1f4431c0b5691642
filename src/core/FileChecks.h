#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Kelmora::FileChecks
{

/** True only for an existing regular file (after following symbolic links).
    Directories, devices, FIFOs and sockets are refused: paths that arrive from
    host state or presets must never make us open /dev/zero or block on a pipe. */
bool isRegularFile (const juce::File& file);

/** SHA-256 of a regular file's bytes as lower-case hexadecimal text, reading at
    most the size the file had when the hash started. Returns empty text for
    anything that is not a readable regular file.

    shouldStop, when given, is polled between reads; once it returns true the
    hash stops early and empty text is returned. */
juce::String sha256Hex (const juce::File& file,
                        const std::function<bool()>& shouldStop = {});

} // namespace Kelmora::FileChecks
