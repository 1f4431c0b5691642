#include "core/AssetReference.h"

#include "core/BoundedXml.h"
#include "core/ContentLocator.h"
#include "core/FileChecks.h"
#include "core/NameBytes.h"

namespace Kelmora
{

namespace
{
    const juce::Identifier kindId ("kind");
    const juce::Identifier contentIdId ("contentId");
    const juce::Identifier factoryRelativePathId ("factoryRelativePath");
    const juce::Identifier userRelativePathId ("userRelativePath");
    const juce::Identifier absolutePathId ("absolutePath");
    const juce::Identifier fileNameId ("fileName");
    const juce::Identifier sha256Id ("sha256");
    const juce::Identifier fileSizeId ("fileSize");
}

bool AssetReference::isEmpty() const
{
    return contentId.isEmpty()
        && factoryRelativePath.isEmpty()
        && userRelativePath.isEmpty()
        && absolutePath.isEmpty()
        && fileName.isEmpty();
}

juce::ValueTree AssetReference::toValueTree (const juce::Identifier& type) const
{
    juce::ValueTree tree (type);
    tree.setProperty (kindId, kindToString (kind), nullptr);
    tree.setProperty (contentIdId, contentId, nullptr);
    tree.setProperty (factoryRelativePathId, juce::String(), nullptr);
    tree.setProperty (userRelativePathId, juce::String(), nullptr);
    tree.setProperty (absolutePathId, juce::String(), nullptr);
    tree.setProperty (fileNameId, juce::String(), nullptr);
    tree.setProperty (sha256Id, sha256, nullptr);
    tree.setProperty (fileSizeId, fileSize, nullptr);

    // The names in their places, and any escaped bytes they were read with
    // after the eight.
    const auto store = [&] (const juce::Identifier& id, const juce::String& text)
    {
        NameBytes::storeName (tree, id, text, escapedNames[id].toString());
    };
    store (factoryRelativePathId, factoryRelativePath);
    store (userRelativePathId, userRelativePath);
    store (absolutePathId, absolutePath);
    store (fileNameId, fileName);
    return tree;
}

AssetReference AssetReference::fromValueTree (const juce::ValueTree& tree)
{
    AssetReference reference;

    if (! tree.isValid())
        return reference;

    const auto text = [&tree] (const juce::Identifier& id) { return BoundedXml::textWithin (tree.getProperty (id), maxTextBytes); };

    reference.kind = kindFromString (text (kindId));
    reference.contentId = text (contentIdId);
    reference.sha256 = text (sha256Id);
    reference.fileSize = static_cast<juce::int64> (tree.getProperty (fileSizeId, juce::var ((juce::int64) 0)));

    // The full path's refusal names the file best; the file name's, then
    // the relative paths', stand in when there is none.
    for (const auto& [id, field] : { std::pair { absolutePathId, &reference.absolutePath },
                                     std::pair { fileNameId, &reference.fileName },
                                     std::pair { userRelativePathId, &reference.userRelativePath },
                                     std::pair { factoryRelativePathId, &reference.factoryRelativePath } })
    {
        const auto stored = NameBytes::readName (tree, id, maxTextBytes);
        *field = stored.text;

        if (stored.namesNoFile())
        {
            reference.escapedNames.set (id, stored.escaped);

            if (reference.refusal.isEmpty())
                reference.refusal = stored.refusal;
        }
    }

    return reference;
}

AssetReference AssetReference::fromFile (const juce::File& file,
                                         AssetKind kind,
                                         const ContentLocator& locator,
                                         const juce::String& contentId,
                                         const juce::String& knownSha256)
{
    AssetReference reference;
    reference.kind = kind;
    reference.contentId = contentId;

    if (! FileChecks::isRegularFile (file))
        return reference;

    reference.absolutePath = file.getFullPathName();
    reference.fileName = file.getFileName();
    reference.fileSize = file.getSize();
    reference.factoryRelativePath = locator.makeFactoryRelativePath (file);
    reference.userRelativePath = locator.makeUserRelativePath (file);
    reference.sha256 = knownSha256.isNotEmpty() ? knownSha256 : FileChecks::sha256Hex (file);
    return reference;
}

juce::String AssetReference::kindToString (AssetKind kind)
{
    return kind == AssetKind::impulseResponse ? "impulseResponse" : "sample";
}

AssetKind AssetReference::kindFromString (const juce::String& text)
{
    return text.equalsIgnoreCase ("impulseResponse") ? AssetKind::impulseResponse : AssetKind::sample;
}

bool AssetReference::operator== (const AssetReference& other) const
{
    return kind == other.kind
        && contentId == other.contentId
        && factoryRelativePath == other.factoryRelativePath
        && userRelativePath == other.userRelativePath
        && absolutePath == other.absolutePath
        && fileName == other.fileName
        && sha256 == other.sha256
        && fileSize == other.fileSize
        && escapedNames == other.escapedNames;
}

} // namespace Kelmora
