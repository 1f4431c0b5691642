/*
 * Recolours the interface by colour family: themed() sorts a colour into a family, then turns its
 * hue and scales its brightness by the user's settings and a temporary disco tint. Components
 * remember their untinted colour, or a colour function, as properties, so that retint() can walk a
 * window and set them afresh. The Manager's setters renew the offsets, publish copies for other
 * threads, tell the listeners and save after a pause. Offsets and disco tint belong to the message
 * thread; the recall functions use the atomic copies and hand changes over with callAsync.
 */
#include "ui/KelmTheme.h"
#include "ui/KelmThemeColourString.h"

#include <atomic>
#include <cmath>

namespace KelmTheme
{
using namespace ColourString;

//==============================================================================
// Module state: one copy per process, shared by every plug-in instance.
namespace
{
    // Their hues are the default hues, so a setting equal to its default gives an offset of 0. Of
    // the background entry only the hue is used, since previewColour() has its own saturation and
    // brightness for it.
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
    // Separate from the owner: a claim only reserves the tint, and the first setDisco() turns it
    // on.
    bool discoOn = false;
    FamilyValues discoHues { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };  // turns
    FamilyValues discoGains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // Copies the Manager publishes for the recall string, read from any thread.
    std::atomic<float> publishedHues[numFamilies] { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::atomic<float> publishedGains[numFamilies] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    std::atomic<bool> recallEnabled { false };

    const juce::String rawPrefix ("kmraw_");
    const juce::String sourcePrefix ("kmsrc_");

    bool isFamily (int family) noexcept { return family >= 0 && family < numFamilies; }

    /** A colour function remembered on a component as a property value. */
    struct ColourSource final : public juce::ReferenceCountedObject
    {
        explicit ColourSource (std::function<juce::Colour()> f) : function (std::move (f)) {}
        std::function<juce::Colour()> function;
    };

    // The id is written in hex, so 0x1001 under the raw prefix becomes kmraw_1001; retint() parses
    // it back.
    juce::Identifier propertyName (const juce::String& prefix, int colourId)
    {
        return prefix + juce::String::toHexString (colourId);
    }

    // Turns hue settings in degrees into offsets from the default hue in turns. A hue 90 degrees
    // below its default gives x = -0.25, and subtracting the floor of -1 leaves 0.75, the same
    // place on the circle.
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

    constexpr double colourBroadcastIntervalMs = 25.0;
    constexpr int colourBroadcastTimerMs = 25;
    constexpr int saveDelayMs = 400;
} // namespace

//==============================================================================
bool familyActive (int family)
{
    // Family 3 is left out, so applyOffsets() keeps it neutral whatever its settings hold. The
    // disco tint does not ask this function and still reaches family 3 when a caller of themed()
    // names it.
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
    // These values serve the background, whose reference brightness of about 0.12 would give a
    // nearly black preview, and family numbers out of range.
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
    // The first caller gets the tint and holds it until clearDisco(). The owner may claim again
    // and still gets true; another caller gets false.
    if (discoOwner == nullptr)
    {
        discoOwner = owner;
        return true;
    }

    return discoOwner == owner;
}

// Ignored unless the caller holds the claim. This only stores the tint; it neither repaints nor
// tells the listeners.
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
        // Brightness is tested first, so a dark colour counts as background whatever its hue:
        // 0xff19294d has a brightness of 77 / 255 = 0.30. White has saturation 0 and comes back
        // unchanged.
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

            // Lower bounds are included and upper bounds are not. 0xff482a80 has a hue of about
            // 261 degrees and falls in family 1. Family 3 is not chosen here; a caller has to pass
            // it.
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

    // Skips the way through hue, saturation and brightness, where rounding could alter the colour.
    if (offset == 0.0f && gain == 1.0f)
        return colour;

