// Kelmora's factory content generator.
//
//   KelmoraFactoryContent <output folder> [file name ...]
//   KelmoraFactoryContent --zip <archive> <file> ...
//
// Writes the factory samples into <output folder>/Factory Samples and the
// factory impulse responses into <output folder>/Impulse Responses, then a
// list of their SHA-256 hashes into <output folder>/SHA256SUMS (the form
// that sha256sum -c reads).
// With file names, only those files are made (and no list). The bytes depend
// on nothing but this program: no clock, no library codec, no platform maths.
//
// With --zip it packs the given files (the factory presets) into a ZIP
// archive instead, each at the top level, deflated, with a fixed date.

#include "Content.h"
#include "Sha256.h"
#include "ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace FactoryContent;

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output folder> [file name ...]\n", argv[0]);
        return 2;
    }

    if (std::string (argv[1]) == "--zip")
    {
        if (argc < 3)
            return 2;
        std::vector<std::string> entries (argv + 3, argv + argc);
        return writeZipArchive (argv[2], entries) ? 0 : 1;
    }

    const std::filesystem::path root (argv[1]);
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i)
        only.insert (argv[i]);

    std::vector<ContentFile> files;
    for (auto& f : factorySamples())
        files.push_back (std::move (f));
    for (auto& f : impulseResponses())
        files.push_back (std::move (f));

    // The longest jobs first, so that the side-by-side work ends together.
    std::stable_partition (files.begin(), files.end(), [] (const ContentFile& f) { return f.name == "Very long stress-test file.wav"; });

    if (! only.empty())
        files.erase (std::remove_if (files.begin(), files.end(), [&] (const ContentFile& f) { return only.count (f.name) == 0; }), files.end());

    std::vector<std::string> hashes (files.size());
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex printing;

    auto work = [&]
    {
        for (auto i = next++; i < files.size(); i = next++)
        {
            const auto& file = files[i];
            std::error_code error;
            std::filesystem::create_directories (root / file.folder, error);
            const auto bytes = file.make();
            const auto path = (root / file.folder / file.name).string();

            if (! writeFile (path, bytes))
            {
                failed = true;
                const std::lock_guard<std::mutex> lock (printing);
                std::fprintf (stderr, "could not write %s\n", path.c_str());
                continue;
            }

            hashes[i] = sha256Hex (bytes);
        }
    };

    // The files are independent of each other, so they can be made side by side.
    const auto threads = std::max (1u, std::min (4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back (work);
    for (auto& t : pool)
        t.join();

    if (failed)
        return 1;

    std::string list;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        list += hashes[i] + "  " + files[i].folder + "/" + files[i].name + "\n";
    }

    if (only.empty() && ! writeFile ((root / "SHA256SUMS").string(), std::vector<std::uint8_t> (list.begin(), list.end())))
        return 1;

    return 0;
}
