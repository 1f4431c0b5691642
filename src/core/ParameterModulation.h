#pragma once

// The modulation matrix's destinations read off the parameter table's rows
// at compile time: the row each destination moves, the destination that moves
// a parameter, and the float parameters the matrix moves in their own range
// (the range, its skew and the layer's field that holds the value). A row's
// modulation column is the one place these facts are written.

#include "core/ParameterTable.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace Kelmora::ParameterTable
{
// The row whose parameter a destination moves (for a family, the row of all
// its members), or nullptr.
constexpr const Row* rowModulatedBy (ModulationDestination destination) noexcept
{
    const Row* found = nullptr;

    forEachParameter ([&] (const Row& row, std::size_t member, const Group&)
    {
        if (destination != ModulationDestination::none && row.destinationOf (member) == destination)
            found = &row;
    });

    return found;
}

// The destination that moves a parameter; none when no destination does.
constexpr ModulationDestination modulationDestinationOf (std::string_view identifier) noexcept
{
    auto destination = ModulationDestination::none;

    forEachParameter ([&] (const Row& row, std::size_t member, const Group&)
    {
        if (identifier == row.ids[member])
            destination = row.destinationOf (member);
    });

    return destination;
}

// Every destination but none moves exactly one parameter.
constexpr bool everyDestinationMovesOneParameter() noexcept
{
    for (std::size_t d = 1; d < modulationDestinationCount; ++d)
    {
        int moved = 0;

        forEachParameter ([&] (const Row& row, std::size_t member, const Group&)
        {
            if (row.destinationOf (member) == (ModulationDestination) d)
                ++moved;
        });

        if (moved != 1)
            return false;
    }

    return true;
}

static_assert (everyDestinationMovesOneParameter());

// A float parameter that its destination moves in the normalised space of
// the parameter's range: the destination, the range and its skew, and the
// field of the layer's snapshot that holds the value.
struct ModulatedFloat
{
    ModulationDestination destination = ModulationDestination::none;
    float start = 0.0f, end = 1.0f, skew = 1.0f;
    LayerFloat field = nullptr;
};

constexpr bool movesFloatInItsRange (const Row& row) noexcept
{
    return row.modulation == Modulation::inRange && row.kind == Kind::floating && row.ids.count == 1
           && row.field.layerFloat != nullptr;
}

constexpr std::size_t countModulatedFloats() noexcept
{
    std::size_t count = 0;
    forEachParameter ([&count] (const Row& row, std::size_t, const Group&) { if (movesFloatInItsRange (row)) ++count; });
    return count;
}

// In creation order.
inline constexpr auto modulatedFloats = []
{
    std::array<ModulatedFloat, countModulatedFloats()> floats {};
    std::size_t next = 0;

    forEachParameter ([&] (const Row& row, std::size_t, const Group&)
    {
        if (movesFloatInItsRange (row))
            floats[next++] = { row.destination, row.modulatedStart(), row.modulatedEnd(), row.modulatedSkew(), row.field.layerFloat };
    });

    return floats;
}();
} // namespace Kelmora::ParameterTable
