// The shared user-interface settings manager: its file, sharing, notification
// throttle, colour schemes and colour profiles.

#include "support/ThemeFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace KelmoraTest;
using KelmTheme::FamilyValues;

namespace
{
    // The brightness factor 1 for each of the five families. It is both the default brightness and
    // what an empty user slot reports.
    const FamilyValues unitGains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // The order here is what the file must keep: the first-start test joins these 21 names, adds
    // userPalette1 to userPalette4 and compares the result with the written attributes. A new
    // setting has to be entered at the position where the manager writes it.
    const char* const attributeOrder[] {
        "hideLfoLiveOutput", "hideWanderLiveOutput", "relaxedSourceLayout", "staticLfoDisplays",
        "scalingMode", "mothDelay", "smallLogo", "randomiseAmount", "collectSamples",
        "colourPresetRecall", "factoryPalettesSeeded",
        "hueCyan", "brightCyan", "huePurple", "brightPurple", "hueMagenta", "brightMagenta",
        "hueAmber", "brightAmber", "hueBackground", "brightBackground",
    };

    // Entry i belongs to slot i + 1. Each string holds five hues with two decimals, then five
    // gains with three. The first-start test compares the text itself, so even a dropped trailing
    // zero would fail.
    const char* const seedStrings[] {
        "230.00,228.31,229.50,312.50,230.00,1.000,1.000,1.000,1.000,0.000",
        "116.03,189.42,10.37,93.37,277.36,1.000,1.000,1.000,1.000,1.000",
        "317.70,234.50,106.93,189.93,220.50,1.000,1.000,1.000,1.000,0.480",
        "170.73,273.88,49.59,132.59,249.27,1.000,1.000,1.000,1.000,1.000",
    };

    /** The ten values of a colour string, for comparing against a slot. */
    std::pair<FamilyValues, FamilyValues> parseColourString (const juce::String& text)
    {
        // The empty last argument means that no quote characters are recognised. A missing token
        // reads as an empty string and so as 0, which means a short string gives zeros here
        // instead of an error.
        auto tokens = juce::StringArray::fromTokens (text, ",", "");
        FamilyValues hues {}, gains {};

        for (int f = 0; f < 5; ++f)
        {
            hues[(size_t) f] = tokens[f].getFloatValue();
            // Gains follow all the hues, so family f has its gain five tokens further on: for
            // family 3 the hue is token 3 and the gain token 8.
            gains[(size_t) f] = tokens[f + 5].getFloatValue();
        }

        return { hues, gains };
    }

    // Uses non-fatal checks, so one call reports each family that is off. A tolerance of 0 demands
    // exactly equal floats, which suits values that never went through text.
    void expectValues (const FamilyValues& actual, const FamilyValues& expected, float tolerance)
    {
        for (size_t f = 0; f < 5; ++f)
            EXPECT_NEAR (actual[f], expected[f], tolerance) << "family " << f;
    }

    float wrapDegrees (float d)
    {
        // fmod keeps the sign of its first argument, so a negative difference needs one more turn:
        // 30 - 200 = -170 stays -170 here and becomes 190 below.
        auto r = std::fmod (d, 360.0f);
        return r < 0.0f ? r + 360.0f : r;
    }

    // The slack of 0.01 takes up float rounding from subtracting and wrapping hues, so a turn of
    // 49.995 still counts as inside 50 to 110.
    bool within (float value, float lo, float hi) { return value >= lo - 0.01f && value <= hi + 0.01f; }
} // namespace

using KelmThemeSettings = ThemeFixture;

