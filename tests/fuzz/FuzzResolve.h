#pragma once

// What the instrument does with a stored reference it has read: looks for
// its file (ContentLocator::resolve, which makes files of the paths it
// accepts), and reads the names of the paths the plug-in takes as the
// framework reads them.

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/NameBytes.h"

inline void touchFile (const juce::File& file)
{
    (void) file.getFileName().length();
    (void) file.getFileNameWithoutExtension().length();
    (void) file.getFileExtension().length();
    (void) file.hasFileExtension ("wav;wave;aif;aiff;flac");
    (void) file.getParentDirectory().getFullPathName().length();
}

inline void resolveAsTheInstrumentDoes (const Kelmora::AssetReference& reference)
{
    touchFile (Kelmora::ContentLocator().resolve (reference));

    for (const auto* text : { &reference.absolutePath, &reference.fileName })
        if (text->startsWithChar ('/') && Kelmora::NameBytes::whyUnusable (*text).isEmpty())
            touchFile (juce::File (*text));
}
