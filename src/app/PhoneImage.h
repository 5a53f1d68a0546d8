#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost {

// Pictures from the phone, decoded with a cap on the memory the decoder may take, so a hostile
// phone can't announce a gigapixel image.
inline constexpr int thumbnailDecodeLimitMiB = 64;
inline constexpr int photoDecodeLimitMiB = 512;
// A thumbnail is a few kilobytes; one far beyond that is not decoded at all.
inline constexpr std::size_t maxThumbnailBytes = std::size_t{4} << 20;

// Whether the bytes decode to an image within the limit.
bool decodesAsImage(const Bytes& bytes, int limitMiB);

// A thumbnail decoded straight to the size it is drawn at: scaled so that it covers a square of
// `side` pixels, never enlarged, and cut to its centred square, as the strip draws it. Null when
// the bytes are too many, the announced size is beyond the thumbnail limit, or they don't
// decode. Runs off the main thread; the result is small and cheap to hand over.
QImage decodedThumbnail(const Bytes& bytes, int side);

// A photo made ready for the clipboard off the main thread: encoded as PNG, and its own type
// ("image/jpeg", ...) when the phone sent another format. Nothing when it does not decode within
// the limit.
struct ClipboardPicture {
    Bytes png;
    std::string originalType;  // empty when the phone's bytes are PNG already
};
std::optional<ClipboardPicture> clipboardPicture(const Bytes& bytes, int limitMiB);

}  // namespace daverost