//==============================================================================
TEST_F (KelmThemeSettings, FirstStartWritesDefaultsAndSeedsInOrderWithCrlf)
{
    // The fixture has to start without a settings file, otherwise the defaults checked below could
    // have been read from it.
    ASSERT_FALSE (settingsPath().exists());

    {
        ThemeManagerPointer manager;

        // Seeding writes the file at once, without any message-loop turn.
        ASSERT_TRUE (settingsPath().existsAsFile());

        const auto& s = manager->settings;
        EXPECT_FALSE (s.hideLfoLiveOutput);
        EXPECT_FALSE (s.hideWanderLiveOutput);
        EXPECT_FALSE (s.staticLfoDisplays);
        EXPECT_FALSE (s.relaxedSourceLayout);
        EXPECT_EQ (s.scalingMode, 1);
        EXPECT_FALSE (s.colourPresetRecall);
        EXPECT_EQ (s.mothDelay, 0);
        EXPECT_FALSE (s.smallLogo);
        EXPECT_EQ (s.randomiseAmount, 2);
        EXPECT_FALSE (s.collectSamples);
        expectValues (s.hues, KelmTheme::defaultHues(), 0.0f);
        expectValues (s.brightness, unitGains, 0.0f);

        for (int slot = 1; slot <= 4; ++slot)
            EXPECT_TRUE (manager->paletteStored (slot)) << slot;

        // Only slots 1 to 4 are seeded. The attribute list further down relies on it, because an
        // empty slot has no attribute in the file.
        for (int slot = 5; slot <= 16; ++slot)
            EXPECT_FALSE (manager->paletteStored (slot)) << slot;
    }

    // UTF-8 without a byte-order mark, with the XML header first.
    juce::MemoryBlock bytes;
    // The file is loaded as raw bytes, since reading it as a string could swallow a byte-order
    // mark or hide the line endings that are checked here.
    ASSERT_TRUE (settingsPath().loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // 0xef is the first byte of the UTF-8 byte-order mark. The cast is needed because plain char
    // may be signed, and then the byte would compare as a negative number.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);

    // Every line ends in CRLF.
    for (int i = text.indexOfChar ('\n'); i >= 0; i = text.indexOfChar (i + 1, '\n'))
        ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;

    const auto xml = readSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KelmoraUiSettings"));
    EXPECT_EQ (xml->getNumChildElements(), 0);

    juce::StringArray expectedOrder (attributeOrder, (int) std::size (attributeOrder));
    for (int slot = 1; slot <= 4; ++slot)
        expectedOrder.add ("userPalette" + juce::String (slot));

    juce::StringArray actualOrder;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        actualOrder.add (xml->getAttributeName (i));

    EXPECT_EQ (actualOrder.joinIntoString (" "), expectedOrder.joinIntoString (" "));

    // The raw text keeps the same order.
    int lastPosition = -1;
    for (const auto& name : expectedOrder)
    {
        // The "=" makes the search match a whole attribute name. A missing name gives -1, which is
        // never greater than lastPosition, so it fails the same check as a wrong order.
        const auto position = text.indexOf (name + "=");
        EXPECT_GT (position, lastPosition) << name;
        lastPosition = position;
    }

    // Booleans and integers as integers, colours as decimal numbers.
    for (auto name : { "hideLfoLiveOutput", "hideWanderLiveOutput", "relaxedSourceLayout", "staticLfoDisplays",
                       "smallLogo", "collectSamples", "colourPresetRecall", "mothDelay" })
        EXPECT_EQ (xml->getStringAttribute (name), "0") << name;

    EXPECT_EQ (xml->getStringAttribute ("scalingMode"), "1");
    EXPECT_EQ (xml->getStringAttribute ("randomiseAmount"), "2");
    EXPECT_EQ (xml->getStringAttribute ("factoryPalettesSeeded"), "1");
    // The tolerance is just over half a unit of the second decimal, so the check accepts a hue
    // written rounded to 193.93 as well as the unrounded value behind it.
    EXPECT_NEAR (xml->getDoubleAttribute ("hueCyan"), 193.93, 0.006);
    EXPECT_NEAR (xml->getDoubleAttribute ("hueBackground"), 228.57, 0.006);
    // The fallback of -1 lies outside the background's gain range of 0 to 2, so a missing
    // attribute cannot be mistaken for a stored gain.
    EXPECT_EQ (xml->getDoubleAttribute ("brightBackground", -1.0), 1.0);

    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ (xml->getStringAttribute ("userPalette" + juce::String (slot)), juce::String (seedStrings[slot - 1])) << slot;
}

// Seeding depends on two things: the flag in the file must be off, and the slot must be empty.
// With slots 1 and 3 taken, only 2 and 4 are filled. Once the flag is on, a slot the user empties
// stays empty.
TEST_F (KelmThemeSettings, FactorySchemesAreSeededOnceAndNeverOverAUserScheme)
{
    // An older file that never seeded, with the user's own schemes in slots 1 and 3.
    writeSettingsFile ({ { "factoryPalettesSeeded", "0" },
                         { "userPalette1", "1,2,3,4,5,1,1,1,1,1" },
                         { "userPalette3", "6,7,8,9,10,0.5,0.5,0.5,0.5,0.5" } });

    {
        ThemeManagerPointer manager;
        expectValues (manager->paletteHues (1), { 1, 2, 3, 4, 5 }, 1.0e-4f);
        expectValues (manager->paletteHues (3), { 6, 7, 8, 9, 10 }, 1.0e-4f);

        const auto [seed2Hues, seed2Gains] = parseColourString (seedStrings[1]);
        const auto [seed4Hues, seed4Gains] = parseColourString (seedStrings[3]);
        expectValues (manager->paletteHues (2), seed2Hues, 1.0e-4f);
        expectValues (manager->paletteBrightness (2), seed2Gains, 1.0e-4f);
        expectValues (manager->paletteHues (4), seed4Hues, 1.0e-4f);

        // Written at once.
        EXPECT_TRUE (readSettingsFile()->getBoolAttribute ("factoryPalettesSeeded"));

        // The user empties slot 2.
        EXPECT_TRUE (manager->clearPalette (2));
    }

    // The first manager wrote the cleared slot when its holder went away, so this one reads a file
    // with the flag set and no userPalette2.
    ThemeManagerPointer later;
    EXPECT_FALSE (later->paletteStored (2));
    EXPECT_TRUE (later->paletteStored (1));
    EXPECT_TRUE (later->paletteStored (3));
    EXPECT_TRUE (later->paletteStored (4));
    expectValues (later->paletteHues (1), { 1, 2, 3, 4, 5 }, 1.0e-4f);
}

// Each row writes a file with one setting, builds a manager from it and compares the value that
// arrives in Settings.
TEST_F (KelmThemeSettings, ValuesReadFromTheFileAreClamped)
{
    using Getter = std::function<double (const KelmTheme::Settings&)>;
    // The getter turns its setting into a double, so that integers, floats and booleans (as 1 or
    // 0) can share one table and one comparison.
    struct Case { const char* attribute; const char* value; Getter get; double expected; };

    const auto scaling    = [] (const KelmTheme::Settings& s) { return (double) s.scalingMode; };
    const auto moth       = [] (const KelmTheme::Settings& s) { return (double) s.mothDelay; };
    const auto randomise  = [] (const KelmTheme::Settings& s) { return (double) s.randomiseAmount; };
    const auto hueCyan    = [] (const KelmTheme::Settings& s) { return (double) s.hues[0]; };
    const auto hueBack    = [] (const KelmTheme::Settings& s) { return (double) s.hues[4]; };
    const auto brightCyan = [] (const KelmTheme::Settings& s) { return (double) s.brightness[0]; };
    const auto brightAmb  = [] (const KelmTheme::Settings& s) { return (double) s.brightness[3]; };
    const auto brightBack = [] (const KelmTheme::Settings& s) { return (double) s.brightness[4]; };
    const auto hideLfo    = [] (const KelmTheme::Settings& s) { return s.hideLfoLiveOutput ? 1.0 : 0.0; };
    const auto smallLogo  = [] (const KelmTheme::Settings& s) { return s.smallLogo ? 1.0 : 0.0; };
    const auto collect    = [] (const KelmTheme::Settings& s) { return s.collectSamples ? 1.0 : 0.0; };

    // The rows sit on and beyond the limits: scaling mode and randomise amount 0 to 2, moth delay
    // 0 to 4, hues 0 to 360, gains 0.5 to 1.5 but 0 to 2 for the background. An infinite hue is
    // clamped to 360, while "nan" has no place in a range and gives the default.
    const Case cases[] {
        { "scalingMode",       "7",     scaling,    2 },
        { "scalingMode",       "-3",    scaling,    0 },
        { "scalingMode",       "0",     scaling,    0 },
        { "mothDelay",         "9",     moth,       4 },
        { "mothDelay",         "-1",    moth,       0 },
        { "mothDelay",         "3",     moth,       3 },
        { "randomiseAmount",   "5",     randomise,  2 },
        { "randomiseAmount",   "-2",    randomise,  0 },
        { "randomiseAmount",   "1",     randomise,  1 },
        { "hueCyan",           "400",   hueCyan,    360 },
        { "hueCyan",           "-10",   hueCyan,    0 },
        { "hueCyan",           "123.5", hueCyan,    123.5 },
        { "hueCyan",           "nan",   hueCyan,    KelmTheme::defaultHue (0) },
        { "hueBackground",     "12",    hueBack,    12 },
        { "hueBackground",     "inf",   hueBack,    360 },
        { "brightCyan",        "0.2",   brightCyan, 0.5 },
        { "brightCyan",        "1.7",   brightCyan, 1.5 },
        { "brightCyan",        "nan",   brightCyan, 1.0 },
        { "brightAmber",       "2",     brightAmb,  1.5 },
        { "brightBackground",  "3",     brightBack, 2.0 },
        { "brightBackground",  "-1",    brightBack, 0.0 },
        { "brightBackground",  "0.25",  brightBack, 0.25 },
        { "hideLfoLiveOutput", "1",     hideLfo,    1 },
        { "smallLogo",         "1",     smallLogo,  1 },
        { "collectSamples",    "1",     collect,    1 },
        { "someOtherSetting",  "1",     brightCyan, 1.0 },   // a file without "brightCyan" gives 1.0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.value);
        // The seeded flag keeps the factory schemes out of this test. The file must be written
        // before the manager is made, because the manager reads it only while it is being built.
        writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { c.attribute, c.value } });

        // The manager dies at the end of each pass. If a holder lived on outside the loop, later
        // passes would share it and never read their own file.
        ThemeManagerPointer manager;
        EXPECT_NEAR (c.get (manager->settings), c.expected, 1.0e-4);
    }
}

