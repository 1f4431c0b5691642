#pragma once

// The factory content: what each file is and how it is made.

#include "AudioFiles.h"

#include <functional>
#include <string>
#include <vector>

namespace FactoryContent
{
struct ContentFile
{
    std::string folder;    // under the content root: "Factory Samples" or "Impulse Responses"
    std::string name;      // file name with extension
    std::function<std::vector<std::uint8_t>()> make;
};

/** The eight factory samples (WAV). */
std::vector<ContentFile> factorySamples();

/** The eleven factory impulse responses (FLAC). */
std::vector<ContentFile> impulseResponses();
} // namespace FactoryContent
