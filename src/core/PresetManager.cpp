#include "core/PresetManager.h"

#include "core/BoundedXml.h"
#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/NameBytes.h"
#include "core/ParameterStateTools.h"

#include <algorithm>
#include <cstring>

namespace Kelmora
{

namespace
{
    const juce::String factoryPrefix ("Factory - ");

    int groupRank (const PresetDescriptor& d) noexcept
    {
        return d.factory ? 0 : (d.pack ? 1 : 2);
    }

    int compareFolders (const PresetDescriptor& a, const PresetDescriptor& b)
    {
        return a.folder.compareNatural (b.folder, false);
    }
}

PresetManager::PresetManager (const ContentLocator& locator)
    : contentLocator (locator)
{
}

//==============================================================================
std::vector<PresetDescriptor> PresetManager::scanPresets() const
{
    std::vector<PresetDescriptor> list;
    appendDirectory (list, contentLocator.getFactoryPresetsDirectory(), true, false);
    appendDirectory (list, ContentPaths::packPresets(), false, true);
    appendDirectory (list, contentLocator.getUserPresetsDirectory(), false, false);
    sortPresets (list);
    return list;
}

void PresetManager::appendDirectory (std::vector<PresetDescriptor>& list, const juce::File& folder, bool factory, bool pack)
{
    if (! folder.isDirectory())
        return;

    // Names and folders are read from the path's bytes and shown as text: a
    // file named in Latin-1 is listed under its shown name and loads; one
    // whose path the plug-in cannot use is listed too, and refused with the
    // reason when it is chosen.
    const auto folderPath = NameBytes::bytesOf (folder.getFullPathName());

    const auto describe = [&] (const juce::String& path)
    {
        PresetDescriptor descriptor;
        descriptor.factory = factory;
        descriptor.pack = pack;
        descriptor.name = NameBytes::shownNameWithoutExtension (juce::File::createFileWithoutCheckingPath (path));

        if (factory && descriptor.name.startsWithIgnoreCase (factoryPrefix))
            descriptor.name = descriptor.name.substring (factoryPrefix.length()).trim();

        // The walk builds every path from its folder's, so the file's lies
        // below the folder's, one "/" after it.
        const auto bytes = NameBytes::bytesOf (path);
        const auto below = bytes.substr (juce::jmin (bytes.size(), folderPath.size() + (! folderPath.empty() && folderPath.back() == '/' ? 0 : 1)));
        if (const auto slash = below.rfind ('/'); slash != std::string_view::npos)
            descriptor.folder = NameBytes::shown (NameBytes::fromBytes (below.substr (0, slash)));

        return descriptor;
    };

    FileChecks::forEachRegularFile (folder, "*" + juce::String (PresetFile::extension), true,
        [&] (const juce::File& file)
        {
            auto descriptor = describe (file.getFullPathName());
            descriptor.file = file;
            list.push_back (std::move (descriptor));
            return true;
        },
        [&] (const juce::String& path, const juce::String& why)
        {
            auto descriptor = describe (path);
            descriptor.unusable = "The preset file cannot be used: "
                                + NameBytes::describeUnusable (juce::File::createFileWithoutCheckingPath (path), why) + ".";
            list.push_back (std::move (descriptor));
            return true;
        });
}

void PresetManager::sortPresets (std::vector<PresetDescriptor>& list)
{
    // Groups first, then folders; folders that differ only in letter case
    // count as one folder, and their entries keep the order they were found in.
    std::stable_sort (list.begin(), list.end(), [] (const PresetDescriptor& a, const PresetDescriptor& b)
    {
        if (groupRank (a) != groupRank (b))
            return groupRank (a) < groupRank (b);
        return compareFolders (a, b) < 0;
    });

    // Within one folder, by name.
    for (auto first = list.begin(); first != list.end();)
    {
        auto last = std::find_if (first, list.end(), [&] (const PresetDescriptor& d)
        {
            return groupRank (d) != groupRank (*first) || compareFolders (d, *first) != 0;
        });

        const bool oneSpelling = std::all_of (first, last, [&] (const PresetDescriptor& d) { return d.folder == first->folder; });

        if (oneSpelling)
            std::stable_sort (first, last, [] (const PresetDescriptor& a, const PresetDescriptor& b)
            {
                return a.name.compareNatural (b.name, false) < 0;
            });

        first = last;
    }
}

//==============================================================================
juce::File PresetManager::normalisePresetFile (const juce::File& file) const
{
    if (file == juce::File())
        return {};

    if (NameBytes::isUtf8 (file.getFullPathName()))
        return file.hasFileExtension (PresetFile::extension) ? file : file.withFileExtension (PresetFile::extension);

    // The framework's extension functions misread a name that is not UTF-8.
    if (NameBytes::hasExtension (file, PresetFile::extension))
        return file;

    const auto path = NameBytes::bytesOf (file.getFullPathName());
    const auto nameStart = path.rfind ('/') + 1;
    const auto stem = NameBytes::nameWithoutExtension (file);
    return juce::File (NameBytes::fromBytes (std::string (path.substr (0, nameStart)) + std::string (NameBytes::bytesOf (stem))
                                             + PresetFile::extension));
}

juce::ValueTree PresetManager::stripDocumentState (juce::ValueTree tree)
{
    return PresetFile::stripDocumentState (tree);
}

juce::Result PresetManager::savePreset (const juce::File& file, const juce::String& name,
                                        juce::AudioProcessorValueTreeState& parameters,
                                        const AssetReference& sample, const AssetReference& impulseResponse,
                                        const juce::ValueTree& midiMap, const juce::String& uiColours) const
{
    const auto target = normalisePresetFile (file);

    if (target == juce::File())
        return juce::Result::fail ("No preset file was selected.");

    if (const auto why = NameBytes::whyUnusable (target.getFullPathName()); why.isNotEmpty())
        return juce::Result::fail ("The preset cannot be written to " + NameBytes::describeUnusable (target, why) + ".");

    const auto folder = target.getParentDirectory();

    if (! FileChecks::createFolder (folder))
    {
        auto reason = folder.createDirectory().getErrorMessage();
        if (reason.isEmpty())
            reason = folder.getFullPathName();
        return juce::Result::fail ("Could not create the preset directory: " + reason);
    }

    auto state = stripDocumentState (ParameterStateTools::captureCompleteState (parameters));

    if (midiMap.isValid())
    {
        for (auto old = state.getChildWithName (midiMap.getType()); old.isValid(); old = state.getChildWithName (midiMap.getType()))
            state.removeChild (old, nullptr);
        state.appendChild (midiMap.createCopy(), nullptr);
    }

    if (uiColours.isNotEmpty())
        state.setProperty ("uiColours", uiColours, nullptr);

    const auto document = PresetFile::makeDocument (name.isNotEmpty() ? name : target.getFileNameWithoutExtension(),
                                                    juce::Time::getCurrentTime(), state, sample, impulseResponse);
    const auto xml = document.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("Could not serialise the preset state.");

    // The default text form: XML declaration naming UTF-8, lines wrapped at
    // 60 columns, CR LF line ends.
    const auto text = xml->toString();
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);

