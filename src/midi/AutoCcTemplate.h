#pragma once

#include "midi/MidiMapModel.h"

#include <vector>

namespace Kelmora
{

/** The places of the auto-CC template. Each place carries a fixed controller
    number; whoever fills a place ties its parameter to that controller. A
    null place is unused. Two controllers serve two places each: 23 drives the
    delay time (Free mode) and the delay division (Sync mode), 28 the scan
    rates of the Granular and the Spectral engine. */
struct AutoCcIds
{
    const char* filterCutoff = nullptr;      ///< CC 20
    const char* filterResonance = nullptr;   ///< CC 21
    const char* delayMix = nullptr;          ///< CC 22
    const char* delayTime = nullptr;         ///< CC 23
    const char* delayDivision = nullptr;     ///< CC 23
    const char* reverbMix = nullptr;         ///< CC 24
    const char* reverbSize = nullptr;        ///< CC 25
    const char* pitchCoarse = nullptr;       ///< CC 26
    const char* outputPan = nullptr;         ///< CC 27
    const char* grainScanRate = nullptr;     ///< CC 28
    const char* spectralScanRate = nullptr;  ///< CC 28
    const char* grainSize = nullptr;         ///< CC 29
    const char* grainDensity = nullptr;      ///< CC 30
    const char* spectralStretch = nullptr;   ///< CC 31
    const char* spectralSmear = nullptr;     ///< CC 102
    const char* spareCc103 = nullptr;        ///< CC 103
    const char* spareCc104 = nullptr;        ///< CC 104
};

/** One entry per filled place, in the places' order. */
std::vector<KelmoraMidi::AutoAssignment> buildAutoCcTemplate (const AutoCcIds& ids);

} // namespace Kelmora
