// The colour theme: family tables, re-tinting, the disco tint, remembered
// component colours and the colour recall string.

#include "support/ThemeFixture.h"

#include <cmath>
#include <map>
#include <thread>

using namespace KelmoraTest;
using KelmTheme::FamilyValues;

namespace
{
    const FamilyValues neutralGains { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // The casts pick the byte constructor of juce::Colour; plain ints would be ambiguous between
    // it and the float overloads. Arguments must lie in 0 to 255, since a larger value wraps
    // modulo 256.
    juce::Colour rgb (int r, int g, int b, int alpha = 255)
    {
        return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b, (juce::uint8) alpha);
    }

    /** The hue turn from one colour to another in degrees, 0 to 360. */
    float hueShiftDegrees (juce::Colour from, juce::Colour to)
    {
        // getHue() runs from 0 to 1, so d lies between -360 and 360. Adding 720 keeps the fmod
        // argument positive: from 350 to 10 degrees d is -340, the sum is 380 and the result 20. A
        // tiny backward rounding error comes out near 360 instead of 0, so don't use this to check
        // for a turn of zero.
        const auto d = (to.getHue() - from.getHue()) * 360.0f;
        return std::fmod (d + 720.0f, 360.0f);
    }

    // The starting colour must not be black, because its brightness is the divisor.
    float brightnessRatio (juce::Colour from, juce::Colour to)
    {
        return to.getBrightness() / from.getBrightness();
    }
} // namespace

//==============================================================================
TEST (KelmThemeFamilies, TablesOfTheFiveFamilies)
{
    // Hues are written to two decimals, so the tolerance of 0.006 below just covers the rounding.
    // The background has the widest gain range, 0 to 2, which the clamping rows of the recall
    // table rely on as well.
    struct Row { int family; const char* name; float hue; bool active; float minGain; float maxGain; };
    const Row rows[] {
        { 0, "CYAN ELEMENTS",    193.93f, true,  0.5f, 1.5f },
        { 1, "PURPLE ELEMENTS",  256.44f, true,  0.5f, 1.5f },
        { 2, "MAGENTA ELEMENTS", 312.71f, true,  0.5f, 1.5f },
        { 3, "AMBER ELEMENTS",    36.07f, false, 0.5f, 1.5f },
        { 4, "BACKGROUND",       228.57f, true,  0.0f, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.family);
        EXPECT_EQ (KelmTheme::familyName (row.family), juce::String (row.name));
        EXPECT_NEAR (KelmTheme::defaultHue (row.family), row.hue, 0.006f);
        // The array and the single lookup must agree, because the index into the array is the
        // family number.
        EXPECT_NEAR (KelmTheme::defaultHues()[(size_t) row.family], row.hue, 0.006f);
        EXPECT_EQ (KelmTheme::familyActive (row.family), row.active);
        EXPECT_EQ (KelmTheme::minimumBrightness (row.family), row.minGain);
        EXPECT_EQ (KelmTheme::maximumBrightness (row.family), row.maxGain);
    }

    // One index on each side of the valid range and one far beyond it. An unknown family answers
    // with an empty name, hue 0 and inactive.
    for (int outside : { -1, 5, 17 })
    {
        SCOPED_TRACE (outside);
        EXPECT_TRUE (KelmTheme::familyName (outside).isEmpty());
        EXPECT_EQ (KelmTheme::defaultHue (outside), 0.0f);
        EXPECT_FALSE (KelmTheme::familyActive (outside));
    }
}

