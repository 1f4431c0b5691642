#pragma once

// The thirty factory presets as their designer wrote them: each names its
// factory sample (and, for six of them, a factory impulse response), the
// parameters that differ from the defaults, and its modulation routes. The
// content tools turn these into the committed ".kmpreset" files.

#include "core/ModulationIds.h"

#include <utility>
#include <vector>

namespace FactoryPresetDesigns
{
using Source = Kelmora::ModulationSource;
using Destination = Kelmora::ModulationDestination;

struct Route
{
    Source source;
    Destination destination;
    float amount;
};

struct Design
{
    const char* title;
    const char* sample;              // a factory sample's file name
    const char* impulseResponse;     // a factory impulse response's content id, or nullptr
    std::vector<std::pair<const char*, float>> values;   // parameter id, plain value
    std::vector<Route> routes;       // into slots 1, 2, ... in order
};

const std::vector<Design>& designs();
}
