#include "ui/KelmTheme.h"

#include "core/ContentPaths.h"
#include "core/BoundedXml.h"
#include "core/FileChecks.h"

#include <atomic>
#include <cmath>

namespace KelmTheme
{

//==============================================================================
// Module state: one copy per process, shared by every plug-in instance.
namespace
{
    const std::array<juce::Colour, numFamilies> referenceColours {
        juce::Colour (0xff57d8ffu),   // cyan
        juce::Colour (0xff9d78ffu),   // purple
        juce::Colour (0xffff55dbu),   // magenta
        juce::Colour (0xffffb84du),   // amber
        juce::Colour (0xff090d1eu)    // background
    };

    // Offsets and gains of the families as the theme applies them (message thread).
    FamilyValues offsets { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };   // turns, 0 <= offset < 1
    FamilyValues gains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    bool anyOffset = false;

    // The disco tint (message thread).
    const void* discoOwner = nullptr;
    bool discoOn = false;
    FamilyValues discoHues { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };  // turns
    FamilyValues discoGains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // Copies the Manager publishes for the recall string, read from any thread.
    std::atomic<float> publishedHues[numFamilies] { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> publishedGains[numFamilies] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    std::atomic<bool> recallEnabled { false };

    const juce::String rawPrefix ("kmraw_");
    const juce::String sourcePrefix ("kmsrc_");

    const juce::String settingsRootName ("KelmoraUiSettings");
    const juce::String profileRootName ("KelmoraColours");
    const juce::String profileExtension ("kmcolours");

    bool isFamily (int family) noexcept { return family >= 0 && family < numFamilies; }

    /** A colour function remembered on a component as a property value. */
    struct ColourSource final : public juce::ReferenceCountedObject
    {
        explicit ColourSource (std::function<juce::Colour()> f) : function (std::move (f)) {}
        std::function<juce::Colour()> function;
    };

    juce::Identifier propertyName (const juce::String& prefix, int colourId)
    {
        return prefix + juce::String::toHexString (colourId);
    }

    float clampHue (float degrees)                  { return juce::jlimit (0.0f, 360.0f, degrees); }
    float clampGain (int family, float gain)        { return juce::jlimit (minimumBrightness (family), maximumBrightness (family), gain); }

    /** Formats with a fixed number of decimals; never writes "-0". */
    juce::String fixed (float value, int decimals)
    {
        return juce::String ((double) value + 0.0, decimals);
    }

    //==========================================================================
    // The colour string shared by the recall property, the stored schemes and
    // the colour profiles.
    juce::String encode (const FamilyValues& hues, const FamilyValues& gainValues)
    {
        juce::StringArray parts;

        for (auto h : hues)
            parts.add (fixed (h, 2));

        for (auto g : gainValues)
            parts.add (fixed (g, 3));

        return parts.joinIntoString (",");
    }

    bool decode (const juce::String& text, FamilyValues& hues, FamilyValues& gainValues)
    {
        auto tokens = juce::StringArray::fromTokens (text, ",", "");
        tokens.trim();
        tokens.removeEmptyStrings();

        if (tokens.size() != numFamilies * 2)
            return false;

        for (const auto& token : tokens)
            if (! token.containsOnly ("0123456789.-"))
                return false;

        for (int f = 0; f < numFamilies; ++f)
        {
            hues[(size_t) f] = clampHue (tokens[f].getFloatValue());
            gainValues[(size_t) f] = clampGain (f, tokens[f + numFamilies].getFloatValue());
        }

        return true;
    }

    void applyOffsets (const Settings& settings)
    {
        anyOffset = false;

        for (int f = 0; f < numFamilies; ++f)
        {
            const auto i = (size_t) f;

            if (! familyActive (f))
            {
                offsets[i] = 0.0f;
                gains[i] = 1.0f;
                continue;
            }

            const auto x = (settings.hues[i] - defaultHue (f)) / 360.0f;
            offsets[i] = x - std::floor (x);
            gains[i] = settings.brightness[i];

            if (std::abs (offsets[i]) > 1.0e-6f || std::abs (gains[i] - 1.0f) > 1.0e-6f)
                anyOffset = true;
        }
    }

    //==========================================================================
    /** A value read from the settings file: "nan" keeps the fallback,
        anything else (infinities included) is clamped. */
    float readClamped (double value, float lo, float hi, float fallback)
    {
        if (std::isnan (value))
            return fallback;

        return (float) juce::jlimit ((double) lo, (double) hi, value);
    }

    juce::File applicationDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Pallowen Audio")
            .getChildFile ("Kelmora");
    }

