/*
 * Finds the units of an Annex-B stream as offsets into the caller's buffer, then copies them out
 * with lengths in place of start codes.
 */
#include "screen/AnnexB.h"

namespace daverost {

std::vector<NalUnitSpan> splitAnnexBNalUnits(const std::uint8_t* data, std::size_t n) {
    std::vector<NalUnitSpan> units;
    bool started = false;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t codeLength = 0;
        // The 4-byte code is tried first, so 00 00 00 01 is never a zero byte and a 3-byte code.
        if (i + 3 < n && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
            codeLength = 4;
        else if (i + 2 < n && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            codeLength = 3;
        if (codeLength == 0) {
            ++i;
            continue;
        }
        // A start code closes the unit before it. In 00 00 00 01 67 42 00 00 01 68 the second
        // code, at 6, yields {4, 2}, and the end of the data yields {9, 1}.
        if (started && start < i) units.push_back({start, i - start});
        i += codeLength;
        start = i;
        started = true;
    }
    if (started && start < n) units.push_back({start, n - start});
    return units;
}

// The spans must come from this same data. The two units {4, 2} and {9, 1} above need 4 + 2 + 4 +
// 1 = 11 bytes, allocated once before p starts walking.
Bytes lengthPrefixed(const std::uint8_t* data, const std::vector<NalUnitSpan>& units) {
    std::size_t total = 0;
    for (const auto& unit : units) total += 4 + unit.size;
    Bytes out(total);
    std::uint8_t* p = out.data();
    for (const auto& unit : units) {
        const auto size = static_cast<std::uint32_t>(unit.size);
        *p++ = static_cast<std::uint8_t>(size >> 24);
        *p++ = static_cast<std::uint8_t>(size >> 16);
        *p++ = static_cast<std::uint8_t>(size >> 8);
        *p++ = static_cast<std::uint8_t>(size);
        std::copy(data + unit.offset, data + unit.offset + unit.size, p);
        p += unit.size;
    }
    return out;
}

}  // namespace daverost
