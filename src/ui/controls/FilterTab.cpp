/*
 * Builds the FILTER page and changes what its cutoff and resonance knobs say with the kind of
 * filter chosen. An 8 Hz tick reads the type and passes it to showMode, which sorts it into
 * normal, notch or comb and, when the kind changes, swaps captions, tooltips and the functions
 * that turn values into text and back. The helpers at the top read and write note names, so a comb
 * can be tuned by typing "A4". The knobs' own functions are saved in the constructor, both to be
 * restored for normal filters and to serve as a fallback for text the helpers cannot read.
 */
#include "ui/controls/FilterTab.h"

#include "core/ParamIDs.h"
#include "core/ParameterTable.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/PageSupport.h"

#include <cmath>

namespace Kelmora
{
namespace
{
// Each band of types together: low-pass, band-pass, high-pass, notch, comb.
const std::vector<int> typeOrder = []
{
    using T = FilterType;
    std::vector<int> order;

    // Each entry is the type's index, not its place in this list, so regrouping the menu leaves
    // the numbering of the types alone.
    for (const auto type : { T::lp12, T::lp24, T::bp12, T::bp24, T::hp12, T::hp24, T::notch12, T::notch24, T::combPlus, T::combMinus })
        order.push_back (indexOf (type));

    return order;
}();

// These signs lie outside ASCII, so the bytes have to be marked as UTF-8 for the string to read
// them properly.
const juce::String sharpSign = juce::String (juce::CharPointer_UTF8 ("♯"));
const juce::String flatSign = juce::String (juce::CharPointer_UTF8 ("♭"));

/** A number at the start of a text (sign, digits, one point); its end in `end`. */
bool leadingNumber (const juce::String& text, double& value, int& end)
{
    // Leading spaces are not skipped, so callers trim first. "1.25k D#6" gives 1.25 with end at 4;
    // a second point ends the number, so "1.5.2" gives 1.5.
    const int length = text.length();
    int i = 0;

    if (i < length && (text[i] == '-' || text[i] == '+'))
        ++i;

    const int digitsStart = i;
    bool point = false;

    while (i < length && (juce::CharacterFunctions::isDigit (text[i]) || (text[i] == '.' && ! point)))
    {
        point = point || text[i] == '.';
        ++i;
    }

    // Refuses a text with no digits: empty, a sign alone or a lone point. ".5" and "5." both pass.
    // On failure value and end are left as they were.
    if (i == digitsStart || (i == digitsStart + 1 && point))
        return false;

    value = text.substring (0, i).getDoubleValue();
    end = i;
    return true;
}

/** A typed octave, read as the framework reads a whole number (an optional
    minus, then digits up to the first other character) but held within
    -10..20 as it is read: a long digit run neither overflows the reading nor
    the note arithmetic after it, and a tune that far out is past either end
    of the knob's range anyway. */
int clampedOctave (const juce::String& text)
{
    constexpr int lowest = -10, highest = 20;
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    int magnitude = 0;

    // The cap on each step keeps the product small: "99999" goes 9, 99, 999, 1000, 1000 and is
    // then held to 20.
    for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
        magnitude = juce::jmin (magnitude * 10 + (int) (c - '0'), 1000);

    return juce::jlimit (lowest, highest, negative ? -magnitude : magnitude);
}

/** The MIDI note of a note name with its octave, "A4", "C#5", "bb3", "C-1". */
bool noteNumber (const juce::String& text, int& note)
{
    if (text.isEmpty())
        return false;

    // Semitones above C, indexed by letter from A, because octave numbers change at C and not at
    // A.
    static constexpr int semitones[] { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G
    const auto letter = juce::CharacterFunctions::toUpperCase (text[0]);

    if (letter < 'A' || letter > 'G')
        return false;

    // A sharp or flat may leave 0..11 and still come out right: "Cb4" is -1 + 48 + 12 = 59, the
    // same note as B3.
    int semitone = semitones[letter - 'A'];
    int skip = 1;

    if (text.length() >= 2 && text[1] == '#')
    {
        ++semitone;
        skip = 2;
    }
    else if (text.length() >= 2 && text[1] == 'b')
    {
        --semitone;
        skip = 2;
    }

    const auto octaveText = text.substring (skip).trim();

    // A letter without an octave is refused, as is anything after the octave. The caller can then
    // try the text as a number.
    if (octaveText.isEmpty() || ! octaveText.containsOnly ("-0123456789"))
        return false;

    // The extra 12 makes octave -1 start at note 0: "C-1" gives 0 and "A4" gives 9 + 48 + 12 = 69.
    // The result may lie outside 0..127.
    note = semitone + 12 * clampedOctave (octaveText) + 12;
    return true;
}

// Takes fractional notes as well; tuneFromText uses half steps to find where a note's band of
// frequencies begins and ends.
double noteToHertz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Names the nearest note, held to 0..127. The frequency must be above zero for the logarithm; 1000
// Hz gives 83.2, rounded to 83, which is "B5".
juce::String noteName (double hertzValue)
{
    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int note = juce::jlimit (0, 127, juce::roundToInt (12.0 * std::log2 (hertzValue / 440.0) + 69.0));
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}
} // namespace

//==============================================================================
namespace FilterModeLabels
{
Kind kindFor (FilterType filterType)
{
    if (filterType == FilterType::notch12 || filterType == FilterType::notch24)
        return Kind::notch;

    if (filterType == FilterType::combPlus || filterType == FilterType::combMinus)
        return Kind::comb;

    return Kind::normal;
}

Text textFor (Kind kind)
{
    switch (kind)
    {
        case Kind::notch:
            return { "Frequency", "Q",
                     "Notch frequency: the band the notch removes. Drag to adjust; double-click returns to default.",
                     "Notch Q: higher values make the notch narrower. Drag to adjust; double-click returns to default." };
        case Kind::comb:
            return { "Tune", "Feedback",
                     "Comb tune: the comb's pitch (its lowest resonant peak), shown with the nearest note. Drag to adjust; double-click returns to default.",
                     "Comb feedback: low values colour the sound, high values ring like a string. Drag to adjust; double-click returns to default." };
        case Kind::normal:
        default:
            // Empty tooltips tell showMode to put the knobs' own back.
            return { "Cutoff", "Resonance", {}, {} };
    }
}

// Writes a frequency with its nearest note, as in "440 Hz A4" or "1.25k D#6". Zero and below
// return early, since they have no note.
juce::String pitch (double x)
{
    if (x <= 0.0)
        return juce::String (juce::roundToInt (x)) + " Hz";

    const auto frequency = x < 1000.0 ? juce::String (juce::roundToInt (x)) + " Hz"
                                      : juce::String (x / 1000.0, 2) + "k";
    return frequency + " " + noteName (x);
}

juce::String hertz (double x)
{
    return x >= 1000.0 ? juce::String (x / 1000.0, 2) + " kHz" : juce::String (juce::roundToInt (x)) + " Hz";
}

juce::String feedback (double x)
{
    // Maps 0.2..10 onto 25..97 %, held at both ends. At 5.1, t is 0.5 and the text is 0.36 + 0.25
    // = 61 %. feedbackFromText undoes the same numbers, so the two must change together.
    const double t = (x - 0.2) / 9.8;
    const int percent = t < 0.0 ? 25 : juce::roundToInt ((juce::jmin (t, 1.0) * 0.72 + 0.25) * 100.0);
    return juce::String (percent) + "%";
}

// Tries a note name, then a number with a unit or a note after it. A bare number such as "440"
// matches neither and goes to the previous parser, with the text as typed.
double tuneFromText (const juce::String& text, const std::function<double (const juce::String&)>& previous)
{
    const auto t = text.trim().replace (sharpSign, "#").replace (flatSign, "b");

    if (int note = 0; noteNumber (t, note))
        return noteToHertz (note);

    double number = 0.0;
    int end = 0;

    if (leadingNumber (t, number, end))
    {
        // A unit, then perhaps the note name the tune text shows after it.
        auto rest = t.substring (end).trim();
        double scale = 0.0;

        // The longest unit is tested first; testing "k" first would leave "hz" behind in "khz". A
        // scale of 0 records that no unit was given.
        if (rest.startsWithIgnoreCase ("khz"))
            scale = 1000.0, rest = rest.substring (3);
        else if (rest.startsWithIgnoreCase ("k"))
            scale = 1000.0, rest = rest.substring (1);
        else if (rest.startsWithIgnoreCase ("hz"))
            scale = 1.0, rest = rest.substring (2);

        rest = rest.trim();
        const double typed = number * juce::jmax (scale, 1.0);
        int note = 0;

        if (rest.isEmpty() && scale > 0.0)
            return typed;

        if (rest.isNotEmpty() && noteNumber (rest, note))
        {
            // The shown number is rounded: within its rounding, a frequency
            // of the shown note, so the text reads back as it was shown.
            const auto numberText = t.substring (0, end);
            const int decimals = numberText.containsChar ('.') ? numberText.fromFirstOccurrenceOf (".", false, false).length() : 0;
            // Half of the last shown digit. "20 Hz E0" could be 19.5..20.5, but E0 begins near
            // 20.02, so the answer is the middle of 20.02..20.5, about 20.26. A plain 20 would
            // show as D#0.
            const double half = 0.5 * std::pow (10.0, -decimals) * juce::jmax (scale, 1.0);
            const double low = juce::jmax (typed - half, noteToHertz (note - 0.5));
            const double high = juce::jmin (typed + half, noteToHertz (note + 0.5));
            // When number and note do not overlap, as in "440 Hz C4", the number wins.
            return low < high ? 0.5 * (low + high) : typed;
        }
    }

    if (previous != nullptr)
        return previous (text);

    return t.getDoubleValue();
}

double feedbackFromText (const juce::String& text, const std::function<double (const juce::String&)>& previous)
{
    double percent = 0.0;
    int end = 0;

    if (! leadingNumber (text.trim(), percent, end))
        return previous != nullptr ? previous (text) : 0.2;

    // The reverse of feedback: "61%" gives t = 0.5 and 5.1. Percentages beyond the shown range are
    // held, so "100%" gives 10 and "10%" gives 0.2.
    const double t = (percent / 100.0 - 0.25) / 0.72;
    return 0.2 + 9.8 * juce::jlimit (0.0, 1.0, t);
}
} // namespace FilterModeLabels

//==============================================================================
FilterTab::FilterTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host)
    : enableSwitch (state, ParamIDs::layer1::filter::enabled, "Filter enabled"),
      typeList (state, ParamIDs::layer1::filter::type, "Mode", PageSupport::items (ParameterLayout::filterTypeNames), typeOrder),
      cutoffKnob (state, ParamIDs::layer1::filter::cutoff, "Cutoff"),
      resonanceKnob (state, ParamIDs::layer1::filter::resonance, "Resonance"),
      driveKnob (state, ParamIDs::layer1::filter::drive, "Drive"),
      cutoffMod (modButtonFor (host, cutoffKnob)),
      resonanceMod (modButtonFor (host, resonanceKnob)),
      driveMod (modButtonFor (host, driveKnob))
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &enableSwitch, &typeList, &cutoffKnob, &resonanceKnob, &driveKnob, &cutoffMod, &resonanceMod, &driveMod })
        addAndMakeVisible (c);

    typeValue = state.getRawParameterValue (ParamIDs::layer1::filter::type);

    // Saved before showMode first runs, because it overwrites these functions and tooltips on the
    // sliders.
    standardCutoffText = cutoffKnob.slider.textFromValueFunction;
    standardResonanceText = resonanceKnob.slider.textFromValueFunction;
    standardCutoffParser = cutoffKnob.slider.valueFromTextFunction;
    standardResonanceParser = resonanceKnob.slider.valueFromTextFunction;
    // The qualified name reads the tooltip stored in the slider and passes over any override of
    // getTooltip.
    standardCutoffTooltip = cutoffKnob.slider.juce::SettableTooltipClient::getTooltip();
    standardResonanceTooltip = resonanceKnob.slider.juce::SettableTooltipClient::getTooltip();

    showMode (choiceAt<FilterType> (typeValue != nullptr ? juce::roundToInt (typeValue->load()) : 0));
    life.follow (8, [this] { poll(); });
}

