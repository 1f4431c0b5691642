/*
 * Turns the filled places of an id set into controller assignments by walking a fixed table, so
 * the result follows the table's order and a null place adds nothing.
 */
#include "midi/AutoCcTemplate.h"

namespace Kelmora
{

std::vector<KelmoraMidi::AutoAssignment> buildAutoCcTemplate (const AutoCcIds& ids)
{
    struct Place
    {
        const char* AutoCcIds::*field;
        int cc;
    };

    // A field added to AutoCcIds yields an entry once it has a row here. With delayTime and
    // delayDivision both filled, two entries carry 23; they are not merged.
    static constexpr Place places[] = {
        { &AutoCcIds::filterCutoff, 20 },
        { &AutoCcIds::filterResonance, 21 },
        { &AutoCcIds::delayMix, 22 },
        { &AutoCcIds::delayTime, 23 },
        { &AutoCcIds::delayDivision, 23 },
        { &AutoCcIds::reverbMix, 24 },
        { &AutoCcIds::reverbSize, 25 },
        { &AutoCcIds::pitchCoarse, 26 },
        { &AutoCcIds::outputPan, 27 },
        { &AutoCcIds::grainScanRate, 28 },
        { &AutoCcIds::spectralScanRate, 28 },
        { &AutoCcIds::grainSize, 29 },
        { &AutoCcIds::grainDensity, 30 },
        { &AutoCcIds::spectralStretch, 31 },
        { &AutoCcIds::spectralSmear, 102 },
        { &AutoCcIds::spareCc103, 103 },
        { &AutoCcIds::spareCc104, 104 },
    };

    std::vector<KelmoraMidi::AutoAssignment> entries;
    // The pointer to member reads the row's field from the ids passed in.
    for (const auto& place : places)
        if (const char* id = ids.*(place.field); id != nullptr)
            entries.push_back ({ juce::String (juce::CharPointer_UTF8 (id)), place.cc });
    return entries;
}

} // namespace Kelmora
