#include "usb/AppNameOrder.h"

#include <algorithm>
#include <utility>

#include "usb/AdbOutput.h"

namespace daverost {

namespace {

// Base letters of U+00C0…U+00FF and U+0100…U+017F; "*" keeps the character itself.
constexpr std::string_view latin1Bases = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";
constexpr std::string_view latinExtendedABases =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";

char32_t lowerCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    return c;
}

char32_t baseLetter(char32_t c) {
    c = lowerCase(c);
    if (c >= 0xC0 && c <= 0xFF) {
        const char base = latin1Bases[c - 0xC0];
        return base == '*' ? c : static_cast<char32_t>(base);
    }
    if (c >= 0x100 && c <= 0x17F) return static_cast<char32_t>(latinExtendedABases[c - 0x100]);
    return c;
}

// Code points of valid UTF-8 text; bytes taken one by one otherwise.
std::u32string codePoints(std::string_view text) {
    std::u32string points;
    if (!adb::isValidUtf8(text)) {
        for (char c : text) points.push_back(static_cast<unsigned char>(c));
        return points;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += static_cast<std::size_t>(length);
    }
    return points;
}

std::pair<std::u32string, std::u32string> collationKey(std::string_view name) {
    const std::u32string points = codePoints(name);
    std::pair<std::u32string, std::u32string> key;
    for (char32_t c : points) {
        key.first.push_back(baseLetter(c));
        key.second.push_back(lowerCase(c));
    }
    return key;
}

}  // namespace

bool appNameLess(std::string_view a, std::string_view b) {
    return collationKey(a) < collationKey(b);
}

void sortAppsByDisplayName(std::vector<VirtualAppTask>& apps) {
    std::vector<std::pair<std::pair<std::u32string, std::u32string>, VirtualAppTask>> keyed;
    keyed.reserve(apps.size());
    for (auto& app : apps) keyed.emplace_back(collationKey(app.displayName), std::move(app));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    apps.clear();
    for (auto& entry : keyed) apps.push_back(std::move(entry.second));
}

}  // namespace daverost