TEST_F (KelmThemeSettings, RecallSettingFromTheFileIsPublished)
{
    writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { "colourPresetRecall", "1" }, { "hueCyan", "100" } });

    ThemeManagerPointer manager;
    EXPECT_TRUE (manager->settings.colourPresetRecall);
    // The state string is read without going through the manager, so the manager must have
    // published it while loading. Its fields are hues with two decimals: 100.00 comes from the
    // file, 256.44 is the default for the huePurple that the file leaves out.
    EXPECT_TRUE (KelmTheme::recallStateString().startsWith ("100.00,256.44,"));
}

TEST_F (KelmThemeSettings, RejectedSchemeStringLeavesTheSlotEmptyAndIsNotWrittenAgain)
{
    // Slot 5 has nine values, one short of the ten a scheme needs, while slot 6 is complete. One
    // bad string must not cost the user the other slots.
    writeSettingsFile ({ { "factoryPalettesSeeded", "1" },
                         { "userPalette5", "1,2,3,4,5,1,1,1,1" },
                         { "userPalette6", "1,2,3,4,5,1,1,1,1,1" } });

    {
        ThemeManagerPointer manager;
        EXPECT_FALSE (manager->paletteStored (5));
        // An empty user slot reads as hue 0 and gain 1 in each family, so callers have to ask
        // paletteStored to tell it from a real scheme.
        expectValues (manager->paletteHues (5), { 0, 0, 0, 0, 0 }, 0.0f);
        expectValues (manager->paletteBrightness (5), unitGains, 0.0f);
        EXPECT_TRUE (manager->paletteStored (6));
        // A real change is needed here. With nothing changed the manager writes nothing on its way
        // out, and the rejected string would still be in the file.
        manager->setSmallLogo (true);
    }

    const auto xml = readSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("userPalette5"));
    EXPECT_TRUE (xml->hasAttribute ("userPalette6"));
    EXPECT_TRUE (xml->getBoolAttribute ("smallLogo"));
}

TEST_F (KelmThemeSettings, ForeignOrBrokenFileLeavesDefaultsAndIsReplaced)
{
    // The first text is well-formed XML under another root tag. Its scalingMode of 0 and its
    // seeded flag must both be ignored, so the mode stays 1 and slot 1 is still seeded. The second
    // text does not parse at all.
    for (const char* content : { "<OtherSettings scalingMode=\"0\" factoryPalettesSeeded=\"1\"/>", "not xml at all <" })
    {
        SCOPED_TRACE (content);
        settingsPath().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsPath().replaceWithText (content));

        ThemeManagerPointer manager;
        EXPECT_EQ (manager->settings.scalingMode, 1);
        EXPECT_TRUE (manager->paletteStored (1));

        // The manager is still alive and no message has run, so the replacement must have been
        // written during its construction, along with the seeding.
        const auto xml = readSettingsFile();
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("KelmoraUiSettings"));
    }
}

//==============================================================================
TEST_F (KelmThemeSettings, HoldersShareOneManagerAndTheFileIsReadOnce)
{
    writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { "scalingMode", "0" } });

    {
        ThemeManagerPointer first;
        EXPECT_EQ (first->settings.scalingMode, 0);

        // The file changes behind the first holder's back; a second holder
        // takes the living Manager and does not read the file again.
        writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { "scalingMode", "2" } });

        ThemeManagerPointer second;
        EXPECT_EQ (&second.get(), &first.get());
        // The count covers first and second only; the holder on the other thread is made further
        // down.
        EXPECT_EQ (second.getReferenceCount(), 2);
        EXPECT_EQ (second->settings.scalingMode, 0);

        // A change through one holder is seen through the other.
        second->setMothDelay (3);
        EXPECT_EQ (first->settings.mothDelay, 3);

        // A holder made on another thread takes the same Manager.
        KelmTheme::Manager* seenThere = nullptr;
        // The thread's own holder is gone when the thread ends, but the pointer it leaves stays
        // valid because first and second keep the Manager alive. Joining before the comparison
        // makes the write to seenThere visible here.
        std::thread other ([&] { ThemeManagerPointer third; seenThere = &third.get(); });
        other.join();
        EXPECT_EQ (seenThere, &first.get());
    }

    // The last holder went away with a change pending, so it wrote the file.
    ThemeManagerPointer later;
    // A count of 1 shows that the earlier Manager really ended with its last holder and that this
    // is a new one.
    EXPECT_EQ (later.getReferenceCount(), 1);
    // The value is 0 and not the 2 put into the file from outside: a save writes the manager's
    // whole settings, not just the changed moth delay, so it overwrites an edit made meanwhile.
    EXPECT_EQ (later->settings.scalingMode, 0);
    EXPECT_EQ (later->settings.mothDelay, 3);
}

