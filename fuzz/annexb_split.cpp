// Annex-B splitting of a phone's packet and the length-prefixed form built from it. The units
// must lie inside the packet in order, each right behind a start code, none empty and none
// holding a start code; together with their start codes they cover the packet from its first
// start code on. The length-prefixed form must give back exactly these units. Nothing may crash.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screen/AnnexB.h"

using namespace daverost;

namespace {

bool startCodeAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

std::size_t firstStartCode(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 3 <= size; ++i)
        if (startCodeAt(data, size, i)) return i;
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto units = splitAnnexBNalUnits(data, size);
    const std::size_t first = firstStartCode(data, size);
    if (first == size && !units.empty()) abort();

    // From the first start code on, the packet is start codes (3 bytes, a 4-byte one being a
    // zero byte and a 3-byte one) and units, nothing else.
    std::size_t covered = first;
    for (const auto& unit : units) {
        if (unit.size == 0 || unit.offset < covered || unit.offset + unit.size > size) abort();
        if (unit.offset < 3 || !startCodeAt(data, size, unit.offset - 3)) abort();
        for (std::size_t i = covered; i < unit.offset; ++i)
            if (data[i] > 1) abort();  // only zero bytes and start codes between units
        for (std::size_t i = unit.offset; i + 3 <= unit.offset + unit.size; ++i)
            if (startCodeAt(data, size, i)) abort();
        // A 4-byte code after the unit is never counted as the unit's last byte.
        const std::size_t end = unit.offset + unit.size;
        if (data[end - 1] == 0 && startCodeAt(data, size, end)) abort();
        covered = end;
    }
    for (std::size_t i = covered; i < size; ++i)
        if (data[i] > 1) abort();  // after the last unit, at most a trailing start code

    const Bytes prefixed = lengthPrefixed(data, units);
    std::size_t at = 0;
    for (const auto& unit : units) {
        if (at + 4 > prefixed.size()) abort();
        const std::size_t length = (std::size_t(prefixed[at]) << 24) | (std::size_t(prefixed[at + 1]) << 16) |
                                   (std::size_t(prefixed[at + 2]) << 8) | prefixed[at + 3];
        at += 4;
        if (length != unit.size || at + length > prefixed.size()) abort();
        if (std::memcmp(prefixed.data() + at, data + unit.offset, length) != 0) abort();
        at += length;
    }
    if (at != prefixed.size()) abort();
    return 0;
}
