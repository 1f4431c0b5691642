#pragma once

// Helpers for tests of preset files and the factory-preset archive.

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace KelmoraTest
{

/** A ZIP archive built in memory, every entry deflated, in the given order.
    Each pair is (stored name, content). */
inline juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    const auto time = juce::Time (2024, 0, 1, 12, 0);

    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 9, name, time);

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** A small preset document in the form the factory presets have: LF line
    ends, a few parameters, no MIDI map and no colours. values are
    (parameter identifier, plain value). */
inline juce::String presetText (const juce::String& name,
                                const std::vector<std::pair<juce::String, double>>& values,
                                const juce::String& assetsInner = {})
{
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<KELMORA_PRESET presetVersion=\"1\" product=\"Kelmora\" name=\"" << name
         << "\" savedUtc=\"2024-01-01T12:00:00.000Z\">\n"
         << "  <KELMORA_STATE>\n";

    for (const auto& [id, value] : values)
        text << "    <PARAM id=\"" << id << "\" value=\"" << juce::String (value) << "\"/>\n";

    text << "  </KELMORA_STATE>\n"
         << "  <ASSETS>" << assetsInner << "</ASSETS>\n"
         << "</KELMORA_PRESET>\n";
    return text;
}

/** Writes the text as the file's bytes (UTF-8, no byte-order mark), creating
    the folder. Returns the file. */
inline juce::File writePresetText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, nullptr);
    return file;
}

} // namespace KelmoraTest