// The counterpart of the sharing test: once no holder is left, the next one builds a new Manager
// and sees what is in the file by then.
TEST_F (KelmThemeSettings, ANewManagerReadsTheFileAgain)
{
    writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { "scalingMode", "0" } });
    {
        ThemeManagerPointer first;
        EXPECT_EQ (first->settings.scalingMode, 0);
    }   // nothing changed: nothing written

    // The file is replaced between the two lifetimes, so the 2 below can only come from a fresh
    // read.
    writeSettingsFile ({ { "factoryPalettesSeeded", "1" }, { "scalingMode", "2" } });
    ThemeManagerPointer second;
    EXPECT_EQ (second->settings.scalingMode, 2);
}

//==============================================================================
TEST_F (KelmThemeSettings, PlainSettersBroadcastOnceAndSave)
{
    using Apply = std::function<void (KelmTheme::Manager&)>;
    struct Case { const char* attribute; Apply apply; const char* written; };

    // Each value differs from the default after clamping, otherwise the setter would see no change
    // and stay silent. The last column is the clamped value: 9 becomes 2, 42 becomes 4 and -7
    // becomes 0.
    const Case cases[] {
        { "hideLfoLiveOutput",    [] (auto& m) { m.setHideLfoLiveOutput (true); },    "1" },
        { "hideWanderLiveOutput", [] (auto& m) { m.setHideWanderLiveOutput (true); }, "1" },
        { "relaxedSourceLayout",  [] (auto& m) { m.setRelaxedSourceLayout (true); },  "1" },
        { "staticLfoDisplays",    [] (auto& m) { m.setStaticLfoDisplays (true); },    "1" },
        { "smallLogo",            [] (auto& m) { m.setSmallLogo (true); },            "1" },
        { "collectSamples",       [] (auto& m) { m.setCollectSamples (true); },       "1" },
        { "colourPresetRecall",   [] (auto& m) { m.setColourPresetRecall (true); },   "1" },
        { "scalingMode",          [] (auto& m) { m.setScalingMode (0); },             "0" },
        { "scalingMode",          [] (auto& m) { m.setScalingMode (9); },             "2" },
        { "mothDelay",            [] (auto& m) { m.setMothDelay (3); },               "3" },
        { "mothDelay",            [] (auto& m) { m.setMothDelay (42); },              "4" },
        { "randomiseAmount",      [] (auto& m) { m.setRandomiseAmount (0); },         "0" },
        { "randomiseAmount",      [] (auto& m) { m.setRandomiseAmount (-7); },        "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        // Without this, the file from the previous pass would be loaded. The last row would then
        // start with randomiseAmount already 0, -7 would clamp to the same 0, and the expected
        // broadcast would not come.
        settingsPath().deleteFile();   // a fresh first start for each case

        {
            ThemeManagerPointer manager;
            RecordingListener listener (*manager);

            c.apply (*manager);
            c.apply (*manager);   // the same value again changes nothing

            // One entry for two calls: the setters compare after clamping, so a second 42 equals
            // the stored 4. The flag is false because these are not colour changes, and that
            // includes the switch for recalling colours with presets.
            EXPECT_EQ (listener.calls, std::vector<bool> { false });
        }

        // The holder is gone by now, so the value was saved on its way out and no message loop has
        // to run.
        EXPECT_EQ (readSettingsFile()->getStringAttribute (c.attribute), juce::String (c.written));
    }
}

TEST_F (KelmThemeSettings, SettingNames)
{
    EXPECT_EQ (KelmTheme::Manager::scalingModeName (0), "COMPACT WINDOW SCALING");
    EXPECT_EQ (KelmTheme::Manager::scalingModeName (1), "RELAXED WINDOW SCALING");
    EXPECT_EQ (KelmTheme::Manager::scalingModeName (2), "CLASSIC WINDOW SCALING");
    // An index outside the list gets a name too, but the fallbacks differ: CLASSIC and WILD are
    // the last entries of their lists, while an unknown moth delay takes the first, 3 Minutes.
    EXPECT_EQ (KelmTheme::Manager::scalingModeName (-1), "CLASSIC WINDOW SCALING");

    // The delays are not sorted by length, and OFF sits at index 2. The settings file stores the
    // index, so reordering the names would change the meaning of files already saved.
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (0), "3 Minutes");
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (1), "7 Minutes");
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (2), "OFF");
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (3), "1 Minute");
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (4), "30 Seconds");
    EXPECT_EQ (KelmTheme::Manager::mothDelayName (9), "3 Minutes");

    EXPECT_EQ (KelmTheme::Manager::randomiseAmountName (0), "RANDOMISE: MILD");
    EXPECT_EQ (KelmTheme::Manager::randomiseAmountName (1), "RANDOMISE: MEDIUM");
    EXPECT_EQ (KelmTheme::Manager::randomiseAmountName (2), "RANDOMISE: WILD");
    EXPECT_EQ (KelmTheme::Manager::randomiseAmountName (7), "RANDOMISE: WILD");
}

