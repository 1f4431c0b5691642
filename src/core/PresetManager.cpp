/*
 * Lists the presets found on disk and saves and loads single preset files. A scan walks the
 * factory, pack and user folders into one list of descriptors and sorts it by group, folder and
 * name. A save builds the whole document in memory, reads its text back under the loader's own
 * limits, and replaces the target only when the result matches. A load checks the path and the
 * bounded XML, then leaves the content to PresetFile::read. Failures come back as a juce::Result
 * with a message for the user.
 */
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

    // Factory presets come first (0), then packs (1), then the user's own (2), which are those
    // with neither flag set.
    int groupRank (const PresetDescriptor& d) noexcept
    {
        return d.factory ? 0 : (d.pack ? 1 : 2);
    }

    // Natural order without regard to case: "Bass 2" comes before "Bass 10", and "Pads" and "pads"
    // compare as 0.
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
    // The list is built afresh from disk on each call. The two flags are factory and pack; both
    // false marks a user preset.
    std::vector<PresetDescriptor> list;
    appendDirectory (list, contentLocator.getFactoryPresetsDirectory(), true, false);
    appendDirectory (list, ContentPaths::packPresets(), false, true);
    appendDirectory (list, contentLocator.getUserPresetsDirectory(), false, false);
    sortPresets (list);
    return list;
}

void PresetManager::appendDirectory (std::vector<PresetDescriptor>& list, const juce::File& folder, bool factory, bool pack)
{
    // A folder that does not exist adds nothing and is no error.
    if (! folder.isDirectory())
        return;

    // Names and folders are read from the path's bytes and shown as text: a
    // preset file whose path the plug-in cannot use (a name outside UTF-8) is
    // listed under its shown name too, and refused with the reason when it is
    // chosen.
    const auto folderPath = NameBytes::bytesOf (folder.getFullPathName());

    // Fills in what the path alone tells: group, name and folder. The callers add the file, or the
    // reason it cannot be used. The start of the part below the folder is clamped to the path's
    // size, since substr throws past the end.
    const auto describe = [&] (std::string_view path)
    {
        PresetDescriptor descriptor;
        descriptor.factory = factory;
        descriptor.pack = pack;

        // The walk builds every path from its folder's, so the file's lies
        // below the folder's, one "/" after it.
        const auto below = path.substr (juce::jmin (path.size(), folderPath.size() + (! folderPath.empty() && folderPath.back() == '/' ? 0 : 1)));
        // With the folder "/p", the path "/p/Bass/Sub 1.kmpreset" leaves "Bass/Sub 1.kmpreset":
        // folder "Bass", name "Sub 1". A file directly in "/p" has no slash left and gets an empty
        // folder.
        const auto slash = below.rfind ('/');
        auto name = slash == std::string_view::npos ? below : below.substr (slash + 1);

        // Only the last dot counts, so "Pad v1.2.kmpreset" becomes "Pad v1.2". A name whose only
        // dot is its first character stays whole instead of becoming empty.
        if (const auto dot = name.rfind ('.'); dot != std::string_view::npos && dot > 0)
            name = name.substr (0, dot);

        descriptor.name = NameBytes::shown (name);

        // "Factory - Warm Pad" is listed as "Warm Pad". A pack or user preset named that way keeps
        // its full name.
        if (factory && descriptor.name.startsWithIgnoreCase (factoryPrefix))
            descriptor.name = descriptor.name.substring (factoryPrefix.length()).trim();

        if (slash != std::string_view::npos)
            descriptor.folder = NameBytes::shown (below.substr (0, slash));

        return descriptor;
    };

    FileChecks::forEachRegularFile (folder, "*" + juce::String (PresetFile::extension), true,
        [&] (const juce::File& file)
        {
            auto descriptor = describe (NameBytes::bytesOf (file.getFullPathName()));
            descriptor.file = file;
            list.push_back (std::move (descriptor));
            return true;
        },
        [&] (std::string_view path, const juce::String& why)
        {
            // No juce::File is set here. The path's exact bytes are kept beside the message,
            // because the shown text may not lead back to them.
            auto descriptor = describe (path);
            descriptor.unusable = "The preset file cannot be used: " + NameBytes::describeUnusable (path, why) + ".";
            descriptor.unusableBytes = std::string (path);
            list.push_back (std::move (descriptor));
            return true;
        });
}