    // The sum may pass a full turn: offset 0.75 and hue 0.5 give 1.25, which becomes 0.25.
    // Saturation and alpha are kept.
    const auto turned = offset + h;
    return juce::Colour (turned - std::floor (turned), s, juce::jlimit (0.0f, 1.0f, gain * b), colour.getAlpha());
}

void setColour (juce::Component& component, int colourId, juce::Colour colour)
{
    auto& properties = component.getProperties();
    properties.remove (propertyName (sourcePrefix, colourId));
    // Remembers the colour before tinting; with the tinted one, each retint() would tint it again.
    // It is stored as a signed int with the same bits, and retint() casts it back.
    properties.set (propertyName (rawPrefix, colourId), (int) colour.getARGB());
    component.setColour (colourId, themed (colour, -1));
}

void setColour (juce::Component& component, int colourId, std::function<juce::Colour()> source)
{
    if (! source)
        return;

    component.getProperties().remove (propertyName (rawPrefix, colourId));
    // Must run before the function is moved into the property below. The result is set as it is,
    // without themed(), so the function has to return the finished colour.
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

        // A name shorter than the prefix differs at its terminating zero, which ends the loop in
        // time. After a match, text stands on the first hex digit.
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
            // The copied value holds a reference, so the function stays alive even if setting a
            // colour makes the component replace the property.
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

    // The component's own colours are already renewed at this point; its children follow
    // afterwards.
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

    // Text that does not decode leaves both the published values and the settings as they were.
    if (! decode (text, hues, gainValues))
        return;

    // Published at once, so a state saved straight after a restore carries
    // the restored colours; the manager takes them on the message thread.
    for (size_t f = 0; f < (size_t) numFamilies; ++f)
    {
        publishedHues[f].exchange (hues[f]);
        publishedGains[f].exchange (gainValues[f]);
    }

    // The lambda carries copies because it runs after this call has returned. Recall may have been
    // switched off by then, so the setting is asked again.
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

    // Writes out a change whose save delay has not run out yet.
    if (savePending)
        save();

    listeners.clear();
}

//==============================================================================
void Manager::publish() const
{
    for (size_t f = 0; f < (size_t) numFamilies; ++f)
    {
        publishedHues[f].exchange (settings.hues[f]);
        publishedGains[f].exchange (settings.brightness[f]);
    }

    // Set after the values, so a thread that first sees recall switched on also finds the
    // settings' colours and not the initial neutral ones.
    recallEnabled.exchange (settings.colourPresetRecall);
}

// The offsets must be renewed before the broadcast, because listeners that retint read them
// through themed(). Each change restarts the timer, so a run of changes is saved once, after it
// pauses.
void Manager::changed (bool colourChange)
{
    if (colourChange)
        applyOffsets (settings);

    publish();
    savePending = true;
    broadcast (colourChange);
    startTimer (broadcastPending ? colourBroadcastTimerMs : saveDelayMs);
}

// Holds back a colour broadcast that comes less than 25 ms after the last one. Changes at 0, 10,
// 20 and 30 ms go out at 0 and 30; were 20 the last, the timer would send it at 45. Other changes
// go out at once and take a held colour flag with them.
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

    // Cleared before the listeners run, so that a change made inside a callback can set these
    // flags anew without losing them afterwards.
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
        // Passing false gets past the 25 ms check, while the listeners still receive true through
        // coloursPending. A waiting save then gets its full delay.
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
    // The numbers do not follow the length of the delay: 0 and unlisted values mean 3 minutes, and
    // 2 means off.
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
    // A NaN would pass the difference test below as a change and be stored, so it is refused here.
    if (! isFamily (family) || std::isnan (degrees))
        return;

    degrees = clampHue (degrees);
    auto& current = settings.hues[(size_t) family];

    // A difference under 0.0001 counts as no change and causes neither a broadcast nor a save.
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

        // Compared before the assignments below overwrite the old values. One changed() at the end
        // covers all families, so a whole palette causes a single broadcast.
        differs = differs || std::abs (hue - settings.hues[i]) >= 1.0e-4f
                          || std::abs (gain - settings.brightness[i]) >= 1.0e-4f;

        settings.hues[i] = hue;
        settings.brightness[i] = gain;
    }

    if (differs)
        changed (true);
}

// For each family the flag selects what is varied: the brightness when true, the hue when false.
// keepBackground leaves both values of family 4 alone.
void Manager::randomiseVisible (const std::array<bool, numFamilies>& showBrightness, bool keepBackground)
{
    juce::Random random;   // seeded from the system
    auto hues = settings.hues;
    auto gainValues = settings.brightness;

    // fmod keeps the sign, so -40 stays -40 and needs the added 360 to become 320.
    const auto wrap = [] (float degrees)
    {
        auto r = std::fmod (degrees, 360.0f);
        return r < 0.0f ? r + 360.0f : r;
    };

    const auto base = showBrightness[0] ? settings.hues[0] : random.nextFloat() * 360.0f;
    const auto sign = random.nextBool() ? 1.0f : -1.0f;

    // The steps keep hues drawn together at least 30 degrees apart. With base 200 and a positive
    // sign, family 1 lands in 250 to 310, family 2 in 340 to 400 and family 3 in 430 to 490, which
    // wrap to 340 to 40 and 70 to 130. A negative sign mirrors this.
    if (! showBrightness[0]) hues[0] = wrap (base);
    if (! showBrightness[1]) hues[1] = wrap (base + sign * (50.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[2]) hues[2] = wrap (base + sign * (140.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[3]) hues[3] = wrap (base + sign * (230.0f + 60.0f * random.nextFloat()));
    if (! showBrightness[4] && ! keepBackground) hues[4] = random.nextFloat() * 360.0f;

    for (size_t f = 0; f < 4; ++f)
        if (showBrightness[f])
            gainValues[f] = 0.5f + random.nextFloat();

    // Reaches the upper limit of 2 but starts at 0.5, although the background's gain may go down
    // to 0, so the draw does not turn it black.
    if (showBrightness[4] && ! keepBackground)
        gainValues[4] = 0.5f + 1.5f * random.nextFloat();

    setColours (hues, gainValues);
}

} // namespace KelmTheme