TEST_F (KelmThemeSettings, ColourSettersClampAndIgnoreTinyOrForeignChanges)
{
    ThemeManagerPointer manager;
    RecordingListener listener (*manager);

    const auto cyanHue = manager->settings.hues[0];

    // Changes within 1e-4 and families outside 0 to 4 do nothing.
    manager->setHue (0, cyanHue + 0.00005f);
    manager->setBrightness (0, 1.00005f);
    // Handing the manager its own values must be silent as well, so setColours compares each
    // family before it broadcasts.
    manager->setColours (manager->settings.hues, manager->settings.brightness);
    manager->setHue (5, 10.0f);
    manager->setHue (-1, 10.0f);
    manager->setBrightness (5, 0.7f);
    // A NaN passed to a setter is ignored and the current value stays. This differs from a "nan"
    // in the file, which gives the default.
    manager->setHue (0, std::numeric_limits<float>::quiet_NaN());
    manager->setBrightness (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (listener.calls.empty());
    // The comparison is exact: a change too small to announce is not stored either, so the
    // settings cannot drift away from what the listeners last heard.
    EXPECT_EQ (manager->settings.hues[0], cyanHue);
}

// The listeners staying silent is not enough: an ignored change must not mark the settings as
// unsaved either. The deleted file shows this, because a pending save would create it again.
TEST_F (KelmThemeSettings, UnchangedValuesAreNotSavedOnTheWayOut)
{
    {
        ThemeManagerPointer manager;
        manager->setHue (0, manager->settings.hues[0] + 0.00005f);
        // 1 is already the default scaling mode, so this call changes nothing.
        manager->setScalingMode (1);
        // The file exists at this point because the seeding wrote it during construction. The
        // deletion has to come before the holder goes away, which is when a pending save would be
        // written.
        ASSERT_TRUE (settingsPath().deleteFile());
    }

    EXPECT_FALSE (settingsPath().exists());
}

TEST_F (KelmThemeSettings, ColourSetterClamps)
{
    ThemeManagerPointer manager;

    // The background, family 4, may go from 0 to 2, the other families only from 0.5 to 1.5. That
    // is why 2.5 ends at 2.0 here while 1.9 for amber ends at 1.5 below.
    manager->setBrightness (4, 2.5f);
    EXPECT_EQ (manager->settings.brightness[4], 2.0f);
    manager->setBrightness (0, 0.2f);
    EXPECT_EQ (manager->settings.brightness[0], 0.5f);
    manager->setBrightness (3, 1.9f);
    EXPECT_EQ (manager->settings.brightness[3], 1.5f);
    manager->setHue (1, 400.0f);
    EXPECT_EQ (manager->settings.hues[1], 360.0f);
    manager->setHue (2, -4.0f);
    EXPECT_EQ (manager->settings.hues[2], 0.0f);

    // Clamps family by family: hue 500 becomes 360 and -1 becomes 0; gain 0.1 becomes 0.5, 2.0
    // becomes 1.5 for purple, 0.0 becomes 0.5 for amber, and 9.0 becomes 2.0 for the background.
    manager->setColours ({ 500, -1, 10, 20, 30 }, { 0.1f, 2.0f, 1.0f, 0.0f, 9.0f });
    expectValues (manager->settings.hues, { 360, 0, 10, 20, 30 }, 0.0f);
    expectValues (manager->settings.brightness, { 0.5f, 1.5f, 1.0f, 0.5f, 2.0f }, 0.0f);
}

TEST_F (KelmThemeSettings, AmberHueIsStoredAndBroadcastButNeverTints)
{
    const auto amber = juce::Colour (0xffffb84du);

    {
        ThemeManagerPointer manager;
        RecordingListener listener (*manager);

        manager->setHue (3, 100.0f);
        EXPECT_EQ (manager->settings.hues[3], 100.0f);
        EXPECT_EQ (listener.calls, std::vector<bool> { true });
        // The amber hue now stands at 100, yet the colour comes back unchanged. Family -1 in the
        // next line leaves a colour alone in the same way.
        EXPECT_EQ (KelmTheme::themed (amber, 3), amber);
        EXPECT_EQ (KelmTheme::themed (amber, -1), amber);
    }

    EXPECT_NEAR (readSettingsFile()->getDoubleAttribute ("hueAmber"), 100.0, 1.0e-4);
}

//==============================================================================
namespace
{
// Holds the manager's throttle clock at one moment, well after any broadcast
// so far, and gives the real clock back afterwards.
struct StillClock
{
    explicit StillClock (KelmTheme::Manager& m) : manager (m)
    {
        // The extra 1000 ms is far more than the 25 ms interval, so the first colour broadcast on
        // the still clock goes out at once. After it no time passes on this clock, and each
        // further one falls inside the interval.
        const auto moment = juce::Time::getMillisecondCounterHiRes() + 1000.0;
        manager.clock = [moment] { return moment; };
    }

    // Runs while the manager still exists, because the tests declare their StillClock after the
    // holder and locals are destroyed in reverse order.
    ~StillClock() { manager.clock = [] { return juce::Time::getMillisecondCounterHiRes(); }; }

    // Only a reference, so a holder has to outlive this object; the destructor writes through it.
    KelmTheme::Manager& manager;
};
} // namespace

// Follows one held colour change through its stages: held by the throttle, broadcast from the
// message loop, and only then saved. Listeners thus do not wait for the disk while a slider is
// dragged.
TEST_F (KelmThemeSettings, ColourBroadcastsAreThrottledAndTheFileFollowsLater)
{
    ThemeManagerPointer manager;
    RecordingListener listener (*manager);

    const auto defaultHue = manager->settings.hues[0];
    // Hues are never negative, so -1 still standing at the end would mean that the callback did
    // not see a second broadcast.
    double fileHueAtDeferredBroadcast = -1.0;

    listener.onCall = [&] (bool)
    {
        // Reads the file from inside the second broadcast, which is the only moment that shows
        // whether the save came before it. This needs the listener to record a call before it runs
        // onCall.
        if (listener.calls.size() == 2)
            fileHueAtDeferredBroadcast = readSettingsFile()->getDoubleAttribute ("hueCyan");
    };

    // The throttle's clock stands still: the second change always comes
    // inside the 25 ms and must be held back.
    const StillClock still (*manager);
    manager->setHue (0, 100.0f);
    EXPECT_EQ (listener.calls, std::vector<bool> { true });   // the first is heard at once

    manager->setHue (0, 120.0f);
    EXPECT_EQ (listener.calls.size(), 1u) << "the second change inside 25 ms is held back";

    // The manager's clock is still frozen here, so the held broadcast does not wait for that clock
    // to move on; running the message loop is enough.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.calls.size() >= 2; }));
    EXPECT_EQ (listener.calls, (std::vector<bool> { true, true }));

    // At the deferred broadcast the file still held the old colour ...
    EXPECT_NEAR (fileHueAtDeferredBroadcast, defaultHue, 1.0e-3);

    // ... and it is written afterwards, once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (readSettingsFile()->getDoubleAttribute ("hueCyan") - 120.0) < 1.0e-3; }));
    // Still two: saving the file is not itself announced to the listeners.
    EXPECT_EQ (listener.calls.size(), 2u);
}

TEST_F (KelmThemeSettings, PlainChangeCarriesAHeldColourChange)
{
    ThemeManagerPointer manager;
    RecordingListener listener (*manager);

    const StillClock still (*manager);
    manager->setHue (0, 100.0f);
    manager->setHue (0, 110.0f);
    // Plain changes are not throttled. This one goes out at once, with true instead of its own
    // false because the hue of 110 is still waiting, so the listeners learn of both in a single
    // call.
    manager->setSmallLogo (true);

    // The second colour change is held, and the plain change carries it.
    const auto delivered = listener.calls.size();
    EXPECT_EQ (listener.calls, (std::vector<bool> { true, true }))
        << "the plain change carries the held colour flag";

    // Nothing more is delivered; the file gets every change.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return readSettingsFile()->getBoolAttribute ("smallLogo"); }));
    // The plain change also used up the held flag. If it stayed set, the timer would send a third
    // broadcast for a colour the listeners already know.
    EXPECT_EQ (listener.calls.size(), delivered);
    EXPECT_NEAR (readSettingsFile()->getDoubleAttribute ("hueCyan"), 110.0, 1.0e-3);
}

TEST_F (KelmThemeSettings, HeldDirectBroadcastIsDeliveredWithoutAnotherChange)
{
    ThemeManagerPointer manager;
    RecordingListener listener (*manager);

    // The editor's disco tint broadcasts directly, with no setter behind it.
    const StillClock still (*manager);
    manager->broadcast (true);
    manager->broadcast (true);
    EXPECT_EQ (listener.calls.size(), 1u);

    // No setting changed, so no save is due that could bring the timer along. The held broadcast
    // has to arrange its own delivery, or the last step of an animated tint would be lost.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listener.calls.size() >= 2; }));
    EXPECT_EQ (listener.calls, (std::vector<bool> { true, true }));
}

TEST_F (KelmThemeSettings, LastHolderWritesAnUnsavedChangeOnItsWayOut)
{
    {
        ThemeManagerPointer manager;
        // One colour change and one plain change, so both kinds must count as unsaved. A gain of
        // 0.25 is possible only for the background; another family would be clamped to 0.5.
        manager->setBrightness (4, 0.25f);
        manager->setRelaxedSourceLayout (true);
    }   // no message-loop turn: the timer never fired

    const auto xml = readSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("brightBackground"), 0.25, 1.0e-6);
    EXPECT_TRUE (xml->getBoolAttribute ("relaxedSourceLayout"));
}

