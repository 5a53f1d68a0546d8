#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bytes.h"

namespace daverost {

// One NAL unit inside a packet: where its bytes are, start code excluded.
struct NalUnitSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool operator==(const NalUnitSpan&) const = default;
};

// Splits an Annex-B byte stream at its 3- and 4-byte start codes. Bytes before the first start
// code are dropped; adjacent start codes and a start code at the end give no empty unit.
std::vector<NalUnitSpan> splitAnnexBNalUnits(const std::uint8_t* data, std::size_t size);
inline std::vector<NalUnitSpan> splitAnnexBNalUnits(const Bytes& data) {
    return splitAnnexBNalUnits(data.data(), data.size());
}

inline int nalUnitType(std::uint8_t firstByte) {
    return firstByte & 0x1F;
}
constexpr int nalTypeSps = 7;
constexpr int nalTypePps = 8;

// The units, each behind its length as a 32-bit big-endian number, in one buffer.
Bytes lengthPrefixed(const std::uint8_t* data, const std::vector<NalUnitSpan>& units);

}  // namespace daverost
