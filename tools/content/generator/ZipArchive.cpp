/*
 * Builds a ZIP file in memory and writes it out in one go at the end. For each input the bytes are
 * read, deflated and appended to one buffer behind a local header, while a second buffer gathers
 * the matching central directory record with the offset of that header. The directory and the end
 * record then follow the packed data. The first file that cannot be read or packed ends the run
 * with false, before anything is written.
 */
#include "ZipArchive.h"

#include "AudioFiles.h"

#include <cstdio>
#include <filesystem>
#include <zlib.h>

namespace FactoryContent
{
namespace
{
    void put16 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        out.push_back ((std::uint8_t) (v & 0xff));
        out.push_back ((std::uint8_t) ((v >> 8) & 0xff));
    }

    // Low half first, so the result is little-endian as ZIP requires: 0x04034b50 becomes the bytes
    // 50 4b 03 04.
    void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        put16 (out, v & 0xffff);
        put16 (out, v >> 16);
    }

    bool readFile (const std::string& path, std::vector<std::uint8_t>& bytes)
    {
        std::FILE* f = std::fopen (path.c_str(), "rb");
        if (f == nullptr)
            return false;
        bytes.clear();
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
            bytes.insert (bytes.end(), buffer, buffer + n);
        // fread returns 0 both at the end of the file and on an error; ferror tells them apart. An
        // empty file succeeds with no bytes.
        const bool ok = std::ferror (f) == 0;
        std::fclose (f);
        return ok;
    }

    bool deflateRaw (const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
    {
        z_stream stream {};
        // The negative window size gives a raw deflate stream without zlib's header and checksum,
        // which is what ZIP method 8 holds.
        if (deflateInit2 (&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;

        // Room for the worst case, so that a single deflate call with Z_FINISH can complete the
        // stream.
        out.resize (deflateBound (&stream, (uLong) in.size()) + 16);
        stream.next_in = const_cast<Bytef*> (in.data());
        stream.avail_in = (uInt) in.size();
        stream.next_out = out.data();
        stream.avail_out = (uInt) out.size();
        const bool ok = deflate (&stream, Z_FINISH) == Z_STREAM_END;
        out.resize (stream.total_out);
        deflateEnd (&stream);
        return ok;
    }

    // 1 December 2026, 09:00, in the MS-DOS form the format stores.
    constexpr std::uint32_t dosTime = 9u << 11;
    constexpr std::uint32_t dosDate = ((2026u - 1980u) << 9) | (12u << 5) | 1u;
}

bool writeZipArchive (const std::string& archivePath, const std::vector<std::string>& files)
{
    std::vector<std::uint8_t> archive, directory;
    std::vector<std::uint8_t> content, packed;

    for (const auto& path : files)
    {
        if (! readFile (path, content) || ! deflateRaw (content, packed))
            return false;

        const auto name = std::filesystem::path (path).filename().string();
        const auto crc = (std::uint32_t) crc32 (0L, content.data(), (uInt) content.size());
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const auto offset = (std::uint32_t) archive.size();

        put32 (archive, 0x04034b50);
        put16 (archive, 20);              // version needed: deflate
        put16 (archive, 0);               // flags
        put16 (archive, 8);               // deflate
        put16 (archive, dosTime);
        put16 (archive, dosDate);
        put32 (archive, crc);
        put32 (archive, (std::uint32_t) packed.size());
        put32 (archive, (std::uint32_t) content.size());
        put16 (archive, (std::uint32_t) name.size());
        put16 (archive, 0);
        archive.insert (archive.end(), name.begin(), name.end());
        archive.insert (archive.end(), packed.begin(), packed.end());

        put32 (directory, 0x02014b50);
        put16 (directory, 20);            // made by: MS-DOS attributes, version 2.0
        put16 (directory, 20);
        put16 (directory, 0);
        put16 (directory, 8);
        put16 (directory, dosTime);
        put16 (directory, dosDate);
        put32 (directory, crc);
        put32 (directory, (std::uint32_t) packed.size());
        put32 (directory, (std::uint32_t) content.size());
        put16 (directory, (std::uint32_t) name.size());
        put16 (directory, 0);             // extra
        put16 (directory, 0);             // comment
        put16 (directory, 0);             // disk
        put16 (directory, 0);             // internal attributes
        put32 (directory, 0);             // external attributes
        put32 (directory, offset);
        directory.insert (directory.end(), name.begin(), name.end());
    }

    // Noted before the directory is appended, since the end record states where it starts.
    const auto directoryOffset = (std::uint32_t) archive.size();
    archive.insert (archive.end(), directory.begin(), directory.end());
    put32 (archive, 0x06054b50);
    put16 (archive, 0);
    put16 (archive, 0);
    // The entry count goes in twice, for this disk and for the whole archive, as 16-bit fields.
    put16 (archive, (std::uint32_t) files.size());
    put16 (archive, (std::uint32_t) files.size());
    put32 (archive, (std::uint32_t) directory.size());
    put32 (archive, directoryOffset);
    put16 (archive, 0);

    return writeFile (archivePath, archive);
}
}
