#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace KelmoraTools
{
/** Points HOME at a fresh folder for its lifetime: the processor's
    first-start work (content folders, factory presets, settings) then
    touches nothing of the user's. */
class ScopedHome
{
public:
    ScopedHome()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kelmora-content-tools", "", false);
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File contentRoot() const { return folder.getChildFile ("Documents/Pallowen Audio/Kelmora"); }

    /** Installs the factory samples and impulse responses of a generated
        content folder into this home's content folder, as an installer does. */
    void installFactoryContent (const juce::File& contentFolder) const
    {
        for (const auto* name : { "Factory Samples", "Impulse Responses" })
        {
            const auto to = contentRoot().getChildFile (name);
            to.createDirectory();
            for (const auto& f : contentFolder.getChildFile (name).findChildFiles (juce::File::findFiles, false))
                f.copyFileTo (to.getChildFile (f.getFileName()));
        }
    }

private:
    juce::File folder;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};
} // namespace KelmoraTools
