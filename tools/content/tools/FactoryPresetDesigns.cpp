/*
 * Builds one fixed table of preset designs and hands it out by reference. Each design holds a
 * title, a recording, an optional impulse response id, a list of parameter values and a list of
 * modulation routes with a signed depth. The constants at the top turn choice names into the float
 * indices that the value lists take, and build() writes the entries with them in four groups:
 * direct playback, granular, spectral and transwave. The first call of designs() runs build(), and
 * later calls return the same vector. Nothing here checks a value against its parameter, so a
 * wrong index or range compiles without complaint.
 */
#include "FactoryPresetDesigns.h"

#include "core/ParamIDs.h"

namespace FactoryPresetDesigns
{
namespace
{
    // Parameters by their named constants: layer1::filter::cutoff, lfoRate[0] and so on.
    using namespace Kelmora::ParamIDs;

    // The recordings are named once here and the designs refer to these constants, so a renamed
    // recording needs one edit. The text is a file name with its spaces and extension, and a
    // misspelling is not caught by the compiler.
    constexpr const char* texture = "Evolving harmonic texture.wav";
    constexpr const char* metallic = "Metallic resonant recording.wav";
    constexpr const char* field = "Noisy field recording.wav";
    constexpr const char* percussion = "Percussive sequence.wav";
    constexpr const char* loop = "Seamless stereo loop.wav";
    constexpr const char* drone = "Sustained tonal drone.wav";
    constexpr const char* longFile = "Very long stress-test file.wav";
    constexpr const char* choir = "Voice or choir-like material.wav";

    // Engine choices.
    constexpr float granular = 0.0f, spectral = 1.0f, transwave = 2.0f;
    // Switches are written as floats because one list carries switches, choice indices and
    // continuous values alike. The granular entries also use on for grain::spacingMode, where it
    // selects the value 1.
    constexpr float on = 1.0f, off = 0.0f;

    // Filter types, reverb models and other choice indices.
    constexpr float lp12 = 0, lp24 = 1, bp12 = 2, hp12 = 3, hp24 = 4, bp24 = 5, notch12 = 6, combPlus = 8, combMinus = 9;
    // The trailing word in voidModel is needed because void is a C++ keyword. These numbers are
    // positions in the reverb model choice, so they must follow any reordering of that list.
    constexpr float room = 0, hall = 1, plate = 2, cavern = 3, voidModel = 4;
    // Convolution goes together with an impulse response id in the third field of a design. Six
    // designs set it and the same six give an id, while the others pass nullptr; change the two
    // together.
    constexpr float algorithmic = 0, convolution = 1;
    constexpr float sine = 0, triangle = 1, sawUp = 2, sawDown = 3, square = 4, sampleHold = 5, smoothRandom = 6;
    // Shared by the LFO and delay modes. Inside this namespace the plain name free means this
    // constant and hides the C library function of that name.
    constexpr float free = 0, sync = 1;
    // Modifiers scale the chosen note value: dotted makes it 1.5 times as long, triplet two
    // thirds. At 120 BPM a dotted eighth is 375 ms and a triplet sixteenth about 83 ms.
    constexpr float straight = 0, dotted = 1, triplet = 2;
    constexpr float morphStep = 0, morphLinear = 1, morphSpectral = 2;
    // Note values of the delay (1/1 .. 1/64) and of the long lists.
    constexpr float whole = 0, half = 1, quarter = 2, eighth = 3, sixteenth = 4;
    // Step rates of the sequencers run the other way: 1/64 .. 1/2.
    constexpr float stepSixteenth = 2, stepEighth = 3, stepQuarter = 4;

    using S = Source;
    using D = Destination;

