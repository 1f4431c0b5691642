#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The process-wide colour theme and the shared user-interface settings.

    The interface is designed in fixed colours. Every colour that code paints
    goes through themed() with the colour family it belongs to; the theme turns
    its hue by the family's hue offset and scales its brightness by the family's
    gain. The family hues and gains are settings of the one Manager shared by
    every plug-in instance in the process.

    Colour families: 0 cyan, 1 purple, 2 magenta, 3 amber (never re-tinted
    outside disco mode), 4 background; -1 lets themed() choose the family from
    the colour itself.

    Everything here is for the message thread, except recallStateString() and
    recallApply(), which may be called from any thread. */
namespace KelmTheme
{

inline constexpr int numFamilies = 5;
inline constexpr int numPaletteSlots = 17;   ///< slot 0 is the factory scheme, 1 to 16 the user schemes

using FamilyValues = std::array<float, numFamilies>;

//==============================================================================
/** True for the adjustable families 0, 1, 2 and 4; false for amber and any other index. */
bool familyActive (int family);

/** The hue of the family's reference colour in degrees; 0 for an index outside 0 to 4. */
float defaultHue (int family);

/** The five default hues in degrees, in family order. */
FamilyValues defaultHues();

/** 0 for the background (4), 0.5 for every other index. */
float minimumBrightness (int family);

/** 2.0 for the background (4), 1.5 for every other index. */
float maximumBrightness (int family);

/** "CYAN ELEMENTS", "PURPLE ELEMENTS", "MAGENTA ELEMENTS", "AMBER ELEMENTS",
    "BACKGROUND", or an empty string for any other index. */
juce::String familyName (int family);

/** The opaque colour the settings controls show for a family at a hue (degrees)
    and a brightness gain. */
juce::Colour previewColour (int family, float hueDegrees, float gain);

//==============================================================================
/** Disco tint: one owner at a time lays a temporary tint over every family.
    claimDisco makes the caller the owner when nobody owns the tint and returns
    whether the caller is the owner. setDisco and clearDisco do nothing for
    anyone but the owner; clearDisco also releases the ownership. */
bool claimDisco (const void* owner);
void setDisco (const void* owner, const FamilyValues& hueOffsetsInTurns, const FamilyValues& gains);
void clearDisco (const void* owner);
bool discoActive();

//==============================================================================
/** The colour as the current theme shows it. Family -1 classifies the colour
    by brightness, saturation and hue. With every family neutral and no disco
    tint the colour comes back unchanged, without any conversion. */
juce::Colour themed (juce::Colour colour, int family = -1);

/** A designed colour written as its ARGB value, as the theme shows it. */
inline juce::Colour themed (juce::uint32 argb, int family = -1)
{
    return themed (juce::Colour (argb), family);
}

/** Gives the component the colour themed by classification and remembers the
    designed colour on it, so that retint() can re-apply it after a theme change.
    Drops a colour function remembered earlier under the same id. */
void setColour (juce::Component& component, int colourId, juce::Colour colour);

/** Gives the component the function's result as it is, and remembers the
    function, so that retint() can call it again. Drops a designed colour
    remembered earlier under the same id. An empty function changes nothing. */
void setColour (juce::Component& component, int colourId, std::function<juce::Colour()> source);

/** Re-applies every remembered colour of a component tree, tells each
    Themeable to rebuild, and reaches the pages of tabs that are not showing. */
void retint (juce::Component& component);

/** Components that build images from colours implement this; retint() calls
    themeChanged() on them. */
class Themeable
{
public:
    virtual ~Themeable() = default;
    virtual void themeChanged() = 0;
};

//==============================================================================
/** The colour string of the published colours (five hues with two decimals,
    then five gains with three decimals, joined by ","), or an empty string
    while colour recall (PRESET RECALL) is off. Any thread; reads only atomics. */
juce::String recallStateString();

/** Decodes and clamps a colour string on the caller's thread and, while colour
    recall is on, publishes it at once (so recallStateString returns it) and
    applies it later on the message thread through the shared Manager. A
    rejected or empty text changes nothing. Any thread. */
void recallApply (const juce::String& text);

//==============================================================================
/** The user-interface settings, one field per setting. */
struct Settings
{
    bool hideLfoLiveOutput = false;
    bool hideWanderLiveOutput = false;
    bool staticLfoDisplays = false;
    bool relaxedSourceLayout = false;
    int scalingMode = 1;             ///< 0 COMPACT, 1 RELAXED, 2 CLASSIC
    bool colourPresetRecall = false; ///< PRESET RECALL
    int mothDelay = 0;               ///< 0 three minutes, 1 seven minutes, 2 off, 3 one minute, 4 thirty seconds
    bool smallLogo = false;
    int randomiseAmount = 2;         ///< 0 MILD, 1 MEDIUM, 2 WILD
    bool collectSamples = false;
    FamilyValues hues = defaultHues();               ///< degrees, 0 to 360
    FamilyValues brightness { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
};

/** A colour-scheme slot. */
struct Palette
{
    bool stored = false;
    FamilyValues hues { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    FamilyValues brightness { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
};

//==============================================================================
/** The shared user-interface settings. Every user holds a
    juce::SharedResourcePointer<KelmTheme::Manager>: the first holder in the
    process creates it (which reads "ui-settings.xml"), the last one destroys it
    (which writes any unsaved change). Message thread only. */
class Manager : private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void uiSettingsChanged (bool coloursChanged) = 0;
    };

