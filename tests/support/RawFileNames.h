#pragma once

// File names as raw bytes in tests: a Linux file name is any run of bytes,
// and one that is not UTF-8 (a Latin-1 name from an old archive) must be made
// and compared without the framework's text functions, which would change it.

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace KelmoraTest
{

/** The bytes a String holds, as the file system takes them. */
inline std::string rawBytes (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return std::string (raw, std::strlen (raw));
}

inline std::string rawBytes (const juce::File& file)
{
    return rawBytes (file.getFullPathName());
}

/** A String holding exactly these bytes (the two-pointer constructor copies
    them as they are), as the framework hands over the path of a file dropped
    on a window: only for what the plug-in must judge before it uses it. */
inline juce::String stringOfBytes (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

/** folder/relativeBytes, made by writing the content under a plain name in
    folder and renaming it with the C library; the path's bytes, empty when
    it could not be made. Missing folders on the way are made with the C
    library as well, so they may be named in any bytes too. The path stays
    bytes: a name that is not UTF-8 must never become a juce::File. */
inline std::string fileNamedInBytes (const juce::File& folder, const std::string& relativeBytes,
                                     const std::function<void (const juce::File&)>& write)
{
    folder.createDirectory();
    auto path = rawBytes (folder);

    for (auto slash = relativeBytes.find ('/'); slash != std::string::npos; slash = relativeBytes.find ('/', slash + 1))
        ::mkdir ((path + "/" + relativeBytes.substr (0, slash)).c_str(), 0755);

    path += "/" + relativeBytes;
    const auto plain = folder.getChildFile ("being written.wav");
    write (plain);
    return std::rename (plain.getFullPathName().toRawUTF8(), path.c_str()) == 0 ? path : std::string();
}

/** Removes, as it goes, the paths it was given (files, then the folders they
    emptied, newest first), with the C library: the framework's own recursive
    delete lists a folder through its directory iterator, which passes over a
    name that is not UTF-8 (voil\xe0.wav), and leaves it. Hold it inside the
    test, so it goes before the temporary folders do. */
class ScopedRawRemoval
{
public:
    ScopedRawRemoval() = default;
    ScopedRawRemoval (const ScopedRawRemoval&) = delete;
    ScopedRawRemoval& operator= (const ScopedRawRemoval&) = delete;

    ~ScopedRawRemoval()
    {
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            if (::unlink (it->c_str()) != 0)
                ::rmdir (it->c_str());
    }

    void add (const std::string& path) { paths.push_back (path); }

private:
    std::vector<std::string> paths;
};

} // namespace KelmoraTest
