#pragma once

// What the host tests of the manual share: a fresh home for the instrument
// with a stand-in for the desktop's opener, and a look at screen shots of
// the editor (what changed, whether the viewer shows the manual's page).

#include "host/manual/HostX11Driver.h"
#include "support/ManualClickPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>

namespace KelmoraTest::ManualHost
{
namespace Points = KelmoraTest::ManualClickPoints;

/** A fresh home (COMPACT at 980 x 750, settings seeded, so the click points
    hold) and a stand-in for the desktop's opener first on the PATH, which
    writes down what it was handed, for the life of the object. */
struct ManualHome
{
    ManualHome()
    {
        home.createDirectory();
        const auto config = home.getChildFile (".config");
        const auto ui = config.getChildFile ("Pallowen Audio/Kelmora/ui-settings.xml");
        ui.getParentDirectory().createDirectory();
        juce::XmlElement settings ("KelmoraUiSettings");
        settings.setAttribute ("scalingMode", 0);
        settings.setAttribute ("factoryPalettesSeeded", 1);
        settings.writeTo (ui);
        const auto size = config.getChildFile ("Pallowen/Kelmora/editor-size.txt");
        size.getParentDirectory().createDirectory();
        size.replaceWithText (juce::String (Points::editorWidth) + "," + juce::String (Points::editorHeight));

        bin.createDirectory();
        const auto opener = bin.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/calls.txt\"\n", false, false, "\n");
        opener.setExecutePermission (true);

        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~ManualHome()
    {
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    /** What the opener was handed, one line a call. */
    juce::StringArray openerCalls() const
    {
        juce::StringArray lines;
        lines.addLines (bin.getChildFile ("calls.txt").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Where the instrument keeps its copy of the manual under this home. */
    juce::File manualCopy() const
    {
        return home.getChildFile (".config/Pallowen Audio/Kelmora/Manual/Kelmora-Frenn-User-Manual.html");
    }

    /** A preset of that name saved anywhere under the home, or a null file. */
    juce::File savedPreset (const juce::String& name) const
    {
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, name + ".kmpreset", juce::File::findFiles))
            return entry.getFile();

        return {};
    }

    juce::File home = juce::File::createTempFile ("manual-home");
    juce::File bin = home.getChildFile ("bin");
    juce::String previousHome, previousPath;
};

inline int distance (std::uint32_t a, std::uint32_t b)
{
    const auto channel = [] (std::uint32_t c, int shift) { return (int) ((c >> shift) & 0xff); };
    return std::abs (channel (a, 16) - channel (b, 16)) + std::abs (channel (a, 8) - channel (b, 8)) + std::abs (channel (a, 0) - channel (b, 0));
}

/** Shares of the viewer's page area (below its header). */
struct PageLook
{
    double paper = 0, bright = 0, white = 0;
};

/** The page area of the viewer: the manual's dark paper with light text; an
    empty web view is white, the editor is something else again. */
inline PageLook lookAtPage (const HostX11::Shot& shot)
{
    PageLook look;
    int count = 0;

    for (int y = Points::pageTop + 4; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2)
        {
            const auto p = shot.at (x, y);
            const int luma = (int) (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
            look.paper += distance (p, 0x070a14) < 24 ? 1 : 0;
            look.bright += luma > 140 ? 1 : 0;
            look.white += luma > 240 ? 1 : 0;
            ++count;
        }

    if (count > 0)
    {
        look.paper /= count;
        look.bright /= count;
        look.white /= count;
    }

    return look;
}

/** Whether the viewer's page area shows the manual (what it looked like, for
    a failure message). */
inline bool showsTheManual (const HostX11::Shot& shot, PageLook& look)
{
    look = lookAtPage (shot);
    return look.paper > 0.4 && look.bright > 0.002 && look.white < 0.05;
}

inline bool showsTheManual (const HostX11::Shot& shot)
{
    PageLook look;
    return showsTheManual (shot, look);
}

/** The share of pixels that differ clearly, below the banner (whose woven logo
    moves) and above the status line. */
inline double changedShare (const HostX11::Shot& a, const HostX11::Shot& b)
{
    int changed = 0, count = 0;

    for (int y = 150; y < juce::jmin (a.height, b.height) - 40; y += 2)
        for (int x = 0; x < juce::jmin (a.width, b.width); x += 2)
        {
            changed += distance (a.at (x, y), b.at (x, y)) > 48 ? 1 : 0;
            ++count;
        }

    return count > 0 ? (double) changed / count : 1.0;
}

/** A host's window at (100, 100) around a plug-in's editor, sized for the
    click points; the editor stays the caller's. */
inline std::unique_ptr<juce::DocumentWindow> hostWindowAround (juce::Component& editor)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Kelmora host", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&editor, true);
    window->setTopLeftPosition (100, 100);
    window->setVisible (true);
    editor.setSize (Points::editorWidth, Points::editorHeight);
    return window;
}

/** Whether something is drawn in the shot: not a blank or black area. */
inline bool isDrawn (const HostX11::Shot& shot)
{
    int bright = 0, count = 0;

    for (size_t i = 0; i < shot.pixels.size(); i += 7, ++count)
    {
        const auto p = shot.pixels[i];
        bright += (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10 > 100 ? 1 : 0;
    }

    return count > 0 && bright > count / 100;
}

/** Keeps a shot for inspection, in manual-host-shots beside the tests. */
inline void keep (const HostX11::Shot& shot, const juce::String& name)
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("manual-host-shots");
    folder.createDirectory();
    HostX11::save (shot, folder.getChildFile (name + ".ppm").getFullPathName().toStdString());
}
} // namespace KelmoraTest::ManualHost