    Manager();
    ~Manager() override;

    /** The current settings. Read directly; only the setters write it. */
    Settings settings;

    juce::ListenerList<Listener> listeners;

    //==========================================================================
    /** Reads the settings file into the settings, the seeding flag and the user slots. */
    void load();
    /** Writes the settings file; a failed write is ignored. */
    void save() const;
    /** The path of "ui-settings.xml"; creates its folder if needed. */
    juce::File settingsFile() const;
    /** Writes the factory schemes into empty user slots 1 to 4, once for good. */
    void seedFactoryPalettes();

    //==========================================================================
    /** Tells the listeners; colour changes reach them at most once every 25 ms. */
    void broadcast (bool coloursChanged);

    /** The clock of that limit, in milliseconds. Tests hold it still to check
        the limit without depending on how fast they run. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    //==========================================================================
    void setHideLfoLiveOutput (bool);
    void setHideWanderLiveOutput (bool);
    void setRelaxedSourceLayout (bool);
    void setStaticLfoDisplays (bool);
    void setSmallLogo (bool);
    void setCollectSamples (bool);
    void setColourPresetRecall (bool);
    void setScalingMode (int);
    void setMothDelay (int);
    void setRandomiseAmount (int);

    static juce::String scalingModeName (int);
    static juce::String mothDelayName (int);
    static juce::String randomiseAmountName (int);

    //==========================================================================
    void setHue (int family, float degrees);
    void setBrightness (int family, float gain);
    void setColours (const FamilyValues& hues, const FamilyValues& gains);
    /** Draws new colours for the families: those whose slider shows brightness
        get a new gain, the others a new hue. */
    void randomiseVisible (const std::array<bool, numFamilies>& showBrightness, bool keepBackground);

    //==========================================================================
    bool paletteStored (int slot) const;
    FamilyValues paletteHues (int slot) const;
    FamilyValues paletteBrightness (int slot) const;
    bool storePalette (int slot);
    bool recallPalette (int slot);
    bool clearPalette (int slot);
    bool paletteMatchesCurrent (int slot) const;

    //==========================================================================
    /** The colour-preset folder, created if needed. */
    static juce::File colourProfileFolder();
    /** Names (without extension) of the ".kmcolours" files in that folder, in natural order. */
    static juce::StringArray colourProfileNames();
    /** The profile name as it becomes a file name: trimmed, only letters, digits
        and " -_().", at most 80 characters, trimmed again. */
    static juce::String safeName (const juce::String& name);

    /** Writes the current colours as the profile of a typed name (cleaned as
        safeName does). False when the cleaned name is empty, cannot be a file
        name in the folder (".", ".." or only full stops) or the write fails
        (a folder in the file's place, a folder that cannot be written to);
        whyNot, when given, then says why, except for an empty name. */
    bool saveColourProfile (const juce::String& name, juce::String* whyNot = nullptr) const;
    /** Reads the profile saved under a typed name (cleaned as safeName does). */
    bool loadColourProfile (const juce::String& name);
    /** Reads the profile of a name exactly as colourProfileNames() listed it,
        from that folder only (a name that could lead out of it is refused). */
    bool loadListedColourProfile (const juce::String& listedName);

private:
    void timerCallback() override;
    bool applyColourProfile (const juce::File& file);
    void changed (bool colourChange);
    void publish() const;

    // Stores one plain setting and announces it, unless it already holds the value.
    template <typename Value>
    void setSetting (Value Settings::* field, Value value);

    std::array<Palette, numPaletteSlots> palettes;
    bool savePending = false;
    bool factoryPalettesSeeded = false;
    double lastBroadcastMs = 0.0;
    bool broadcastPending = false;
    bool coloursPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};

} // namespace KelmTheme