TEST (KelmThemeFamilies, PreviewColour)
{
    // A family at its own default hue and gain 1 shows its reference colour.
    const juce::uint32 references[] { 0xff57d8ff, 0xff9d78ff, 0xffff55db, 0xffffb84d };

    // Stops before family 4, which has no reference entry. One step per channel is allowed for the
    // rounding between hue, saturation and brightness and eight-bit channels.
    for (int f = 0; f < 4; ++f)
    {
        SCOPED_TRACE (f);
        const auto preview = KelmTheme::previewColour (f, KelmTheme::defaultHue (f), 1.0f);
        const juce::Colour reference (references[f]);
        EXPECT_NEAR (preview.getRed(), reference.getRed(), 1);
        EXPECT_NEAR (preview.getGreen(), reference.getGreen(), 1);
        EXPECT_NEAR (preview.getBlue(), reference.getBlue(), 1);
    }

    // The background (and any other index) shows saturation 0.7 and brightness 0.62.
    for (int f : { 4, -1, 9 })
    {
        // Worked through for hue 120: the green channel is 0.62 * 255, about 158, and the other
        // two are 0.3 of that, about 47. Reading the saturation back gives 111 / 158 = 0.703,
        // hence the tolerances.
        const auto preview = KelmTheme::previewColour (f, 120.0f, 1.0f);
        EXPECT_NEAR (preview.getSaturation(), 0.7f, 0.01f);
        EXPECT_NEAR (preview.getBrightness(), 0.62f, 0.005f);
        EXPECT_NEAR (preview.getHue() * 360.0f, 120.0f, 0.6f);
    }

    // Hues wrap, the brightness is clamped, the result is opaque.
    const auto wrapped = KelmTheme::previewColour (0, 480.0f, 5.0f);
    // 480 - 360 = 120. The cyan reference already has a full blue channel, so a gain of 5 has to
    // stop at brightness 1.
    EXPECT_NEAR (wrapped.getHue() * 360.0f, 120.0f, 0.6f);
    EXPECT_EQ (wrapped.getBrightness(), 1.0f);
    EXPECT_EQ (wrapped.getAlpha(), 255);
}

//==============================================================================
class KelmThemeColours : public ThemeFixture
{
protected:
    // The disco claim belongs to KelmTheme and not to the fixture, so it would carry over into the
    // next test. Tests that never claimed it may run this too, because clearing by a non-owner is
    // ignored.
    void TearDown() override
    {
        KelmTheme::clearDisco (&discoOwner);
        ThemeFixture::TearDown();
    }

    // Only the address serves as the owner's identity; the value is not read. The stranger in the
    // disco test is also 0 and still counts as someone else.
    const int discoOwner = 0;
};

TEST_F (KelmThemeColours, NeutralThemeReturnsEveryColourExactly)
{
    ThemeManagerPointer manager;   // fresh settings: every family neutral

    // A mix of opaque, half transparent, fully transparent, grey and saturated colours. The
    // comparison is bit for bit, so even a rounding loss from converting to hue and back would
    // fail.
    const juce::uint32 colours[] { 0xff57d8ff, 0x8057d8ff, 0xff090d1e, 0xff808080, 0x00000000, 0xffff0000, 0x12345678 };

    // Covers -1, which classifies the colour by itself, the five real families, and -2 and 5,
    // which name no family.
    for (auto argb : colours)
        for (int family = -2; family <= 5; ++family)
            EXPECT_EQ (KelmTheme::themed (juce::Colour (argb), family).getARGB(), argb) << family;
}