//==============================================================================
TEST_F (KelmThemeSettings, ColourSchemeSlots)
{
    ThemeManagerPointer manager;
    RecordingListener listener (*manager);
    const auto defaults = KelmTheme::defaultHues();

    // Slot 0 is the factory scheme and always reads as stored.
    EXPECT_TRUE (manager->paletteStored (0));
    EXPECT_FALSE (manager->paletteStored (17));
    EXPECT_FALSE (manager->paletteStored (-1));
    expectValues (manager->paletteHues (0), defaults, 0.0f);
    expectValues (manager->paletteBrightness (0), unitGains, 0.0f);
    // A slot number out of range reads as the factory scheme, unlike an empty user slot, which
    // reads as zeros.
    expectValues (manager->paletteHues (17), defaults, 0.0f);
    EXPECT_TRUE (manager->paletteMatchesCurrent (0));

    // Slots outside 1 to 16 cannot be stored over or cleared.
    EXPECT_FALSE (manager->storePalette (0));
    EXPECT_FALSE (manager->storePalette (17));
    EXPECT_FALSE (manager->clearPalette (0));
    EXPECT_FALSE (manager->clearPalette (17));
    EXPECT_TRUE (listener.calls.empty());

    // Store the current colours in slot 5.
    const FamilyValues hues { 10, 20, 30, 40, 50 };
    const FamilyValues gains { 0.6f, 0.7f, 0.8f, 0.9f, 1.9f };
    manager->setColours (hues, gains);
    // Forgets the colour broadcast from setColours, so that the next check sees only what
    // storePalette sends.
    listener.calls.clear();

    EXPECT_TRUE (manager->storePalette (5));
    // Storing changes a slot but no colour on screen, hence false. This holds because the
    // setColours broadcast went out at once; a held one would have turned the flag to true.
    EXPECT_EQ (listener.calls, std::vector<bool> { false });
    EXPECT_TRUE (manager->paletteStored (5));
    expectValues (manager->paletteHues (5), hues, 0.0f);
    expectValues (manager->paletteBrightness (5), gains, 0.0f);
    EXPECT_TRUE (manager->paletteMatchesCurrent (5));
    EXPECT_FALSE (manager->paletteMatchesCurrent (0));

    // Recall.
    listener.calls.clear();
    EXPECT_TRUE (manager->recallPalette (0));
    expectValues (manager->settings.hues, defaults, 0.0f);
    expectValues (manager->settings.brightness, unitGains, 0.0f);
    EXPECT_TRUE (manager->recallPalette (5));
    expectValues (manager->settings.hues, hues, 0.0f);
    // Recalling an empty slot or a number out of range returns false and leaves the current
    // colours as they are; the hue of 10 awaited below is still the one from slot 5.
    EXPECT_FALSE (manager->recallPalette (6));
    EXPECT_FALSE (manager->recallPalette (17));
    EXPECT_FALSE (manager->recallPalette (-1));

    // The recalls are heard as colour changes (close ones merged into one
    // deferred broadcast); the file is written only after that.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (readSettingsFile()->getDoubleAttribute ("hueCyan") - 10.0) < 1.0e-3; }));
    ASSERT_FALSE (listener.calls.empty());
    // How many broadcasts arrive depends on timing, so only their kind is checked: not one of them
    // may be a plain change.
    EXPECT_EQ (std::count (listener.calls.begin(), listener.calls.end(), false), 0);

    // Clearing an empty user slot succeeds and says nothing.
    listener.calls.clear();
    // True means that the slot is empty now, not that something was removed. False is kept for
    // slots that cannot be cleared, such as 0 and 17.
    EXPECT_TRUE (manager->clearPalette (6));
    EXPECT_TRUE (listener.calls.empty());

    EXPECT_TRUE (manager->clearPalette (5));
    EXPECT_EQ (listener.calls, std::vector<bool> { false });
    EXPECT_FALSE (manager->paletteStored (5));
    expectValues (manager->paletteHues (5), { 0, 0, 0, 0, 0 }, 0.0f);
    // The current colours are still the ones slot 5 held, but an empty slot matches nothing.
    EXPECT_FALSE (manager->paletteMatchesCurrent (5));
}