    // Appends the designs in the order in which callers will see them, so moving a block changes
    // its index. The fields are matched by position: title, recording, impulse response id,
    // values, routes. Title and recording are both plain text, so swapping them would still
    // compile. Sources count from one while the parameter arrays count from zero: lfo1 goes with
    // lfoRate[0], stepSeq2 with seqDivision[1]. The wandering sources pair up as wander 0, ramble
    // 1 and meander 2.
    std::vector<Design> build()
    {
        // The vector may reallocate on each push_back, so no pointer or reference to an entry
        // should be kept until the table is complete.
        std::vector<Design> d;

        //======================================================================
        // Direct: the sample as a pitched sampler.
        d.push_back ({ "Drone Organ", drone, nullptr, {
            { layer1::sample::bypassEngine, on },
            { layer1::sample::start, 0.06f }, { layer1::sample::end, 0.94f }, { layer1::sample::reloop, 0.45f },
            { layer1::amp::attack, 0.45f }, { layer1::amp::release, 2.6f },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 2600.0f }, { layer1::filter::resonance, 0.9f },
            { lfoRate[0], 0.11f }, { lfoShape[1], triangle }, { lfoRate[1], 4.8f }, { lfoFade[1], 1.5f },
            { layer1::reverb::model, hall }, { layer1::reverb::size, 0.82f }, { layer1::reverb::mix, 0.3f },
            { layer1::output::gain, 0.5f },
        }, {
            { S::lfo1, D::filterCutoff, 0.12f },
            { S::lfo2, D::fineTune, 0.04f },
            { S::modWheel, D::fineTune, 0.05f },
        } });

        // Two LFOs bend the pitch together: a slow sine for the broad drift and a faster smooth
        // random one for the flutter, at less than a third of its depth (0.015 against 0.05). The
        // smoothness value has index 1 because it shapes that second LFO. The division and
        // modifier of the delay go with its sync mode.
        d.push_back ({ "Tape Loop Keys", loop, nullptr, {
            { layer1::sample::bypassEngine, on },
            { layer1::amp::attack, 0.01f }, { layer1::amp::release, 0.9f },
            { layer1::filter::type, lp12 }, { layer1::filter::cutoff, 7000.0f }, { layer1::filter::drive, 4.0f },
            { lfoShape[0], sine }, { lfoRate[0], 0.7f }, { lfoShape[1], smoothRandom }, { lfoRate[1], 5.5f },
            { lfoRandomSmoothness[1], 0.55f },
            { layer1::delay::mode, sync }, { layer1::delay::division, eighth }, { layer1::delay::modifier, dotted },
            { layer1::delay::feedback, 0.38f }, { layer1::delay::mix, 0.22f },
            { layer1::reverb::model, room }, { layer1::reverb::mix, 0.12f },
            { layer1::output::gain, 1.5f },
        }, {
            { S::lfo1, D::fineTune, 0.05f },
            { S::lfo2, D::fineTune, 0.015f },
            { S::deviate, D::layerPan, 0.35f },
            { S::velocity, D::filterCutoff, 0.15f },
        } });

        // Only wander gets its own rate and range here, through index 0. Ramble is routed to the
        // pan as well, but its rate at index 1 is not set by this entry. The high output gain
        // belongs to this recording and the narrow band-pass, so retune it when either changes.
        d.push_back ({ "Winter Walk", field, "kelmora.factory.ir.winter_forest", {
            { layer1::sample::bypassEngine, on },
            { layer1::amp::attack, 0.6f }, { layer1::amp::release, 3.0f },
            { layer1::filter::type, bp12 }, { layer1::filter::cutoff, 1400.0f }, { layer1::filter::resonance, 1.6f },
            { wanderRateAll[0], 0.25f }, { wanderRangeAll[0], 0.8f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.42f },
            { layer1::output::width, 1.3f },
            { layer1::output::gain, 8.0f },
        }, {
            { S::wander, D::filterCutoff, 0.22f },
            { S::ramble, D::layerPan, 0.4f },
            { S::modWheel, D::filterResonance, 0.5f },
        } });

        // The region is one beat wide, 1/16 = 0.0625 of the recording, and the route depth is
        // seven such widths, 7 x 0.0625 = 0.4375. Level 3 therefore plays 0.1875 to 0.25, and
        // level 7 plays 0.4375 to 0.5, the eighth beat. The sequence must stay unipolar, since a
        // negative level would ask for a region before the start of the file. If the region width
        // changes, the depth has to change with it. The length value 6 is a choice index, not a
        // step count.
        d.push_back ({ "Beat Slicer", percussion, nullptr, {
            { layer1::sample::bypassEngine, on },
            // One beat of the four-bar groove, moved by whole beats.
            { layer1::sample::start, 0.0f }, { layer1::sample::end, 0.0625f },
            { layer1::amp::attack, 0.001f }, { layer1::amp::release, 0.25f },
            { seqDivision[0], stepEighth }, { seqBipolar[0], off },
            { seqLength[0], 6.0f },   // 8 steps
            { layer1::delay::mode, sync }, { layer1::delay::division, sixteenth }, { layer1::delay::feedback, 0.3f },
            { layer1::delay::mix, 0.18f },
            { layer1::filter::type, hp12 }, { layer1::filter::cutoff, 60.0f },
            { layer1::output::gain, 6.0f },
        }, {
            { S::stepSeq1, D::loopShift, 0.4375f },   // a level L of 0..7 moves the region by L beats
            { S::lfo4, D::layerPan, 0.3f },
        } });