TEST_F (KelmThemeColours, ClassificationByBrightnessSaturationAndHue)
{
    ThemeManagerPointer manager;

    // Every family gets its own recognisable turn; the background also halves
    // its brightness, so greys that count as background show it too.
    manager->setHue (0, KelmTheme::defaultHue (0) + 10.0f);
    // A family turns its colours by the distance between its set hue and its default hue; it does
    // not paint them all in the set hue. The turns 10, 20, 40 and 80 identify the family that was
    // chosen, and each stored hue stays below 360, the highest being magenta at 352.71.
    manager->setHue (1, KelmTheme::defaultHue (1) + 20.0f);
    manager->setHue (2, KelmTheme::defaultHue (2) + 40.0f);
    manager->setHue (3, KelmTheme::defaultHue (3) + 160.0f);   // amber never moves
    manager->setHue (4, KelmTheme::defaultHue (4) + 80.0f);
    manager->setBrightness (4, 0.5f);

    // The values double as family numbers and as keys of turnOf. Amber has no entry because its
    // colours are expected to come back unchanged.
    enum Expected { unchanged = -1, cyan = 0, purple = 1, magenta = 2, background = 4 };
    struct Case { const char* what; juce::Colour colour; Expected expected; };

    // The rows sit in pairs around each limit. Darkness is decided first: (0, 60, 91) has a cyan
    // hue, yet its brightness of 91 / 255 = 0.357 makes it background, while 92 / 255 = 0.361 is
    // cyan. Saturation comes next, where (200 - 150) / 200 = 0.25 still counts as coloured and
    // 0.245 does not. Hue comes last: 165 belongs to cyan, 292 to magenta, and 345 already lies
    // outside magenta.
    const Case cases[] {
        { "cyan reference",            juce::Colour (0xff57d8ffu), cyan },
        { "purple reference",          juce::Colour (0xff9d78ffu), purple },
        { "magenta reference",         juce::Colour (0xffff55dbu), magenta },
        { "amber reference",           juce::Colour (0xffffb84du), unchanged },
        { "background reference",      juce::Colour (0xff090d1eu), background },
        { "mid grey",                  juce::Colour (0xff808080u), unchanged },
        { "white",                     juce::Colours::white,        unchanged },
        { "dark grey",                 rgb (60, 60, 60),            background },
        { "dark saturated red",        rgb (91, 0, 0),              background },
        { "hue 164.94",                rgb (0, 255, 191),           unchanged },
        { "hue 165",                   rgb (0, 204, 153),           cyan },
        { "hue 216",                   rgb (0, 102, 255),           cyan },
        { "hue 228",                   rgb (0, 51, 255),            purple },
        { "hue 291.76",                rgb (220, 0, 255),           purple },
        { "hue 292",                   rgb (221, 0, 255),           magenta },
        { "hue 344.94",                rgb (255, 0, 64),            magenta },
        { "hue 345",                   rgb (204, 0, 51),            unchanged },
        { "hue 345.18",                rgb (255, 0, 63),            unchanged },
        { "green",                     rgb (0, 255, 0),             unchanged },
        { "red",                       rgb (255, 0, 0),             unchanged },
        { "saturation 0.25",           rgb (150, 190, 200),         cyan },
        { "saturation 0.245",          rgb (151, 190, 200),         unchanged },
        { "brightness 0.361",          rgb (0, 60, 92),             cyan },
        { "brightness 0.357",          rgb (0, 60, 91),             background },
    };

    // Repeats the turns set at the top of the test; change both places together.
    const std::map<int, float> turnOf { { cyan, 10.0f }, { purple, 20.0f }, { magenta, 40.0f }, { background, 80.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Family -1 asks themed() to work out the family from the colour itself.
        const auto out = KelmTheme::themed (c.colour, -1);

        if (c.expected == unchanged)
        {
            EXPECT_EQ (out.getARGB(), c.colour.getARGB());
            continue;
        }

        // Stops the whole test here, as the ratio and turn checks below mean nothing for a colour
        // that was not tinted.
        ASSERT_NE (out.getARGB(), c.colour.getARGB());

        if (c.expected == background)
        {
            // The tolerance is wide because dark channels have few steps: the background reference
            // peaks at 30, so one step is already 1 / 30 = 0.033 of the ratio.
            EXPECT_NEAR (brightnessRatio (c.colour, out), 0.5f, 0.06f);
        }
        else
            EXPECT_NEAR (brightnessRatio (c.colour, out), 1.0f, 0.01f);

        // Dark colours have coarse hues in eight bits; the turns are far apart.
        const auto tolerance = c.expected == background ? 8.0f : 3.0f;

        // Greys have no hue to measure, so the dark grey row is judged by its halved brightness
        // alone. For the background reference the halved channels span only about 10 steps, and
        // one step of the middle channel moves the hue by nearly 6 degrees, which is why 8 are
        // allowed.
        if (c.colour.getSaturation() > 0.0f)
        {
            EXPECT_NEAR (hueShiftDegrees (c.colour, out), turnOf.at (c.expected), tolerance);
        }
    }

    // The colour's own alpha survives.
    EXPECT_EQ (KelmTheme::themed (juce::Colour (0x8057d8ffu), -1).getAlpha(), 0x80);
}

TEST_F (KelmThemeColours, ExplicitFamilies)
{
    ThemeManagerPointer manager;
    manager->setHue (0, KelmTheme::defaultHue (0) + 10.0f);
    manager->setHue (3, KelmTheme::defaultHue (3) + 90.0f);

    // Classification leaves pure red unchanged, so a turn of 10 degrees can only come from the
    // family passed in.
    const auto red = rgb (255, 0, 0);

    // An explicit family tints any colour, whatever its own hue.
    EXPECT_NEAR (hueShiftDegrees (red, KelmTheme::themed (red, 0)), 10.0f, 1.0f);

    // Amber never moves outside disco mode; neutral and unknown families leave colours alone.
    for (int family : { 1, 2, 3, 4, 5, -2, 100 })
        EXPECT_EQ (KelmTheme::themed (red, family), red) << family;
}

TEST_F (KelmThemeColours, BrightnessGainIsClampedToFullBrightness)
{
    ThemeManagerPointer manager;
    manager->setBrightness (0, 1.5f);

    // The float constructor takes hue, saturation, brightness and alpha. With brightness 0.8 a
    // gain of 1.5 would give 1.2, which is cut to 1 while the hue stays put.
    const auto cyan = juce::Colour (0.53f, 1.0f, 0.8f, 1.0f);
    const auto out = KelmTheme::themed (cyan, 0);
    EXPECT_EQ (out.getBrightness(), 1.0f);
    EXPECT_NEAR (out.getHue(), cyan.getHue(), 0.005f);

    // The gain applies to the colour passed in and not to an earlier result: 0.8 * 0.5 = 0.4.
    manager->setBrightness (0, 0.5f);
    EXPECT_NEAR (KelmTheme::themed (cyan, 0).getBrightness(), 0.4f, 0.005f);
}

TEST_F (KelmThemeColours, DiscoOwnershipAndTint)
{
    ThemeManagerPointer manager;   // neutral families
    const int stranger = 0;
    const auto amber = juce::Colour (0xffffb84du);

    EXPECT_FALSE (KelmTheme::discoActive());
    EXPECT_TRUE (KelmTheme::claimDisco (&discoOwner));
    // Claiming again as the current owner succeeds, so an owner need not remember whether it
    // already holds the claim.
    EXPECT_TRUE (KelmTheme::claimDisco (&discoOwner));
    EXPECT_FALSE (KelmTheme::claimDisco (&stranger));

    // Claiming alone does not tint.
    EXPECT_FALSE (KelmTheme::discoActive());
    EXPECT_EQ (KelmTheme::themed (amber, 3), amber);

    // Someone else's tint and someone else's clearing are ignored.
    KelmTheme::setDisco (&stranger, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, neutralGains);
    KelmTheme::setDisco (nullptr, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, neutralGains);
    EXPECT_FALSE (KelmTheme::discoActive());

    // The owner's tint reaches amber through its own index, and the turn wraps.
    KelmTheme::setDisco (&discoOwner, { 0.0f, 0.0f, 0.0f, 1.25f, 0.0f }, { 1.0f, 1.0f, 1.0f, 0.5f, 1.0f });
    EXPECT_TRUE (KelmTheme::discoActive());
    const auto tinted = KelmTheme::themed (amber, 3);
    EXPECT_NEAR (hueShiftDegrees (amber, tinted), 90.0f, 1.0f);
    EXPECT_NEAR (brightnessRatio (amber, tinted), 0.5f, 0.01f);

    // Families whose disco values are neutral stay as they are.
    EXPECT_EQ (KelmTheme::themed (juce::Colour (0xff57d8ffu), 0), juce::Colour (0xff57d8ffu));

    KelmTheme::clearDisco (&stranger);
    EXPECT_TRUE (KelmTheme::discoActive());

    // The owner's clearing ends the tint and gives up the claim in one step.
    KelmTheme::clearDisco (&discoOwner);
    EXPECT_FALSE (KelmTheme::discoActive());
    EXPECT_EQ (KelmTheme::themed (amber, 3), amber);

    // Ownership is free again.
    EXPECT_TRUE (KelmTheme::claimDisco (&stranger));
    // TearDown() clears only discoOwner's claim, so this one must be released here, before the
    // local whose address identifies it goes away.
    KelmTheme::clearDisco (&stranger);
}

//==============================================================================
namespace
{
    // Counts the calls of themeChanged(), so a test can tell a page that was missed from one that
    // was visited twice.
    struct ThemeableBox final : public juce::Component, public KelmTheme::Themeable
    {
        void themeChanged() override { ++rebuilds; }
        int rebuilds = 0;
    };

    bool hasProperty (juce::Component& c, const juce::String& name)
    {
        // setColour() keeps what it remembers in the component's own property set, so it can be
        // inspected from outside.
        return c.getProperties().contains (juce::Identifier (name));
    }
}

TEST_F (KelmThemeColours, SetColourRemembersTheDesignedColourUnderAHexName)
{
    ThemeManagerPointer manager;
    manager->setHue (0, KelmTheme::defaultHue (0) + 30.0f);

    juce::Component component;
    const auto cyan = juce::Colour (0xff57d8ffu);
    // The name is built from the id in lower-case hex without a 0x prefix.
    KelmTheme::setColour (component, 0x1000281, cyan);

    EXPECT_TRUE (hasProperty (component, "kmraw_1000281"));
    // An opaque ARGB value does not fit a positive int. Reading it as int and casting to uint32
    // restores the same bits. The property holds the untinted colour, while findColour() returns
    // the tinted one.
    EXPECT_EQ ((juce::uint32) (int) component.getProperties()["kmraw_1000281"], cyan.getARGB());
    EXPECT_EQ (component.findColour (0x1000281), KelmTheme::themed (cyan, -1));
    EXPECT_NE (component.findColour (0x1000281), cyan);
}

TEST_F (KelmThemeColours, RetintFollowsTheThemeAndTheLastFormOfSetColour)
{
    ThemeManagerPointer manager;
    const int id = juce::Label::textColourId;
    const auto cyan = juce::Colour (0xff57d8ffu);

    // Raw colour, then a function: the function wins and the raw colour is forgotten.
    juce::Label label;
    // Captured by reference below, so the variable has to be alive whenever retint() calls the
    // function.
    auto functionColour = juce::Colours::orange;
    KelmTheme::setColour (label, id, cyan);
    KelmTheme::setColour (label, id, [&] { return functionColour; });
    EXPECT_FALSE (hasProperty (label, "kmraw_" + juce::String::toHexString (id)));
    EXPECT_TRUE (hasProperty (label, "kmsrc_" + juce::String::toHexString (id)));
    EXPECT_EQ (label.findColour (id), juce::Colours::orange);

    // The assignment alone does not reach the label; retint() has to call the remembered function
    // again.
    functionColour = juce::Colours::green;
    KelmTheme::retint (label);
    EXPECT_EQ (label.findColour (id), juce::Colours::green);

    // A function, then a raw colour: only the raw colour is left, and retint
    // re-applies it through the current theme.
    juce::Label other;
    KelmTheme::setColour (other, id, [] { return juce::Colours::orange; });
    KelmTheme::setColour (other, id, cyan);
    EXPECT_TRUE (hasProperty (other, "kmraw_" + juce::String::toHexString (id)));
    EXPECT_FALSE (hasProperty (other, "kmsrc_" + juce::String::toHexString (id)));
    EXPECT_EQ (other.findColour (id), cyan);   // neutral theme

    // The re-tint starts from the remembered cyan and not from the colour on show, so repeated
    // theme changes don't add up. The turn is therefore measured against the original.
    manager->setHue (0, KelmTheme::defaultHue (0) + 30.0f);
    KelmTheme::retint (other);
    EXPECT_EQ (other.findColour (id), KelmTheme::themed (cyan, -1));
    EXPECT_NEAR (hueShiftDegrees (cyan, other.findColour (id)), 30.0f, 1.0f);

    // An empty function changes nothing at all.
    KelmTheme::setColour (other, id, std::function<juce::Colour()>());
    EXPECT_TRUE (hasProperty (other, "kmraw_" + juce::String::toHexString (id)));
    EXPECT_EQ (other.findColour (id), KelmTheme::themed (cyan, -1));
}

TEST_F (KelmThemeColours, RetintWalksChildrenThemeablesAndHiddenTabPages)
{
    ThemeManagerPointer manager;
    const auto cyan = juce::Colour (0xff57d8ffu);
    const int id = juce::Label::textColourId;

    // The tab component owns both pages, as the last argument of addTab() is true. The label stays
    // a local, since addAndMakeVisible() takes no ownership.
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    auto* shownPage = new ThemeableBox();
    auto* hiddenPage = new ThemeableBox();
    juce::Label hiddenLabel;
    hiddenPage->addAndMakeVisible (hiddenLabel);
    KelmTheme::setColour (hiddenLabel, id, cyan);

    tabs.addTab ("A", juce::Colours::black, shownPage, true);
    tabs.addTab ("B", juce::Colours::black, hiddenPage, true);
    tabs.setCurrentTabIndex (0);
    // Only the current page is a child of the tab component. These two checks make sure that a
    // plain walk over the children would miss the second page, as the test needs.
    ASSERT_EQ (shownPage->getParentComponent(), &tabs);
    ASSERT_NE (hiddenPage->getParentComponent(), &tabs);

    manager->setHue (0, KelmTheme::defaultHue (0) + 30.0f);
    KelmTheme::retint (tabs);

    // Exactly one call each: the shown page can be reached both as a child and as a tab page, yet
    // must not be rebuilt twice.
    EXPECT_EQ (shownPage->rebuilds, 1);
    EXPECT_EQ (hiddenPage->rebuilds, 1);
    EXPECT_EQ (hiddenLabel.findColour (id), KelmTheme::themed (cyan, -1));
    EXPECT_NE (hiddenLabel.findColour (id), cyan);
}

//==============================================================================
class KelmThemeRecall : public ThemeFixture
{
protected:
    // Five hues with two decimals, then five brightness gains with three, both in family order.
    static constexpr const char* defaultString = "193.93,256.44,312.71,36.07,228.57,1.000,1.000,1.000,1.000,1.000";
};

TEST_F (KelmThemeRecall, StringIsEmptyWhileRecallIsOff)
{
    ThemeManagerPointer manager;
    EXPECT_TRUE (KelmTheme::recallStateString().isEmpty());

    manager->setColourPresetRecall (true);
    EXPECT_EQ (KelmTheme::recallStateString(), juce::String (defaultString));

    // The background may go down to gain 0, the lower end of its range, whereas 0.5 is the lowest
    // for the other families.
    manager->setColours ({ 10.0f, 20.5f, 300.0f, 40.0f, 0.0f }, { 0.75f, 1.5f, 0.5f, 1.0f, 0.0f });
    EXPECT_EQ (KelmTheme::recallStateString(), juce::String ("10.00,20.50,300.00,40.00,0.00,0.750,1.500,0.500,1.000,0.000"));

    manager->setColourPresetRecall (false);
    EXPECT_TRUE (KelmTheme::recallStateString().isEmpty());
}

TEST_F (KelmThemeRecall, DecodeAndClampTable)
{
    ThemeManagerPointer manager;
    manager->setColourPresetRecall (true);

    struct Case { const char* text; const char* expected; };   // nullptr: rejected
    // Spaces around a number and empty fields are skipped, and exactly ten numbers must remain.
    // Hues are clamped and not wrapped, so 400 becomes 360 and -5 becomes 0. Each gain is clamped
    // to its own family's range: a 2 in the first four ends at 1.5, while a 3 for the background
    // ends at 2. The value 359.999 is in range and reads 360.00 only through rounding.
    const Case cases[] {
        { "10,20,30,40,50,0.6,0.7,0.8,0.9,1.1",            "10.00,20.00,30.00,40.00,50.00,0.600,0.700,0.800,0.900,1.100" },
        { " 10 , 20,30 ,40,50,0.6,0.7,0.8,0.9, 1.1 ",      "10.00,20.00,30.00,40.00,50.00,0.600,0.700,0.800,0.900,1.100" },
        { "10,,20,30,40,50,0.6,0.7,0.8,0.9,1.1,",          "10.00,20.00,30.00,40.00,50.00,0.600,0.700,0.800,0.900,1.100" },
        { "400,20,30,40,50,0.2,0.7,0.8,0.9,3",             "360.00,20.00,30.00,40.00,50.00,0.500,0.700,0.800,0.900,2.000" },
        { "-5,360,0,12.345,359.999,1.6,0.49,2,0.4,-1",     "0.00,360.00,0.00,12.35,360.00,1.500,0.500,1.500,0.500,0.000" },
        { "1,2,3,4,5,1,1,1,1,0",                            "1.00,2.00,3.00,4.00,5.00,1.000,1.000,1.000,1.000,0.000" },
        { "10,20,30,40,50,0.6,0.7,0.8,0.9",                nullptr },   // nine numbers
        { "10,20,30,40,50,0.6,0.7,0.8,0.9,1.1,1",          nullptr },   // eleven numbers
        { "10,20,30,40,50,0.6,0.7,0.8,0.9,1e0",            nullptr },   // a letter
        { "10,20,30,40,+50,0.6,0.7,0.8,0.9,1.1",           nullptr },   // a plus sign
        { "10,20,30,40,5 0,0.6,0.7,0.8,0.9,1.1",           nullptr },   // an inner space
        { "10;20,30,40,50,0.6,0.7,0.8,0.9,1.1",            nullptr },   // another separator
        { "",                                               nullptr },
        { "abc",                                            nullptr },
    };

    // These hues differ from those of each accepted row, so a text that was wrongly dropped or
    // wrongly applied shows up.
    const juce::String start ("100.00,110.00,120.00,130.00,140.00,1.100,1.100,1.100,1.100,1.100");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Set anew for each row, so that a rejected text is compared with a known state and not
        // with the previous row's result. Rejection leaves all ten values alone.
        manager->setColours ({ 100.0f, 110.0f, 120.0f, 130.0f, 140.0f }, { 1.1f, 1.1f, 1.1f, 1.1f, 1.1f });
        ASSERT_EQ (KelmTheme::recallStateString(), start);

        KelmTheme::recallApply (c.text);
        flushPostedCalls();

        EXPECT_EQ (KelmTheme::recallStateString(), c.expected != nullptr ? juce::String (c.expected) : start);
    }
}