void FilterTab::poll()
{
    // A relaxed read is enough, since the type is used alone and no other data depends on its
    // order.
    if (typeValue != nullptr)
        showMode (choiceAt<FilterType> (juce::roundToInt (typeValue->load (std::memory_order_relaxed))));
}

void FilterTab::showMode (FilterType filterType)
{
    using namespace FilterModeLabels;
    const auto kind = kindFor (filterType);

    // Compares kinds, not types: going from a low-pass to a high-pass changes nothing here.
    if ((int) kind == shownKind)
        return;

    shownKind = (int) kind;
    const auto text = textFor (kind);

    cutoffKnob.label.setText (text.cutoffCaption, juce::dontSendNotification);
    resonanceKnob.label.setText (text.resonanceCaption, juce::dontSendNotification);

    cutoffKnob.slider.setTooltip (text.cutoffTooltip.isNotEmpty() ? text.cutoffTooltip : standardCutoffTooltip);
    resonanceKnob.slider.setTooltip (text.resonanceTooltip.isNotEmpty() ? text.resonanceTooltip : standardResonanceTooltip);

    // Start from the knobs' own parsers; the cases below replace only those that their kind needs.
    auto cutoffParser = standardCutoffParser;
    auto resonanceParser = standardResonanceParser;

    switch (kind)
    {
        // Each parser holds its own copy of the standard one as a fallback. It wraps that saved
        // parser, not the slider's current one, so repeated changes of kind do not pile up
        // wrappers.
        case Kind::comb:
            cutoffKnob.slider.textFromValueFunction = [] (double v) { return pitch (v); };
            resonanceKnob.slider.textFromValueFunction = [] (double v) { return feedback (v); };
            cutoffParser = [previous = standardCutoffParser] (const juce::String& t) { return tuneFromText (t, previous); };
            resonanceParser = [previous = standardResonanceParser] (const juce::String& t) { return feedbackFromText (t, previous); };
            break;
        case Kind::notch:
            // Shows no note name, yet the parser still accepts one, along with "1.25 kHz" as
            // written by hertz.
            cutoffKnob.slider.textFromValueFunction = [] (double v) { return hertz (v); };
            resonanceKnob.slider.textFromValueFunction = standardResonanceText;
            cutoffParser = [previous = standardCutoffParser] (const juce::String& t) { return tuneFromText (t, previous); };
            break;
        case Kind::normal:
        default:
            // Must be put back explicitly, as a comb or notch shown earlier has left its own
            // functions on the sliders.
            cutoffKnob.slider.textFromValueFunction = standardCutoffText;
            resonanceKnob.slider.textFromValueFunction = standardResonanceText;
            break;
    }

    cutoffKnob.slider.valueFromTextFunction = cutoffParser;
    resonanceKnob.slider.valueFromTextFunction = resonanceParser;

    // The values have not changed, so the sliders must be told to rewrite their text, after the
    // new functions are in place.
    cutoffKnob.slider.updateText();
    resonanceKnob.slider.updateText();
}

void FilterTab::paint (juce::Graphics& g)
{
    paintPanel (g, *this);
}

void FilterTab::resized()
{
    auto area = getLocalBounds().reduced (18);

    auto header = area.removeFromTop (juce::jmin (58, area.getHeight()));
    enableSwitch.setBounds (header.removeFromLeft (juce::jmin (160, header.getWidth())));
    typeList.setBounds (header.removeFromLeft (juce::jmin (210, header.getWidth())).reduced (4));

    // Taken before the knob row so that the buttons keep their room. The row is then laid out
    // first, because the buttons are placed from the knobs' bounds.
    const auto strip = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    const std::vector<juce::Component*> knobs { &cutoffKnob, &resonanceKnob, &driveKnob };

    layoutCentredRow (knobs, area, 210, 220);
    layoutButtonsBelowControls (knobs, { &cutoffMod, &resonanceMod, &driveMod }, strip, 194);
}
} // namespace Kelmora