        // With the loop off, the struck sound plays through its region once and is not repeated
        // while the key is held. Velocity works in opposite directions on the two routes: a harder
        // note is louder and, through the negative depth, has less reverb.
        d.push_back ({ "Bowl in the Cave", metallic, "kelmora.factory.ir.capricorn_cave", {
            { layer1::sample::bypassEngine, on },
            { layer1::sample::end, 0.28f }, { layer1::sample::playbackLoop, off },
            { layer1::amp::attack, 0.001f }, { layer1::amp::release, 2.4f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.5f },
            { layer1::filter::enabled, off },
            { layer1::output::gain, -6.0f },
        }, {
            { S::velocity, D::layerGain, 0.12f },
            { S::velocity, D::reverbMix, -0.15f },
        } });

        // The filter is a comb here, so its resonance is the strength of the ringing, and the slow
        // triangle LFO makes that swell and recede. The mod wheel moves the cutoff and with it the
        // pitch of the comb, which makes this cutoff a tuning value rather than a brightness
        // setting.
        d.push_back ({ "Comb Choir", choir, nullptr, {
            { layer1::sample::bypassEngine, on },
            { layer1::sample::start, 0.1f }, { layer1::sample::end, 0.86f }, { layer1::sample::reloop, 0.5f },
            { layer1::amp::attack, 0.3f }, { layer1::amp::release, 1.8f },
            { layer1::filter::type, combPlus }, { layer1::filter::cutoff, 130.8f }, { layer1::filter::resonance, 6.5f },
            { lfoShape[0], triangle }, { lfoRate[0], 0.08f },
            { layer1::reverb::model, plate }, { layer1::reverb::mix, 0.25f },
            { layer1::output::gain, -0.5f },
        }, {
            { S::lfo1, D::filterResonance, 0.18f },
            { S::modWheel, D::filterCutoff, 0.3f },
        } });

        // The unipolar square LFO switches the cutoff between its set value of 1100 and one higher
        // value, like a change of station. Were it bipolar, it would also drop below the set
        // value. LFO 3 is put in free mode so that it follows lfoRate[2] and not a note division.
        d.push_back ({ "Car Radio", loop, nullptr, {
            { layer1::sample::bypassEngine, on },
            { layer1::amp::attack, 0.005f }, { layer1::amp::release, 0.4f },
            { layer1::filter::type, bp12 }, { layer1::filter::cutoff, 1100.0f }, { layer1::filter::resonance, 0.7f },
            { layer1::filter::drive, 10.0f },
            { lfoMode[2], free }, { lfoShape[2], square }, { lfoRate[2], 0.25f }, { lfoUnipolar[2], on },
            { layer1::reverb::model, room }, { layer1::reverb::size, 0.2f }, { layer1::reverb::damping, 0.8f }, { layer1::reverb::mix, 0.2f },
            { layer1::output::width, 0.4f },
            { layer1::output::gain, 8.0f },
        }, {
            { S::lfo3, D::filterCutoff, 0.1f },
            { S::deviate, D::fineTune, 0.08f },
        } });

        //======================================================================
        // Granular.
        d.push_back ({ "Choir Cloud", choir, nullptr, {
            { layer1::sample::start, 0.08f }, { layer1::sample::end, 0.9f },
            { layer1::amp::attack, 0.8f }, { layer1::amp::release, 2.5f },
            { layer1::grain::position, 0.2f }, { layer1::grain::size, 240.0f }, { layer1::grain::density, 26.0f },
            { layer1::grain::scanRate, 0.35f }, { layer1::grain::positionJitter, 0.18f }, { layer1::grain::pitchJitter, 0.08f },
            { layer1::grain::stereoSpread, 0.9f },
            { lfoRate[0], 0.07f },
            { layer1::reverb::model, hall }, { layer1::reverb::size, 0.85f }, { layer1::reverb::mix, 0.35f },
            { layer1::output::gain, 3.0f },
        }, {
            { S::lfo1, D::positionJitter, 0.1f },
            { S::modWheel, D::density, 0.3f },
            { S::velocity, D::grainSize, -0.1f },
        } });