    // Never a file that loading it again would refuse; an earlier file of
    // the name stays as it was.
    if (numBytes > PresetFile::maxFileBytes)
        return juce::Result::fail ("The preset would be too large to load again (" + juce::String ((juce::int64) numBytes)
                                   + " bytes; a preset can hold at most " + juce::String ((juce::int64) PresetFile::maxFileBytes)
                                   + "). Nothing was written.");
    if (const auto why = BoundedXml::whyUnreadable (bytes, numBytes, PresetFile::readLimits); why.isNotEmpty())
        return juce::Result::fail ("The preset could not be loaded again (" + why + "). Nothing was written.");

    if (! FileChecks::replaceFileAtomically (target, bytes, numBytes))
        return juce::Result::fail ("Could not write the preset file.");

    return juce::Result::ok();
}

juce::Result PresetManager::loadPreset (const juce::File& file, LoadedPreset& out) const
{
    // Directories, devices and pipes are never opened.
    if (! FileChecks::isRegularFile (file))
        return juce::Result::fail ("The selected preset file does not exist.");

    // Listed under its shown name, but never made the current preset file:
    // the framework's path functions cannot be trusted with its name.
    if (const auto why = NameBytes::whyUnusable (file.getFullPathName()); why.isNotEmpty())
        return juce::Result::fail ("The preset file cannot be used: " + NameBytes::describeUnusable (file, why) + ".");

    const auto outcome = BoundedXml::readFile (file, PresetFile::readLimits);

    if (! outcome.ok())
        return juce::Result::fail ("The preset XML could not be read: " + outcome.error);

    return PresetFile::read (*outcome.element, NameBytes::shownNameWithoutExtension (file), out);
}

} // namespace Kelmora