// Sorts in two passes: the first brings each group's folders together, the second orders names
// inside each folder. The second relies on the first, since it finds a folder's entries as one
// unbroken run.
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
        // The run ends at the first entry of another group or folder. It holds at least the entry
        // at first, so the loop moves on each time.
        auto last = std::find_if (first, list.end(), [&] (const PresetDescriptor& d)
        {
            return groupRank (d) != groupRank (*first) || compareFolders (d, *first) != 0;
        });

        // A run that mixes "Pads" and "pads" is not sorted by name, which leaves the order of the
        // first, stable pass in place.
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
    // An empty file stays empty, so savePreset can tell that nothing was selected.
    if (file == juce::File())
        return {};

    // "Lead" becomes "Lead.kmpreset". An existing other extension is replaced, not added to:
    // "Lead.xml" also becomes "Lead.kmpreset".
    return file.hasFileExtension (PresetFile::extension) ? file : file.withFileExtension (PresetFile::extension);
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
    // savePresetToFile passes a file that is already normalised; a second pass leaves it
    // unchanged.
    const auto target = normalisePresetFile (file);

    if (target == juce::File())
        return juce::Result::fail ("No preset file was selected.");

    // Checked before the folder is created, so a refused path leaves no new folder behind.
    if (const auto refused = NameBytes::refusal (target.getFullPathName()); refused.isNotEmpty())
        return juce::Result::fail ("The preset cannot be written to " + refused + ".");

    const auto folder = target.getParentDirectory();

    if (! FileChecks::createFolder (folder))
    {
        // createFolder gives no reason, so juce::File tries once more for its error text. The
        // folder's path stands in when that attempt reports none.
        auto reason = folder.createDirectory().getErrorMessage();
        if (reason.isEmpty())
            reason = folder.getFullPathName();
        return juce::Result::fail ("Could not create the preset directory: " + reason);
    }

    // The document carries the assets and the name itself, so the state's own entries for them are
    // dropped first.
    auto state = stripDocumentState (ParameterStateTools::captureCompleteState (parameters));

    if (midiMap.isValid())
    {
        // The given map replaces every child of its type, so the preset never holds two. Without a
        // valid map, whatever the state carries stays.
        for (auto old = state.getChildWithName (midiMap.getType()); old.isValid(); old = state.getChildWithName (midiMap.getType()))
            state.removeChild (old, nullptr);
        state.appendChild (midiMap.createCopy(), nullptr);
    }

    // An empty string leaves any "uiColours" already in the state as it is.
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
    // The pointer refers to the storage of text, which must stay alive and unchanged until the
    // file is written. The count leaves out the terminating zero.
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

    // Nor one whose sample or response would read back as another reference
    // (a text past the reader's cap reads as empty).
    const auto readsBackAs = [] (const AssetReference& read, const AssetReference& written)
    {
        // makeAssets leaves out an empty reference, so for one of those it is enough that the read
        // one is empty too; their other fields need not match.
        return written.isEmpty() ? read.isEmpty() : read == written;
    };
    // Used for this comparison only, which is why parse gets an empty fallback name.
    LoadedPreset readBack;
    if (! PresetFile::parse (bytes, numBytes, {}, readBack).wasOk()
        || ! readsBackAs (readBack.sample, sample) || ! readsBackAs (readBack.impulseResponse, impulseResponse))
        return juce::Result::fail ("The preset could not be loaded again (its sample or impulse response would not read back "
                                   "as the file it names). Nothing was written.");

    // Kept as the last step: each refusal above returns before the target is touched, though its
    // folder may have been created by then.
    if (! FileChecks::replaceFileAtomically (target, bytes, numBytes))
        return juce::Result::fail ("Could not write the preset file.");

    return juce::Result::ok();
}

juce::Result PresetManager::loadPreset (const juce::File& file, LoadedPreset& out) const
{
    // Directories, devices and pipes are never opened.
    if (! FileChecks::isRegularFile (file))
        return juce::Result::fail ("The selected preset file does not exist.");

    // Never made the current preset file: presets store its path.
    if (const auto refused = NameBytes::refusal (file.getFullPathName()); refused.isNotEmpty())
        return juce::Result::fail ("The preset file cannot be used: " + refused + ".");

    // The path is not normalised as it is for saving, so the content decides whether it is a
    // preset, not the extension. The limits are the ones savePreset tested its text against.
    const auto outcome = BoundedXml::readFile (file, PresetFile::readLimits);

    if (! outcome.ok())
        return juce::Result::fail ("The preset XML could not be read: " + outcome.error);

    // The file's name stands in when the document has no "name". out is assigned only once read
    // has accepted the document, so a failed load leaves the caller's preset alone.
    return PresetFile::read (*outcome.element, file.getFileNameWithoutExtension(), out);
}

} // namespace Kelmora