        // Size times density is a measure of how many grains overlap, and 620 x 12 = 7440 is the
        // highest product in the granular group. With a scan rate of only 0.04 the sound hardly
        // moves through the recording, so most of the motion comes from the jitter and from
        // meander, whose rate is set at index 2.
        d.push_back ({ "Frozen Breath", choir, "kelmora.factory.ir.liverpool_hall", {
            { layer1::sample::start, 0.3f }, { layer1::sample::end, 0.6f },
            { layer1::amp::attack, 1.4f }, { layer1::amp::release, 4.0f },
            { layer1::grain::size, 620.0f }, { layer1::grain::density, 12.0f }, { layer1::grain::scanRate, 0.04f },
            { layer1::grain::positionJitter, 0.3f }, { layer1::grain::stereoSpread, 1.0f },
            { wanderRateAll[2], 0.05f },
            { layer1::filter::type, lp12 }, { layer1::filter::cutoff, 5200.0f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.45f },
            { layer1::output::gain, -5.5f },
        }, {
            { S::meander, D::positionJitter, 0.25f },
            { S::meander, D::filterCutoff, 0.08f },
        } });

        // A reverse probability of 0.5 turns about half of the grains around. The mod wheel has a
        // negative depth, so pushing it up thins the rain out. The delay is given a time and no
        // sync mode, unlike the entries that name a division.
        d.push_back ({ "Rain on Glass", field, nullptr, {
            { layer1::amp::attack, 0.2f }, { layer1::amp::release, 1.5f },
            { layer1::grain::size, 50.0f }, { layer1::grain::density, 90.0f }, { layer1::grain::positionJitter, 0.7f },
            { layer1::grain::pitchJitter, 7.0f }, { layer1::grain::reverseProbability, 0.5f }, { layer1::grain::stereoSpread, 1.0f },
            { layer1::filter::type, hp12 }, { layer1::filter::cutoff, 300.0f },
            { layer1::delay::feedback, 0.45f }, { layer1::delay::time, 260.0f }, { layer1::delay::mix, 0.25f },
            { layer1::reverb::model, plate }, { layer1::reverb::mix, 0.22f },
            { layer1::output::gain, 12.0f },
        }, {
            { S::lfo4, D::pitchJitter, 0.15f },
            { S::modWheel, D::density, -0.4f },
        } });

        // Two sequencers run side by side: the second, at index 1, steps the grain size in
        // sixteenths, and the first adds a little pitch jitter at a rate this entry does not set.
        // The delay repeats in sixteenth triplets, so its echoes fall between the sequencer steps.
        d.push_back ({ "Drum Dust", percussion, nullptr, {
            { layer1::amp::attack, 0.01f }, { layer1::amp::release, 0.8f },
            { layer1::grain::size, 70.0f }, { layer1::grain::density, 36.0f }, { layer1::grain::scanRate, 0.5f },
            { layer1::grain::positionJitter, 0.08f }, { layer1::grain::stereoSpread, 0.8f },
            { seqDivision[1], stepSixteenth },
            { layer1::delay::mode, sync }, { layer1::delay::division, sixteenth }, { layer1::delay::modifier, triplet },
            { layer1::delay::feedback, 0.35f }, { layer1::delay::mix, 0.2f },
            { layer1::output::gain, 2.0f },
        }, {
            { S::stepSeq2, D::grainSize, 0.2f },
            { S::stepSeq1, D::pitchJitter, 0.03f },
        } });

