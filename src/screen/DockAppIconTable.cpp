/*
 * Picks a symbol and tint for an app from its package name alone. The lower-cased name is searched
 * for each table keyword in turn; when none occurs, a hash of the name selects a palette colour
 * for a generic symbol, so an app keeps its colour between runs.
 */
#include "screen/DockAppIconTable.h"

#include <QString>

#include <array>
#include <cstdint>

namespace daverost {

namespace {

struct Row {
    const char* keyword;
    const char* symbol;
    DockColor color;
};

// First match wins, so the order matters ("gm" would otherwise catch more than mail).
constexpr std::array<Row, 26> table{{
    {"chrome", "globe", DockColor::blue},
    {"browser", "globe", DockColor::blue},
    {"settings", "gearshape.fill", DockColor::gray},
    {"vending", "bag.fill", DockColor::green},
    {"messaging", "message.fill", DockColor::green},
    {"whatsapp", "message.fill", DockColor::green},
    {"telegram", "message.fill", DockColor::green},
    {"dialer", "phone.fill", DockColor::green},
    {"contacts", "phone.fill", DockColor::green},
    {"gm", "envelope.fill", DockColor::red},
    {"outlook", "envelope.fill", DockColor::red},
    {"mail", "envelope.fill", DockColor::red},
    {"camera", "camera.fill", DockColor::orange},
    {"gallery", "photo.fill", DockColor::pink},
    {"photos", "photo.fill", DockColor::pink},
    {"myfiles", "folder.fill", DockColor::orange},
    {"explorer", "folder.fill", DockColor::orange},
    {"docs", "folder.fill", DockColor::orange},
    {"youtube", "play.rectangle.fill", DockColor::red},
    {"video", "play.rectangle.fill", DockColor::red},
    {"netflix", "play.rectangle.fill", DockColor::red},
    {"music", "music.note", DockColor::green},
    {"spotify", "music.note", DockColor::green},
    {"maps", "map.fill", DockColor::teal},
    {"calendar", "calendar", DockColor::blue},
    {"quorvane", "iphone.gen3", DockColor::blue},
}};

// The size is the modulus of the fallback index, so adding, removing or reordering entries changes
// the tint of apps that match no keyword.
constexpr std::array<DockColor, 7> palette{DockColor::blue,   DockColor::indigo, DockColor::teal,
                                           DockColor::orange, DockColor::pink,   DockColor::purple,
                                           DockColor::mint};

// FNV-1a: stable for the same name within (and across) runs.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    // Bytes are read as unsigned, since a signed char above 127 would sign-extend and alter the
    // upper bits of the hash. The multiplication wraps modulo 2^64, which is well defined for
    // unsigned values.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::size_t fallbackPaletteIndex(std::int64_t signedHash) {
    const auto bits = static_cast<std::uint64_t>(signedHash);
    // Negating in unsigned arithmetic avoids the overflow of negating the minimum signed value.
    // For example -8 gives magnitude 8 and index 1, and the minimum gives 2^63, also index 1.
    const std::uint64_t magnitude = signedHash < 0 ? std::uint64_t{0} - bits : bits;
    return static_cast<std::size_t>(magnitude % palette.size());
}

DockIconChoice iconAndColor(std::string_view packageName) {
    // Full Unicode lower-casing, as the keywords are tested on the lower-cased name.
    const std::string lowered =
        QString::fromUtf8(packageName.data(), static_cast<qsizetype>(packageName.size()))
            .toLower()
            .toStdString();
    for (const Row& row : table) {
        // Matches anywhere in the name, not on whole segments: a name containing both "mail" and
        // "video" gets the envelope, as that row comes first.
        if (lowered.find(row.keyword) != std::string::npos) return {row.symbol, row.color};
    }
    // Hashes the name as given, not the lower-cased copy, so two spellings that differ only in
    // case may get different tints.
    const auto hash = static_cast<std::int64_t>(fnv1a(packageName));
    return {"app.fill", palette[fallbackPaletteIndex(hash)]};
}

}  // namespace daverost