    const std::array<Palette, 4> factorySeeds {
        Palette { true, { 230.0f, 228.31f, 229.5f, 312.5f, 230.0f },     { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f } },
        Palette { true, { 116.03f, 189.42f, 10.37f, 93.37f, 277.36f },   { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        Palette { true, { 317.7f, 234.5f, 106.93f, 189.93f, 220.5f },    { 1.0f, 1.0f, 1.0f, 1.0f, 0.48f } },
        Palette { true, { 170.73f, 273.88f, 49.59f, 132.59f, 249.27f },  { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } }
    };

    const char* const hueAttributes[numFamilies]    { "hueCyan", "huePurple", "hueMagenta", "hueAmber", "hueBackground" };
    const char* const brightAttributes[numFamilies] { "brightCyan", "brightPurple", "brightMagenta", "brightAmber", "brightBackground" };

    juce::String paletteAttribute (int slot) { return "userPalette" + juce::String (slot); }

    constexpr double colourBroadcastIntervalMs = 25.0;
    constexpr int colourBroadcastTimerMs = 25;
    constexpr int saveDelayMs = 400;
} // namespace

//==============================================================================
bool familyActive (int family)
{
    return family == 0 || family == 1 || family == 2 || family == 4;
}

float defaultHue (int family)
{
    if (! isFamily (family))
        return 0.0f;

    return referenceColours[(size_t) family].getHue() * 360.0f;
}

FamilyValues defaultHues()
{
    FamilyValues hues {};

    for (int f = 0; f < numFamilies; ++f)
        hues[(size_t) f] = defaultHue (f);

    return hues;
}

float minimumBrightness (int family) { return family == 4 ? 0.0f : 0.5f; }
float maximumBrightness (int family) { return family == 4 ? 2.0f : 1.5f; }

juce::String familyName (int family)
{
    switch (family)
    {
        case 0: return "CYAN ELEMENTS";
        case 1: return "PURPLE ELEMENTS";
        case 2: return "MAGENTA ELEMENTS";
        case 3: return "AMBER ELEMENTS";
        case 4: return "BACKGROUND";
        default: return {};
    }
}

juce::Colour previewColour (int family, float hueDegrees, float gain)
{
    float saturation = 0.7f, brightness = 0.62f;

    if (family >= 0 && family <= 3)
    {
        const auto& reference = referenceColours[(size_t) family];
        saturation = reference.getSaturation();
        brightness = reference.getBrightness();
    }

    const auto turns = hueDegrees / 360.0f;
    const auto hue = turns - std::floor (turns);

    return juce::Colour (hue, saturation, juce::jlimit (0.0f, 1.0f, gain * brightness), (juce::uint8) 0xff);
}

//==============================================================================
bool claimDisco (const void* owner)
{
    if (discoOwner == nullptr)
    {
        discoOwner = owner;
        return true;
    }

    return discoOwner == owner;
}

void setDisco (const void* owner, const FamilyValues& hueOffsetsInTurns, const FamilyValues& discoGainValues)
{
    if (owner == nullptr || owner != discoOwner)
        return;

    for (size_t f = 0; f < (size_t) numFamilies; ++f)
    {
        discoHues[f] = hueOffsetsInTurns[f] - std::floor (hueOffsetsInTurns[f]);
        discoGains[f] = discoGainValues[f];
    }

    discoOn = true;
}

void clearDisco (const void* owner)
{
    if (owner == nullptr || owner != discoOwner)
        return;

    discoOwner = nullptr;
    discoOn = false;
    discoHues.fill (0.0f);
    discoGains.fill (1.0f);
}

bool discoActive()
{
    return discoOn;
}

//==============================================================================
juce::Colour themed (juce::Colour colour, int family)
{
    if (! discoOn && ! anyOffset)
        return colour;

    float h = 0.0f, s = 0.0f, b = 0.0f;
    colour.getHSB (h, s, b);

    if (family == -1)
    {
        if (b < 0.36f)
        {
            family = 4;
        }
        else if (s < 0.25f)
        {
            return colour;   // greys and pale tints
        }
        else
        {
            const auto degrees = h * 360.0f;

            if (degrees >= 165.0f && degrees < 228.0f)       family = 0;
            else if (degrees >= 228.0f && degrees < 292.0f)  family = 1;
            else if (degrees >= 292.0f && degrees < 345.0f)  family = 2;
            else                                             return colour;   // reds, oranges, yellows, greens
        }
    }

    if (! isFamily (family))
        return colour;

    const auto i = (size_t) family;
    auto offset = offsets[i];
    auto gain = gains[i];

    if (discoOn)
    {
        offset += discoHues[i];
        gain *= discoGains[i];
    }

    if (offset == 0.0f && gain == 1.0f)
        return colour;

    const auto turned = offset + h;
    return juce::Colour (turned - std::floor (turned), s, juce::jlimit (0.0f, 1.0f, gain * b), colour.getAlpha());
}

void setColour (juce::Component& component, int colourId, juce::Colour colour)
{
    auto& properties = component.getProperties();
    properties.remove (propertyName (sourcePrefix, colourId));
    properties.set (propertyName (rawPrefix, colourId), (int) colour.getARGB());
    component.setColour (colourId, themed (colour, -1));
}

void setColour (juce::Component& component, int colourId, std::function<juce::Colour()> source)
{
    if (! source)
        return;

    component.getProperties().remove (propertyName (rawPrefix, colourId));
    component.setColour (colourId, source());
    component.getProperties().set (propertyName (sourcePrefix, colourId),
                                   juce::var (new ColourSource (std::move (source))));
}

void retint (juce::Component& component)
{
    // The component keeps its colours in the same property set, so collect the
    // remembered ones before setting any of them.
    struct Remembered
    {
        int colourId;
        juce::var value;
        bool isSource;
    };

    std::vector<Remembered> remembered;

    // Read straight from the names' characters: this runs for every component
    // of the window at each step of the disco colours.
    const auto colourIdAfter = [] (const juce::Identifier& name, const juce::String& prefix, int& colourId)
    {
        auto text = name.getCharPointer();

        for (auto p = prefix.getCharPointer(); ! p.isEmpty(); ++p, ++text)
            if (*text != *p)
                return false;

        colourId = (int) juce::CharacterFunctions::HexParser<juce::uint32>::parse (text);
        return true;
    };

    for (const auto& property : component.getProperties())
    {
        int colourId = 0;

        if (colourIdAfter (property.name, sourcePrefix, colourId))
        {
            if (dynamic_cast<ColourSource*> (property.value.getObject()) != nullptr)
                remembered.push_back ({ colourId, property.value, true });
        }
        else if (colourIdAfter (property.name, rawPrefix, colourId))
        {
            remembered.push_back ({ colourId, property.value, false });
        }
    }

    for (const auto& r : remembered)
    {
        if (r.isSource)
        {
            if (auto* source = dynamic_cast<ColourSource*> (r.value.getObject()))
                component.setColour (r.colourId, source->function());
        }
        else
        {
            component.setColour (r.colourId, themed (juce::Colour ((juce::uint32) (int) r.value), -1));
        }
    }

    if (auto* themeable = dynamic_cast<Themeable*> (&component))
        themeable->themeChanged();

    for (int i = 0; i < component.getNumChildComponents(); ++i)
        if (auto* child = component.getChildComponent (i))
            retint (*child);

    // Pages of tabs that are not showing are not children of the tabbed component.
    if (auto* tabs = dynamic_cast<juce::TabbedComponent*> (&component))
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (auto* page = tabs->getTabContentComponent (i))
                if (page->getParentComponent() != tabs)
                    retint (*page);
}

//==============================================================================
juce::String recallStateString()
{
    if (! recallEnabled.load())
        return {};

    FamilyValues hues {}, gainValues {};

    for (size_t f = 0; f < (size_t) numFamilies; ++f)
        hues[f] = publishedHues[f].load();

    for (size_t f = 0; f < (size_t) numFamilies; ++f)
        gainValues[f] = publishedGains[f].load();

    return encode (hues, gainValues);
}

void recallApply (const juce::String& text)
{
    if (! recallEnabled.load())
        return;

    FamilyValues hues {}, gainValues {};

    if (! decode (text, hues, gainValues))
        return;

    // Published at once, so a state saved straight after a restore carries
    // the restored colours; the manager takes them on the message thread.
    for (size_t f = 0; f < (size_t) numFamilies; ++f)
    {
        publishedHues[f].exchange (hues[f]);
        publishedGains[f].exchange (gainValues[f]);
    }

    juce::MessageManager::callAsync ([hues, gainValues]
    {
        juce::SharedResourcePointer<Manager> manager;

        if (manager->settings.colourPresetRecall)
            manager->setColours (hues, gainValues);
    });
}

//==============================================================================
// Manager
//==============================================================================
Manager::Manager()
{
    // Settings and slots start at their defaults through their initialisers.
    load();
    seedFactoryPalettes();
    applyOffsets (settings);
    publish();
}

Manager::~Manager()
{
    stopTimer();

    if (savePending)
        save();

    listeners.clear();
}

//==============================================================================
juce::File Manager::settingsFile() const
{
    const auto folder = applicationDataFolder();

    Kelmora::FileChecks::createFolder (folder);   // failure shows later as a failed write, which is ignored

    return folder.getChildFile ("ui-settings.xml");
}

void Manager::load()
{
    // Bounded and checked before parsing: one damaged file must not take
    // down every instance at start-up.
    const auto xml = Kelmora::BoundedXml::readFile (settingsFile()).element;

    if (xml == nullptr || ! xml->hasTagName (settingsRootName))
        return;

    auto& s = settings;
    s.hideLfoLiveOutput    = xml->getBoolAttribute ("hideLfoLiveOutput", s.hideLfoLiveOutput);
    s.hideWanderLiveOutput = xml->getBoolAttribute ("hideWanderLiveOutput", s.hideWanderLiveOutput);
    s.relaxedSourceLayout  = xml->getBoolAttribute ("relaxedSourceLayout", s.relaxedSourceLayout);
    s.staticLfoDisplays    = xml->getBoolAttribute ("staticLfoDisplays", s.staticLfoDisplays);
    s.scalingMode          = juce::jlimit (0, 2, Kelmora::BoundedXml::intAttribute (*xml, "scalingMode", s.scalingMode));
    s.mothDelay            = juce::jlimit (0, 4, Kelmora::BoundedXml::intAttribute (*xml, "mothDelay", s.mothDelay));
    s.smallLogo            = xml->getBoolAttribute ("smallLogo", s.smallLogo);
    s.randomiseAmount      = juce::jlimit (0, 2, Kelmora::BoundedXml::intAttribute (*xml, "randomiseAmount", s.randomiseAmount));
    s.collectSamples       = xml->getBoolAttribute ("collectSamples", s.collectSamples);
    s.colourPresetRecall   = xml->getBoolAttribute ("colourPresetRecall", s.colourPresetRecall);
    factoryPalettesSeeded  = xml->getBoolAttribute ("factoryPalettesSeeded", false);

    for (int f = 0; f < numFamilies; ++f)
    {
        const auto i = (size_t) f;
        s.hues[i] = readClamped (Kelmora::BoundedXml::doubleAttribute (*xml, hueAttributes[f], s.hues[i]), 0.0f, 360.0f, s.hues[i]);
        s.brightness[i] = readClamped (Kelmora::BoundedXml::doubleAttribute (*xml, brightAttributes[f], 1.0),
                                       minimumBrightness (f), maximumBrightness (f), 1.0f);
    }

    for (int slot = 1; slot < numPaletteSlots; ++slot)
    {
        auto& palette = palettes[(size_t) slot];
        palette = Palette();

        FamilyValues hues {}, gainValues {};

        if (decode (xml->getStringAttribute (paletteAttribute (slot)), hues, gainValues))
        {
            palette.stored = true;
            palette.hues = hues;
            palette.brightness = gainValues;
        }
    }
}

void Manager::save() const
{
    juce::XmlElement xml (settingsRootName);
    const auto& s = settings;

    xml.setAttribute ("hideLfoLiveOutput", s.hideLfoLiveOutput ? 1 : 0);
    xml.setAttribute ("hideWanderLiveOutput", s.hideWanderLiveOutput ? 1 : 0);
    xml.setAttribute ("relaxedSourceLayout", s.relaxedSourceLayout ? 1 : 0);
    xml.setAttribute ("staticLfoDisplays", s.staticLfoDisplays ? 1 : 0);
    xml.setAttribute ("scalingMode", s.scalingMode);
    xml.setAttribute ("mothDelay", s.mothDelay);
    xml.setAttribute ("smallLogo", s.smallLogo ? 1 : 0);
    xml.setAttribute ("randomiseAmount", s.randomiseAmount);
    xml.setAttribute ("collectSamples", s.collectSamples ? 1 : 0);
    xml.setAttribute ("colourPresetRecall", s.colourPresetRecall ? 1 : 0);
    xml.setAttribute ("factoryPalettesSeeded", factoryPalettesSeeded ? 1 : 0);

    for (int f = 0; f < numFamilies; ++f)
    {
        xml.setAttribute (hueAttributes[f], (double) s.hues[(size_t) f]);
        xml.setAttribute (brightAttributes[f], (double) s.brightness[(size_t) f]);
    }

    for (int slot = 1; slot < numPaletteSlots; ++slot)
    {
        const auto& palette = palettes[(size_t) slot];

        if (palette.stored)
            xml.setAttribute (paletteAttribute (slot), encode (palette.hues, palette.brightness));
    }

    xml.writeTo (settingsFile());   // a failed write is retried with the next change
}

void Manager::seedFactoryPalettes()
{
    if (factoryPalettesSeeded)
        return;

    for (size_t i = 0; i < factorySeeds.size(); ++i)
    {
        auto& palette = palettes[i + 1];

        if (! palette.stored)
            palette = factorySeeds[i];
    }

    factoryPalettesSeeded = true;
    save();
}

//==============================================================================
void Manager::publish() const
{
    for (size_t f = 0; f < (size_t) numFamilies; ++f)
    {
        publishedHues[f].exchange (settings.hues[f]);
        publishedGains[f].exchange (settings.brightness[f]);
    }

    recallEnabled.exchange (settings.colourPresetRecall);
}

void Manager::changed (bool colourChange)
{
    if (colourChange)
        applyOffsets (settings);

    publish();
    savePending = true;
    broadcast (colourChange);
    startTimer (broadcastPending ? colourBroadcastTimerMs : saveDelayMs);
}

void Manager::broadcast (bool coloursChanged)
{
    coloursPending = coloursPending || coloursChanged;
    const auto now = clock();

    if (coloursChanged && now - lastBroadcastMs < colourBroadcastIntervalMs)
    {
        broadcastPending = true;
        // Make sure the held broadcast goes out even when no setter follows
        // (the editor's disco tint calls this directly).
        startTimer (colourBroadcastTimerMs);
        return;
    }

    const auto value = coloursPending;
    coloursPending = false;
    broadcastPending = false;
    lastBroadcastMs = now;
    // GCC mistakes the list's own iterator bookkeeping for a dangling pointer.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdangling-pointer")
    listeners.call ([value] (Listener& l) { l.uiSettingsChanged (value); });
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void Manager::timerCallback()
{
    stopTimer();

    if (broadcastPending)
    {
        broadcastPending = false;
        broadcast (false);

        if (savePending)
            startTimer (saveDelayMs);

        return;
    }

    if (savePending)
    {
        savePending = false;
        save();
    }
}

//==============================================================================
template <typename Value>
void Manager::setSetting (Value Settings::* field, Value value)
{
    if (settings.*field == value)
        return;

    settings.*field = value;
    changed (false);   // publishes the values the other threads read, too
}

void Manager::setHideLfoLiveOutput (bool value) { setSetting (&Settings::hideLfoLiveOutput, value); }
void Manager::setHideWanderLiveOutput (bool value) { setSetting (&Settings::hideWanderLiveOutput, value); }
void Manager::setRelaxedSourceLayout (bool value) { setSetting (&Settings::relaxedSourceLayout, value); }
void Manager::setStaticLfoDisplays (bool value) { setSetting (&Settings::staticLfoDisplays, value); }
void Manager::setSmallLogo (bool value) { setSetting (&Settings::smallLogo, value); }
void Manager::setCollectSamples (bool value) { setSetting (&Settings::collectSamples, value); }
void Manager::setColourPresetRecall (bool value) { setSetting (&Settings::colourPresetRecall, value); }
void Manager::setScalingMode (int value) { setSetting (&Settings::scalingMode, juce::jlimit (0, 2, value)); }
void Manager::setMothDelay (int value) { setSetting (&Settings::mothDelay, juce::jlimit (0, 4, value)); }
void Manager::setRandomiseAmount (int value) { setSetting (&Settings::randomiseAmount, juce::jlimit (0, 2, value)); }

juce::String Manager::scalingModeName (int mode)
{
    switch (mode)
    {
        case 0: return "COMPACT WINDOW SCALING";
        case 1: return "RELAXED WINDOW SCALING";
        default: return "CLASSIC WINDOW SCALING";
    }
}

juce::String Manager::mothDelayName (int delay)
{
    switch (delay)
    {
        case 1: return "7 Minutes";
        case 2: return "OFF";
        case 3: return "1 Minute";
        case 4: return "30 Seconds";
        default: return "3 Minutes";
    }
}

juce::String Manager::randomiseAmountName (int amount)
{
    switch (amount)
    {
        case 0: return "RANDOMISE: MILD";
        case 1: return "RANDOMISE: MEDIUM";
        default: return "RANDOMISE: WILD";
    }
}

//==============================================================================
void Manager::setHue (int family, float degrees)
{
    if (! isFamily (family) || std::isnan (degrees))
        return;

    degrees = clampHue (degrees);
    auto& current = settings.hues[(size_t) family];

    if (std::abs (degrees - current) < 1.0e-4f)
        return;

    current = degrees;
    changed (true);
}

void Manager::setBrightness (int family, float gain)
{
    if (! isFamily (family) || std::isnan (gain))
        return;

    gain = clampGain (family, gain);
    auto& current = settings.brightness[(size_t) family];

    if (std::abs (gain - current) < 1.0e-4f)
        return;

    current = gain;
    changed (true);
}

void Manager::setColours (const FamilyValues& hues, const FamilyValues& gainValues)
{
    bool differs = false;

    for (int f = 0; f < numFamilies; ++f)
    {
        const auto i = (size_t) f;
        // A value that is not a number keeps the current one.
        const auto hue = std::isnan (hues[i]) ? settings.hues[i] : clampHue (hues[i]);
        const auto gain = std::isnan (gainValues[i]) ? settings.brightness[i] : clampGain (f, gainValues[i]);

        differs = differs || std::abs (hue - settings.hues[i]) >= 1.0e-4f
                          || std::abs (gain - settings.brightness[i]) >= 1.0e-4f;

        settings.hues[i] = hue;
        settings.brightness[i] = gain;
    }

    if (differs)
        changed (true);
}

void Manager::randomiseVisible (const std::array<bool, numFamilies>& showBrightness, bool keepBackground)
{
    juce::Random random;   // seeded from the system
    auto hues = settings.hues;
    auto gainValues = settings.brightness;

    const auto wrap = [] (float degrees)
    {
        auto r = std::fmod (degrees, 360.0f);
        return r < 0.0f ? r + 360.0f : r;
    };

    const auto base = showBrightness[0] ? settings.hues[0] : random.nextFloat() * 360.0f;
    const auto sign = random.nextBool() ? 1.0f : -1.0f;

    if (! showBrightness[0]) hues[0] = wrap (base);
    if (! showBrightness[1]) hues[1] = wrap (base + sign * (50.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[2]) hues[2] = wrap (base + sign * (140.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[3]) hues[3] = wrap (base + sign * (230.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[4] && ! keepBackground) hues[4] = random.nextFloat() * 360.0f;

    for (size_t f = 0; f < 4; ++f)
        if (showBrightness[f])
            gainValues[f] = 0.5f + random.nextFloat();

    if (showBrightness[4] && ! keepBackground)
        gainValues[4] = 0.5f + 1.5f * random.nextFloat();

    setColours (hues, gainValues);
}

//==============================================================================
bool Manager::paletteStored (int slot) const
{
    if (slot == 0)
        return true;

    if (slot < 0 || slot >= numPaletteSlots)
        return false;

    return palettes[(size_t) slot].stored;
}

FamilyValues Manager::paletteHues (int slot) const
{
    if (slot >= 1 && slot < numPaletteSlots)
        return palettes[(size_t) slot].hues;

    return defaultHues();
}

FamilyValues Manager::paletteBrightness (int slot) const
{
    if (slot >= 1 && slot < numPaletteSlots)
        return palettes[(size_t) slot].brightness;

    return { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
}

bool Manager::storePalette (int slot)
{
    if (slot < 1 || slot >= numPaletteSlots)
        return false;

    auto& palette = palettes[(size_t) slot];
    palette.stored = true;
    palette.hues = settings.hues;
    palette.brightness = settings.brightness;
    changed (false);
    return true;
}

bool Manager::recallPalette (int slot)
{
    if (slot == 0)
    {
        setColours (defaultHues(), { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
        return true;
    }

    if (slot < 1 || slot >= numPaletteSlots || ! palettes[(size_t) slot].stored)
        return false;

    const auto palette = palettes[(size_t) slot];
    setColours (palette.hues, palette.brightness);
    return true;
}

bool Manager::clearPalette (int slot)
{
    if (slot < 1 || slot >= numPaletteSlots)
        return false;

    auto& palette = palettes[(size_t) slot];

    if (palette.stored)
    {
        palette = Palette();
        changed (false);
    }

    return true;
}

bool Manager::paletteMatchesCurrent (int slot) const
{
    if (! paletteStored (slot))
        return false;

    const auto hues = paletteHues (slot);
    const auto gainValues = paletteBrightness (slot);

    for (int f = 0; f < numFamilies; ++f)
    {
        if (! familyActive (f))
            continue;   // amber is not compared

        const auto i = (size_t) f;

        if (std::abs (hues[i] - settings.hues[i]) > 0.05f
            || std::abs (gainValues[i] - settings.brightness[i]) > 0.002f)
            return false;
    }

    return true;
}

//==============================================================================
juce::File Manager::colourProfileFolder()
{
    Kelmora::ContentPaths::ensureFolders();
    const auto folder = Kelmora::ContentPaths::colourPresets();

    Kelmora::FileChecks::createFolder (folder);
    return folder;
}

juce::StringArray Manager::colourProfileNames()
{
    juce::StringArray names;

    for (const auto& file : colourProfileFolder().findChildFiles (juce::File::findFiles, false, "*." + profileExtension))
        names.add (file.getFileNameWithoutExtension());

    names.sortNatural();
    return names;
}

juce::String Manager::safeName (const juce::String& name)
{
    return name.trim()
               .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_().")
               .substring (0, 80)
               .trim();
}

bool Manager::saveColourProfile (const juce::String& name) const
{
    const auto cleaned = safeName (name);

    if (cleaned.isEmpty())
        return false;

    juce::XmlElement xml (profileRootName);
    xml.setAttribute ("formatVersion", 1);
    xml.setAttribute ("colours", encode (settings.hues, settings.brightness));

    return xml.writeTo (colourProfileFolder().getChildFile (cleaned + "." + profileExtension));
}

bool Manager::loadColourProfile (const juce::String& name)
{
    return applyColourProfile (colourProfileFolder().getChildFile (safeName (name) + "." + profileExtension));
}

bool Manager::loadListedColourProfile (const juce::String& listedName)
{
    // The name as colourProfileNames listed it, taken as it is; nothing that
    // could name a file outside the folder.
    const auto folder = colourProfileFolder();
    const auto file = folder.getChildFile (listedName + "." + profileExtension);
    const bool plainName = listedName.isNotEmpty() && ! listedName.containsAnyOf ("/\\")
                           && listedName != "." && listedName != "..";

    if (! plainName || file.getParentDirectory() != folder)
        return false;

    return applyColourProfile (file);
}

bool Manager::applyColourProfile (const juce::File& file)
{
    const auto xml = Kelmora::BoundedXml::readFile (file).element;

    if (xml == nullptr || ! xml->hasTagName (profileRootName))
        return false;

    FamilyValues hues {}, gainValues {};

    if (! decode (xml->getStringAttribute ("colours"), hues, gainValues))
        return false;

    setColours (hues, gainValues);
    return true;
}

} // namespace KelmTheme
