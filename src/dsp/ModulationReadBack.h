#pragma once

#include "core/ModulationIds.h"

namespace Kelmora
{
/** What the editor may read of the modulation: per matrix destination,
    whether an enabled route reached it in the last chunk and where the
    modulation put it. The layer engine provides it; the labelled knobs draw it
    as their modulation ring.

    Any thread. The values are the latest the audio thread published, up to
    one chunk old. */
class ModulationReadBack
{
public:
    virtual ~ModulationReadBack() = default;

    /** Whether an enabled route reached the destination in the last chunk. */
    virtual bool active (ModulationDestination destination) const = 0;

    /** The destination's modulated position, 0..1 in its range. */
    virtual float value (ModulationDestination destination) const = 0;
};
} // namespace Kelmora
