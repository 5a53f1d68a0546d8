/*
 * Encodes text as a QR code and copies the rendered grey pixels into a QImage, stopping with a
 * null image if either step yields nothing.
 */
#include "panel/QrImage.h"

#include <cstring>

namespace daverost::panel {

QImage qrImage(const QString& text, platform::QrCode::Correction correction, int scale, int border) {
    const QByteArray utf8 = text.toUtf8();
    const auto code = platform::QrCode::encode(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), correction);
    if (!code) return {};
    const platform::GrayImage gray = platform::renderQrCode(*code, scale, border);
    if (gray.width <= 0 || gray.height <= 0) return {};
    QImage image(gray.width, gray.height, QImage::Format_Grayscale8);
    // Rows are copied singly because QImage aligns each to 4 bytes: 29 pixels occupy 32, while the
    // source is packed.
    for (int y = 0; y < gray.height; ++y) {
        std::memcpy(image.scanLine(y), gray.pixels.data() + static_cast<std::size_t>(y) * gray.width,
                    static_cast<std::size_t>(gray.width));
    }
    return image;
}

}  // namespace daverost::panel
