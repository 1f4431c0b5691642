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

    // The names in their places, and the exact bytes of one that is not
    // UTF-8 after the eight (NameBytes::storeName).
    NameBytes::storeName (tree, factoryRelativePathId, factoryRelativePath);
    NameBytes::storeName (tree, userRelativePathId, userRelativePath);
    NameBytes::storeName (tree, absolutePathId, absolutePath);
    NameBytes::storeName (tree, fileNameId, fileName);
    return tree;
}

AssetReference AssetReference::fromValueTree (const juce::ValueTree& tree)
{
    AssetReference reference;

    if (! tree.isValid())
        return reference;

    const auto text = [&tree] (const juce::Identifier& id) { return BoundedXml::textWithin (tree.getProperty (id), maxTextBytes); };
    const auto name = [&tree] (const juce::Identifier& id) { return NameBytes::readName (tree, id, maxTextBytes); };

    reference.kind = kindFromString (text (kindId));
    reference.contentId = text (contentIdId);
    reference.factoryRelativePath = name (factoryRelativePathId);
    reference.userRelativePath = name (userRelativePathId);
    reference.absolutePath = name (absolutePathId);
    reference.fileName = name (fileNameId);
    reference.sha256 = text (sha256Id);
    reference.fileSize = static_cast<juce::int64> (tree.getProperty (fileSizeId, juce::var ((juce::int64) 0)));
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
    reference.fileName = NameBytes::fileName (file);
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
        && fileSize == other.fileSize;
}

} // namespace Kelmora