// Stored schemes are rounded to two and three decimals, so a match has to allow small differences.
// Amber is left out of the comparison.
TEST_F (KelmThemeSettings, SchemeMatchTolerancesIgnoreAmber)
{
    ThemeManagerPointer manager;
    const auto cyan = KelmTheme::defaultHue (0);

    struct Case { const char* what; std::function<void (KelmTheme::Manager&)> change; bool matches; };
    // The pairs close in on the limits: a hue may be off by 0.04 but not by 0.06, a gain by 0.0015
    // but not by 0.003. All these steps are larger than the 1e-4 below which the setters ignore a
    // change.
    const Case cases[] {
        { "defaults",                 [] (auto&) {},                                         true },
        { "amber hue and gain moved", [] (auto& m) { m.setHue (3, 100.0f); m.setBrightness (3, 1.4f); }, true },
        { "cyan hue +0.04",           [cyan] (auto& m) { m.setHue (0, cyan + 0.04f); },     true },
        { "cyan hue +0.06",           [cyan] (auto& m) { m.setHue (0, cyan + 0.06f); },     false },
        { "background gain +0.0015",  [] (auto& m) { m.setBrightness (4, 1.0015f); },        true },
        { "background gain +0.003",   [] (auto& m) { m.setBrightness (4, 1.003f); },         false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All cases share one manager, so each starts from the factory colours again. Otherwise
        // cyan would stay 0.06 off and the background case expected to match would fail.
        manager->recallPalette (0);
        c.change (*manager);
        EXPECT_EQ (manager->paletteMatchesCurrent (0), c.matches);
    }
}

TEST_F (KelmThemeSettings, StoredSchemesAreSavedAsColourStrings)
{
    {
        ThemeManagerPointer manager;
        manager->setColours ({ 10, 20, 30, 40, 50 }, { 0.6f, 0.7f, 0.8f, 0.9f, 1.9f });
        // Slot 16 is the last one, which shows that the top of the range is saved and read back as
        // well.
        manager->storePalette (16);
        manager->clearPalette (1);
    }

    const auto xml = readSettingsFile();
    EXPECT_EQ (xml->getStringAttribute ("userPalette16"), "10.00,20.00,30.00,40.00,50.00,0.600,0.700,0.800,0.900,1.900");
    EXPECT_FALSE (xml->hasAttribute ("userPalette1"));

    ThemeManagerPointer later;
    EXPECT_TRUE (later->paletteStored (16));
    // Slot 1 was one of the seeded ones. It stays empty because the saved flag stops a second
    // seeding.
    EXPECT_FALSE (later->paletteStored (1));
}

TEST_F (KelmThemeSettings, RandomiseVisibleDrawsRelatedHuesAndRangedGains)
{
    ThemeManagerPointer manager;

    // The results are random, so only ranges and relations can be checked, and the rounds repeat
    // to reach more of them. The colours are set anew before each draw.
    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE (round);

        // Every slider shows hue; the background is kept.
        manager->setColours ({ 10, 20, 30, 40, 50 }, { 0.6f, 0.7f, 0.8f, 0.9f, 1.9f });
        // The first argument says for each family whether its slider shows brightness (true) or
        // hue (false), and only the value shown is drawn. The second argument keeps the
        // background.
        manager->randomiseVisible ({ false, false, false, false, false }, true);

        const auto& h = manager->settings.hues;
        expectValues (manager->settings.brightness, { 0.6f, 0.7f, 0.8f, 0.9f, 1.9f }, 0.0f);
        EXPECT_EQ (h[4], 50.0f);

        // Purple, magenta and amber lie 80, 170 and 260 degrees from cyan, each give or take 30,
        // and all turn the same way. With cyan at 300 and purple at 20, the difference of -280
        // wraps to 80 and counts as up.
        const auto up = within (wrapDegrees (h[1] - h[0]), 50, 110)
                     && within (wrapDegrees (h[2] - h[0]), 140, 200)
                     && within (wrapDegrees (h[3] - h[0]), 230, 290);
        // The same turns in the other direction, found by swapping the operands. All three must
        // agree: purple turned up with magenta turned down satisfies neither condition.
        const auto down = within (wrapDegrees (h[0] - h[1]), 50, 110)
                       && within (wrapDegrees (h[0] - h[2]), 140, 200)
                       && within (wrapDegrees (h[0] - h[3]), 230, 290);
        EXPECT_TRUE (up || down) << h[0] << " " << h[1] << " " << h[2] << " " << h[3];

        for (auto hue : h)
            EXPECT_TRUE (within (hue, 0, 360));

        // Cyan shows brightness: the others turn from the current cyan hue.
        manager->setColours ({ 200, 20, 30, 40, 50 }, unitGains);
        manager->randomiseVisible ({ true, false, false, false, false }, false);
        EXPECT_EQ (manager->settings.hues[0], 200.0f);
        EXPECT_TRUE (within (manager->settings.brightness[0], 0.5f, 1.5f));
        const auto purpleTurn = wrapDegrees (manager->settings.hues[1] - 200.0f);
        // Only the purple turn is checked here, so both directions are allowed: 250 to 310 is 50
        // to 110 counted backwards from 360.
        EXPECT_TRUE (within (purpleTurn, 50, 110) || within (purpleTurn, 250, 310)) << purpleTurn;

        // Every slider shows brightness: hues stay, gains land in their ranges.
        manager->setColours ({ 10, 20, 30, 40, 50 }, unitGains);
        manager->randomiseVisible ({ true, true, true, true, true }, false);
        expectValues (manager->settings.hues, { 10, 20, 30, 40, 50 }, 0.0f);

        for (size_t f = 0; f < 4; ++f)
            EXPECT_TRUE (within (manager->settings.brightness[f], 0.5f, 1.5f));

        // A draw for the background starts at 0.5, although the setter would accept values down to
        // 0.
        EXPECT_TRUE (within (manager->settings.brightness[4], 0.5f, 2.0f));

        // A kept background keeps its gain too.
        manager->setColours ({ 10, 20, 30, 40, 50 }, { 1, 1, 1, 1, 0.1f });
        // The gain of 0.1 set above lies below the range of a draw, so finding it unchanged proves
        // that the background was skipped.
        manager->randomiseVisible ({ true, true, true, true, true }, true);
        EXPECT_EQ (manager->settings.brightness[4], 0.1f);
    }
}

