#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daverost::platform {

// A QR code as a square of modules, without the quiet zone.
struct QrCode {
    enum class Correction { low, medium, quartile, high };

    int size = 0;                    // modules per side
    std::vector<std::uint8_t> dark;  // size * size entries, row by row; 1 for a dark module

    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }

    // Nothing when the text doesn't fit in a QR code.
    static std::optional<QrCode> encode(std::string_view text, Correction correction);
};

// A grey-scale bitmap (0 black, 255 white), row by row.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Binary PGM (P5): readable by every image tool.
    std::string toPgm() const;
};

// Draws the code black on white, `scale` pixels per module, with `border` modules of quiet zone.
GrayImage renderQrCode(const QrCode& code, int scale, int border = 4);

}  // namespace daverost::platform