TEST_F (KelmThemeRecall, ApplyWaitsForTheMessageThreadAndChecksRecallTwice)
{
    ThemeManagerPointer manager;
    const juce::String text ("10,20,30,40,50,0.6,0.7,0.8,0.9,1.1");

    // Off: nothing is even posted.
    KelmTheme::recallApply (text);
    // Flushing gives a call that was posted by mistake the chance to run and be noticed.
    flushPostedCalls();
    EXPECT_EQ (manager->settings.hues[0], KelmTheme::defaultHue (0));

    // On: nothing changes until the posted call has run.
    manager->setColourPresetRecall (true);
    KelmTheme::recallApply (text);
    EXPECT_EQ (manager->settings.hues[0], KelmTheme::defaultHue (0));
    flushPostedCalls();
    EXPECT_FLOAT_EQ (manager->settings.hues[0], 10.0f);
    EXPECT_FLOAT_EQ (manager->settings.brightness[4], 1.1f);

    // Turned off before the posted call arrives: nothing changes.
    KelmTheme::recallApply ("90,90,90,90,90,1,1,1,1,1");
    manager->setColourPresetRecall (false);
    flushPostedCalls();
    EXPECT_FLOAT_EQ (manager->settings.hues[0], 10.0f);
}

TEST_F (KelmThemeRecall, ApplyFromAnotherThread)
{
    ThemeManagerPointer manager;
    manager->setColourPresetRecall (true);

    // Written by the other thread and read only after join(), which makes the access ordered
    // without a lock.
    juce::String stringSeenThere;
    std::thread other ([&]
    {
        // The other thread uses only the two recall functions and leaves the manager alone; the
        // colours change later, when this test flushes the posted calls.
        stringSeenThere = KelmTheme::recallStateString();
        KelmTheme::recallApply ("10,20,30,40,50,0.6,0.7,0.8,0.9,1.1");
    });
    other.join();

    EXPECT_EQ (stringSeenThere, juce::String (defaultString));
    flushPostedCalls();
    EXPECT_FLOAT_EQ (manager->settings.hues[1], 20.0f);
}

TEST_F (KelmThemeRecall, PostedCallCreatesTheManagerWhenNobodyHoldsIt)
{
    {
        // The inner scope ends the only hold on the manager before recallApply() is called.
        ThemeManagerPointer manager;
        manager->setColourPresetRecall (true);
    }   // the last holder saves the recall setting on its way out

    // Nobody holds a Manager now; the published flag stays on.
    KelmTheme::recallApply ("10,20,30,40,50,0.6,0.7,0.8,0.9,1.1");
    flushPostedCalls();

    // The posted call's own Manager applied the colours and saved them when it went away.
    const auto xml = readSettingsFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("hueCyan"), 10.0, 1.0e-4);
    EXPECT_NEAR (xml->getDoubleAttribute ("brightBackground"), 1.1, 1.0e-4);

    // A manager created afterwards has to start from the saved colours.
    ThemeManagerPointer later;
    EXPECT_FLOAT_EQ (later->settings.hues[0], 10.0f);
}
