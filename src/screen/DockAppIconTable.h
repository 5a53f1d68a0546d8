#pragma once

#include <string>
#include <string_view>

#include "screen/DockPalette.h"

namespace daverost {

// The symbol and tint of a dock tile for an app that came without an icon image, chosen from
// its package name alone.
struct DockIconChoice {
    std::string symbol;
    DockColor color;
    bool operator==(const DockIconChoice&) const = default;
};

DockIconChoice iconAndColor(std::string_view packageName);

// The fallback palette index of a name: a 64-bit hash read as signed, its magnitude taken as
// unsigned (so the most negative value has one too), modulo 7.
std::size_t fallbackPaletteIndex(std::int64_t signedHash);

}  // namespace daverost