        // Uses the second half of the recording, 0.5 to 0.98, where the other metallic designs use
        // its opening. The amplitude envelope also drives the density, so the swarm thickens
        // during the attack and thins out during the release.
        d.push_back ({ "Metal Swarm", metallic, nullptr, {
            { layer1::sample::start, 0.5f }, { layer1::sample::end, 0.98f },
            { layer1::amp::attack, 0.5f }, { layer1::amp::release, 2.0f },
            { layer1::grain::size, 90.0f }, { layer1::grain::density, 45.0f }, { layer1::grain::scanRate, 0.2f },
            { layer1::grain::positionJitter, 0.4f }, { layer1::grain::pitchJitter, 0.25f }, { layer1::grain::stereoSpread, 1.0f },
            { wanderRateAll[1], 0.4f }, { lfoShape[1], triangle }, { lfoRate[1], 0.3f },
            { layer1::reverb::model, plate }, { layer1::reverb::mix, 0.3f },
            { layer1::output::gain, 10.0f },
        }, {
            { S::ramble, D::pitchJitter, 0.06f },
            { S::lfo2, D::layerPan, 0.4f },
            { S::ampEnvelope, D::density, 0.15f },
        } });

        // The position jitter of 0.02 is the smallest in the granular group, so neighbouring
        // grains read almost the same spot and the long grains blend smoothly. Raising it would
        // blur the slow scan that carries this sound.
        d.push_back ({ "Slow Tide", longFile, nullptr, {
            { layer1::amp::attack, 2.0f }, { layer1::amp::release, 4.0f },
            { layer1::grain::size, 420.0f }, { layer1::grain::density, 10.0f }, { layer1::grain::scanRate, 0.25f },
            { layer1::grain::positionJitter, 0.02f }, { layer1::grain::stereoSpread, 0.85f },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 1400.0f },
            { lfoRate[0], 0.05f },
            { layer1::reverb::model, cavern }, { layer1::reverb::mix, 0.38f },
            { layer1::output::gain, 6.5f },
        }, {
            { S::lfo1, D::filterCutoff, 0.15f },
            { S::wander, D::scan, 0.05f },
        } });

        // Wander shifts the grain position itself while the scan keeps moving, so the two
        // movements combine. The delay uses a time in place of a note division, so its echoes do
        // not follow the tempo.
        d.push_back ({ "Harmonic Mist", texture, nullptr, {
            { layer1::amp::attack, 0.9f }, { layer1::amp::release, 3.0f },
            { layer1::grain::size, 160.0f }, { layer1::grain::density, 32.0f }, { layer1::grain::scanRate, 0.6f },
            { layer1::grain::positionJitter, 0.12f }, { layer1::grain::stereoSpread, 1.0f },
            { layer1::delay::pingPong, on }, { layer1::delay::time, 540.0f }, { layer1::delay::feedback, 0.5f }, { layer1::delay::mix, 0.25f },
            { layer1::reverb::mix, 0.25f },
            { layer1::output::gain, 5.0f },
        }, {
            { S::wander, D::position, 0.3f },
            { S::lfo3, D::spread, 0.2f },
        } });

        // The scan rate is zero, so progress through the recording comes from the grain spacing,
        // which needs spacingMode switched on. Size times density is 140 x 8 = 1120, the lowest in
        // the group, which leaves the grains audible one by one. The mod wheel raises the density
        // and closes the gaps.
        d.push_back ({ "Stepping Stones", drone, nullptr, {
            { layer1::amp::attack, 0.05f }, { layer1::amp::release, 1.6f },
            { layer1::grain::spacingMode, on }, { layer1::grain::spacing, 120.0f },
            { layer1::grain::size, 140.0f }, { layer1::grain::density, 8.0f }, { layer1::grain::scanRate, 0.0f },
            { layer1::grain::stereoSpread, 0.7f },
            { layer1::delay::mode, sync }, { layer1::delay::division, quarter }, { layer1::delay::feedback, 0.42f }, { layer1::delay::mix, 0.3f },
            { layer1::reverb::mix, 0.2f },
            { layer1::output::gain, 7.5f },
        }, {
            { S::lfo3, D::grainSpacing, 0.1f },
            { S::modWheel, D::density, 0.35f },
        } });

        // The route destination reversePercent belongs to the setting reverseProbability, although
        // the names differ. Around the base of 0.7, a depth of 0.2 leaves room below the limit of
        // 1: a full swing up gives 0.9.
        d.push_back ({ "Backwards Springs", loop, "kelmora.factory.ir.lush_spring", {
            { layer1::amp::attack, 0.4f }, { layer1::amp::release, 1.8f },
            { layer1::grain::size, 300.0f }, { layer1::grain::density, 16.0f }, { layer1::grain::reverseProbability, 0.7f },
            { layer1::grain::positionJitter, 0.05f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.35f },
            { layer1::output::gain, -4.5f },
        }, {
            { S::lfo1, D::reversePercent, 0.2f },
        } });

