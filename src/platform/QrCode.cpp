/*
 * Turns text into a QR module grid with libqrencode and paints that grid as a grey-scale bitmap
 * that can be written out as PGM. Encoding copies the library's result into an owned vector, so
 * rendering needs nothing from the library.
 */
#include "platform/QrCode.h"

#include <qrencode.h>

#include <string>

namespace daverost::platform {

std::optional<QrCode> QrCode::encode(std::string_view text, Correction correction) {
    QRecLevel level = QR_ECLEVEL_M;
    switch (correction) {
        case Correction::low:
            level = QR_ECLEVEL_L;
            break;
        case Correction::medium:
            level = QR_ECLEVEL_M;
            break;
        case Correction::quartile:
            level = QR_ECLEVEL_Q;
            break;
        case Correction::high:
            level = QR_ECLEVEL_H;
            break;
    }
    // The bytes go in with an explicit length in 8-bit mode, so embedded null bytes survive.
    // Version 0 lets the library pick the smallest symbol that fits.
    const std::string data(text);
    QRcode* encoded = QRcode_encodeData(static_cast<int>(data.size()),
                                        reinterpret_cast<const unsigned char*>(data.data()), 0, level);
    if (!encoded) return std::nullopt;
    QrCode code;
    code.size = encoded->width;
    code.dark.resize(static_cast<std::size_t>(code.size) * code.size);
    // Only the lowest bit says dark or light; the library keeps other module flags in the higher
    // bits.
    for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = encoded->data[i] & 1;
    QRcode_free(encoded);
    return code;
}

std::string GrayImage::toPgm() const {
    std::string out = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out.append(pixels.begin(), pixels.end());
    return out;
}

GrayImage renderQrCode(const QrCode& code, int scale, int border) {
    GrayImage image;
    if (scale < 1) scale = 1;
    if (border < 0) border = 0;
    // The border counts on both sides: size 21, border 4 and scale 2 give (21 + 8) * 2 = 58
    // pixels, and module 0 covers pixels 8 and 9.
    image.width = image.height = (code.size + 2 * border) * scale;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x) {
            if (!code.isDark(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* row = &image.pixels[static_cast<std::size_t>((y + border) * scale + dy) * image.width];
                for (int dx = 0; dx < scale; ++dx) row[(x + border) * scale + dx] = 0;
            }
        }
    return image;
}

}  // namespace daverost::platform
