#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FactoryContent
{
/** A ZIP archive of the given files, each stored at the top level under its
    own file name and compressed with deflate, in the order given. Every
    entry carries the same fixed date, so the bytes depend only on the files. */
bool writeZipArchive (const std::string& archivePath, const std::vector<std::string>& files);
}