//==============================================================================
TEST_F (KelmThemeSettings, SafeNames)
{
    struct Case { juce::String in; juce::String out; };
    // Besides letters and digits, the rows show spaces, dots, brackets, hyphens and underscores
    // being kept; others are dropped, not replaced. The 81 characters of "x", 79 spaces and "y"
    // show the order: cut to 80, which removes the "y", then trimmed again to "x". Without a
    // slash, a name like "../x" cannot lead out of the profile folder.
    const Case cases[] {
        { "  My Scheme (2).v1  ",               "My Scheme (2).v1" },
        { " ../x ",                            "..x" },
        { "a/b\\c:d*e?f\"g<h>i|j",             "abcdefghij" },
        { juce::String::repeatedString ("a", 100), juce::String::repeatedString ("a", 80) },
        { "x" + juce::String::repeatedString (" ", 79) + "y", "x" },
        { "///***",                             "" },
        { juce::CharPointer_UTF8 ("Gr\xc3\xbcn_Blau-1"), "Grn_Blau-1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KelmTheme::Manager::safeName (c.in), c.out) << c.in;
}

TEST_F (KelmThemeSettings, ColourProfilesSaveListAndLoad)
{
    ThemeManagerPointer manager;
    manager->setColours ({ 10, 20, 30, 40, 50 }, { 0.6f, 0.7f, 0.8f, 0.9f, 1.9f });

    // The slash and the surrounding spaces are dropped.
    EXPECT_TRUE (manager->saveColourProfile ("  ../x  "));
    const auto file = profileFolder().getChildFile ("..x.kmcolours");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (KelmTheme::Manager::colourProfileFolder(), profileFolder());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KelmoraColours"));
    EXPECT_EQ (xml->getStringAttribute ("formatVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("colours"), "10.00,20.00,30.00,40.00,50.00,0.600,0.700,0.800,0.900,1.900");

    // A name of nothing but dropped characters is refused.
    EXPECT_FALSE (manager->saveColourProfile ("///***"));
    // Spaces are allowed inside a name, but trimming leaves nothing of this one, so it is refused
    // too.
    EXPECT_FALSE (manager->saveColourProfile ("   "));

    // An existing profile is replaced.
    manager->setHue (0, 77.0f);
    EXPECT_TRUE (manager->saveColourProfile ("..x"));
    // The file is parsed again from disk, because xml above still holds the first version.
    EXPECT_TRUE (juce::parseXML (file)->getStringAttribute ("colours").startsWith ("77.00,"));

    // Loading applies the colours.
    manager->recallPalette (0);
    // Loading cleans the name in the same way as saving, so this spelling finds "..x" as well. The
    // factory scheme was recalled just before, so the 77 can only come from the file.
    EXPECT_TRUE (manager->loadColourProfile (" ../x "));
    EXPECT_FLOAT_EQ (manager->settings.hues[0], 77.0f);
    EXPECT_FLOAT_EQ (manager->settings.brightness[4], 1.9f);
}

TEST_F (KelmThemeSettings, ColourProfileNamesAreNaturalSortedAndFlat)
{
    const auto folder = KelmTheme::Manager::colourProfileFolder();
    ASSERT_TRUE (folder.isDirectory());

    for (auto name : { "b10.kmcolours", "b9.kmcolours", "a.kmcolours", "notes.txt", "Sub/c.kmcolours" })
    {
        // Needed for "Sub/c.kmcolours", whose folder does not exist yet; for the other names the
        // folder is already there.
        folder.getChildFile (name).getParentDirectory().createDirectory();
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<KelmoraColours/>"));
    }

    // Natural order counts 9 before 10, where a plain text sort would put "b10" first. The
    // extension is cut off, notes.txt is skipped for its ending and c for lying in a subfolder.
    // The contents play no part: these files hold no colours and are listed all the same.
    EXPECT_EQ (KelmTheme::Manager::colourProfileNames().joinIntoString ("|"), "a|b9|b10");
}

TEST_F (KelmThemeSettings, LoadingColourProfiles)
{
    ThemeManagerPointer manager;
    const auto folder = KelmTheme::Manager::colourProfileFolder();
    // A failed ASSERT leaves only this lambda, not the test, so after a failed write the test goes
    // on and the cases below fail as well.
    const auto write = [&] (const char* name, const char* text)
    {
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".kmcolours").replaceWithText (text));
    };

    // A higher format version is no reason to refuse a file, as long as the root tag and the ten
    // values are right.
    write ("future", "<?xml version=\"1.0\"?><KelmoraColours formatVersion=\"2\" colours=\"1,2,3,4,5,1,1,1,1,1\"/>");
    write ("foreign", "<SomethingElse formatVersion=\"1\" colours=\"1,2,3,4,5,1,1,1,1,1\"/>");
    write ("short", "<KelmoraColours formatVersion=\"1\" colours=\"1,2,3,4,5,1,1,1,1\"/>");
    write ("broken", "<KelmoraColours formatVersion=");

    struct Case { const char* name; bool loads; };
    // "future" has to come last: it is the one that changes the colours, and the cases before it
    // check that the default is still in place. No file is written for "missing".
    const Case cases[] { { "foreign", false }, { "short", false }, { "broken", false }, { "missing", false }, { "future", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (manager->loadColourProfile (c.name), c.loads);
        // A refused file must not be applied in part. "short" begins with a usable hue of 1, so a
        // loader that took over values as it read them would show up here.
        EXPECT_FLOAT_EQ (manager->settings.hues[0], c.loads ? 1.0f : KelmTheme::defaultHue (0));
    }
}