        //======================================================================
        // Spectral.
        d.push_back ({ "Endless Choir", choir, nullptr, {
            { layer1::engine::mode, spectral },
            { layer1::sample::start, 0.08f }, { layer1::sample::end, 0.92f },
            { layer1::amp::attack, 1.0f }, { layer1::amp::release, 3.5f },
            { layer1::spectral::stretch, 40.0f }, { layer1::spectral::windowSize, 2.0f }, { layer1::spectral::smear, 0.3f },
            { layer1::reverb::model, hall }, { layer1::reverb::size, 0.9f }, { layer1::reverb::mix, 0.3f },
            { layer1::output::gain, 6.5f },
        }, {
            { S::modWheel, D::spectralSmear, 0.5f },
        } });

        // The region is the first quarter of the recording, and a stretch of 24 spreads it over
        // 0.25 x 24 = 6 times the length of the whole file. Moving the end therefore changes the
        // duration as well as the sound.
        d.push_back ({ "Frozen Bowl", metallic, "kelmora.factory.ir.wine_tank", {
            { layer1::engine::mode, spectral },
            { layer1::sample::start, 0.0f }, { layer1::sample::end, 0.25f },
            { layer1::amp::attack, 0.02f }, { layer1::amp::release, 3.0f },
            { layer1::spectral::stretch, 24.0f }, { layer1::spectral::smear, 0.5f }, { layer1::spectral::phaseRandomness, 0.3f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.4f },
            { layer1::output::gain, 4.5f },
        }, {
            { S::lfo2, D::spectralSmear, 0.2f },
        } });

        // The stretch of 120 is the largest in the spectral group. The region leaves out 6 percent
        // at each end, so 0.88 x 120 = 105.6 file lengths pass before it has been read once. The
        // long attack and release suit that pace.
        d.push_back ({ "Glacier", drone, nullptr, {
            { layer1::engine::mode, spectral },
            { layer1::amp::attack, 2.5f }, { layer1::amp::release, 5.0f },
            { layer1::sample::start, 0.06f }, { layer1::sample::end, 0.94f },
            { layer1::spectral::stretch, 120.0f }, { layer1::spectral::windowSize, 2.0f }, { layer1::spectral::phaseRandomness, 0.6f },
            { lfoRate[0], 0.05f }, { lfoShape[0], triangle },
            { layer1::filter::type, lp12 }, { layer1::filter::cutoff, 3200.0f },
            { layer1::reverb::model, cavern }, { layer1::reverb::mix, 0.35f },
            { layer1::output::gain, 7.5f },
        }, {
            { S::lfo1, D::spectralSmear, 0.3f },
            { S::meander, D::filterCutoff, 0.1f },
        } });

        // The level is set in two places, by normalising the sample and by an output gain of 12,
        // so a change to one calls for another look at the other. The start of 0.03 skips the
        // opening of the recording.
        d.push_back ({ "Smeared Rain", field, nullptr, {
            { layer1::engine::mode, spectral },
            { layer1::amp::attack, 0.5f }, { layer1::amp::release, 2.5f },
            { layer1::sample::start, 0.03f },
            { layer1::sample::normalise, on },
            { layer1::spectral::stretch, 6.0f }, { layer1::spectral::smear, 0.5f }, { layer1::spectral::phaseRandomness, 0.2f },
            { layer1::filter::type, lp12 }, { layer1::filter::cutoff, 8000.0f },
            { layer1::reverb::model, plate }, { layer1::reverb::mix, 0.25f },
            { layer1::output::gain, 12.0f },
        }, {
            { S::ramble, D::filterCutoff, 0.15f },
        } });

        // The smallest stretch of the group keeps the rhythm recognisable: at a factor of 3 the
        // four bars of the groove last twelve. Much more smear or stretch would dissolve the hits.
        d.push_back ({ "Stretched Groove", percussion, nullptr, {
            { layer1::engine::mode, spectral },
            { layer1::amp::attack, 0.01f }, { layer1::amp::release, 1.2f },
            { layer1::spectral::stretch, 3.0f }, { layer1::spectral::windowSize, 1.0f }, { layer1::spectral::smear, 0.1f },
            { layer1::delay::mode, sync }, { layer1::delay::division, eighth }, { layer1::delay::feedback, 0.4f }, { layer1::delay::mix, 0.2f },
            { layer1::output::gain, 9.0f },
        }, {
            { S::stepSeq1, D::spectralPhaseChaos, 0.4f },
            { S::lfo4, D::spectralScan, 0.1f },
        } });

        // Deviate shifts the scan by a small amount, so notes need not share one reading point.
        // The impulse response and the convolution engine belong together here, and the gain of -6
        // is matched to that reverb at a mix of 0.5.
        d.push_back ({ "Long Shadow", longFile, "kelmora.factory.ir.spectral_tail", {
            { layer1::engine::mode, spectral },
            { layer1::amp::attack, 1.5f }, { layer1::amp::release, 5.0f },
            { layer1::spectral::stretch, 60.0f }, { layer1::spectral::smear, 0.4f },
            { layer1::reverb::engine, convolution }, { layer1::reverb::mix, 0.5f },
            { layer1::output::gain, -6.0f },
        }, {
            { S::deviate, D::spectralScan, 0.1f },
        } });

        // With freeze on, the sound does not travel through the recording by itself, so movement
        // has to come from the routes. Wander shifts the region by up to 0.05: a full swing up
        // moves 0.4 to 0.7 on to 0.45 to 0.75, still inside the file. LFO 3 takes its speed from a
        // note division.
        d.push_back ({ "Frozen Texture", texture, nullptr, {
            { layer1::engine::mode, spectral },
            { layer1::amp::attack, 0.3f }, { layer1::amp::release, 2.0f },
            { layer1::spectral::freeze, on }, { layer1::spectral::smear, 0.15f },
            { layer1::sample::start, 0.4f }, { layer1::sample::end, 0.7f },
            { lfoDivision[2], eighth },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 5000.0f }, { layer1::filter::resonance, 2.2f },
            { layer1::output::gain, 0.5f },
        }, {
            { S::lfo3, D::filterCutoff, 0.12f },
            { S::modWheel, D::spectralSmear, 0.7f },
            { S::wander, D::loopShift, 0.05f },
        } });

        //======================================================================
        // Transwave.
        d.push_back ({ "Wavetable Morph", texture, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.02f }, { layer1::amp::release, 0.8f },
            { layer1::transwave::cycle, 512.0f }, { layer1::transwave::scan, 0.25f }, { layer1::transwave::seam, 0.0f },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 6000.0f },
            { layer1::reverb::mix, 0.15f },
            { layer1::output::gain, 7.5f },
        }, {
            { S::modWheel, D::transwavePosition, 0.5f },
        } });

        // The step morph jumps from cycle to cycle without blending, which keeps each sequencer
        // step distinct. The unipolar sequence only moves the position upwards: with a depth of
        // 0.8, a half level adds 0.4.
        d.push_back ({ "Step Scanner", texture, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.005f }, { layer1::amp::release, 0.5f },
            { layer1::transwave::cycle, 512.0f }, { layer1::transwave::morph, morphStep }, { layer1::transwave::seam, 0.0f },
            { seqDivision[0], stepSixteenth }, { seqBipolar[0], off },
            { layer1::delay::mode, sync }, { layer1::delay::division, eighth }, { layer1::delay::modifier, dotted },
            { layer1::delay::feedback, 0.35f }, { layer1::delay::mix, 0.2f },
            { layer1::output::gain, 6.5f },
        }, {
            { S::stepSeq1, D::transwavePosition, 0.8f },
            { S::velocity, D::filterCutoff, 0.1f },
        } });

        // A unipolar LFO at full depth carries the position across its whole range, a level of
        // 0.25 adding 0.25. In bipolar form half of each cycle would push below the starting
        // position. The cycle of 512 with no seam is shared by the three transwave designs on this
        // recording.
        d.push_back ({ "Spectral Sweep", texture, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.1f }, { layer1::amp::release, 1.5f },
            { layer1::transwave::cycle, 512.0f }, { layer1::transwave::morph, morphSpectral }, { layer1::transwave::seam, 0.0f },
            { lfoShape[0], sine }, { lfoRate[0], 0.12f }, { lfoUnipolar[0], on },
            { layer1::reverb::model, hall }, { layer1::reverb::mix, 0.25f },
            { layer1::output::gain, 6.5f },
        }, {
            { S::lfo1, D::transwavePosition, 1.0f },
        } });

        // The cycle length goes with the recording, so replacing the choir means choosing a new
        // one. The seam of 0.2 smooths the join of a cycle cut from a sung sound, where the
        // texture designs use 0. The LFO fades in, so the vibrato arrives after the note has
        // begun.
        d.push_back ({ "Vowel Cycles", choir, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.15f }, { layer1::amp::release, 1.0f },
            { layer1::transwave::cycle, 367.0f }, { layer1::transwave::scan, 0.5f }, { layer1::transwave::seam, 0.2f },
            { layer1::sample::start, 0.05f }, { layer1::sample::end, 0.95f },
            { lfoRate[1], 5.2f }, { lfoFade[1], 0.8f },
            { layer1::reverb::mix, 0.22f },
            { layer1::output::gain, 5.5f },
        }, {
            { S::lfo2, D::fineTune, 0.05f },
            { S::ramble, D::transwaveScan, 0.1f },
        } });

        // Uses the same region as the other drone designs that trim the file, 0.06 to 0.94, which
        // keeps the ends of the recording out of the cycles. A slow scan and meander both move the
        // position, and the spectral morph blends between neighbouring cycles.
        d.push_back ({ "Drone Waves", drone, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.3f }, { layer1::amp::release, 2.0f },
            { layer1::sample::start, 0.06f }, { layer1::sample::end, 0.94f },
            { layer1::transwave::cycle, 654.0f }, { layer1::transwave::morph, morphSpectral }, { layer1::transwave::scan, 0.1f },
            { layer1::filter::type, lp12 }, { layer1::filter::cutoff, 3500.0f },
            { layer1::reverb::model, hall }, { layer1::reverb::mix, 0.25f },
            { layer1::output::gain, 0.5f },
        }, {
            { S::meander, D::transwavePosition, 0.3f },
            { S::lfo1, D::layerWidth, 0.2f },
        } });

        // Envelope and velocity both open the same filter above its base of 2500, so a hard note
        // is brightest at its peak and darkens as it is released. When raising one depth, consider
        // the two together.
        d.push_back ({ "Metal Cycles", metallic, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.002f }, { layer1::amp::release, 1.4f },
            { layer1::sample::start, 0.02f }, { layer1::sample::end, 0.2f },
            { layer1::transwave::cycle, 291.0f }, { layer1::transwave::morph, morphSpectral }, { layer1::transwave::scan, 0.2f },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 2500.0f }, { layer1::filter::resonance, 1.5f },
            { layer1::reverb::model, plate }, { layer1::reverb::mix, 0.2f },
            { layer1::output::gain, 9.5f },
        }, {
            { S::ampEnvelope, D::filterCutoff, 0.25f },
            { S::velocity, D::filterCutoff, 0.15f },
        } });

        // The region ends at 0.06, just short of the first beat of the groove at 0.0625, so the
        // cycles come from the opening hit alone. A coarse pitch of -12 semitones halves the
        // frequency. The envelope pushes the position forward in the short attack and lets it fall
        // back during the release.
        d.push_back ({ "Kick Cycle Bass", percussion, nullptr, {
            { layer1::engine::mode, transwave },
            { layer1::amp::attack, 0.003f }, { layer1::amp::release, 0.35f },
            { layer1::sample::start, 0.0f }, { layer1::sample::end, 0.06f },
            { layer1::transwave::cycle, 1024.0f }, { layer1::transwave::morph, morphLinear },
            { layer1::pitch::coarse, -12.0f },
            { layer1::filter::type, lp24 }, { layer1::filter::cutoff, 900.0f }, { layer1::filter::drive, 6.0f },
            { layer1::output::gain, -0.5f },
        }, {
            { S::velocity, D::filterCutoff, 0.3f },
            { S::ampEnvelope, D::transwavePosition, 0.4f },
        } });

        // Returning the local by name lets the compiler build it in place or move it, so the
        // entries are not copied.
        return d;
    }
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers to entries. It is const, so a caller who wants to alter a design must
// take a copy.
const std::vector<Design>& designs()
{
    // A local static is initialised once, even when several threads call at the same moment. It
    // also delays build() until first use instead of running it among the global initialisers,
    // where identifiers defined in another unit might not be ready yet. If build() throws, the
    // next call tries again.
    static const std::vector<Design> table = build();
    return table;
}
}
