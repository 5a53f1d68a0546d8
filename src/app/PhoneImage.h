#pragma once

#include <optional>

#include "platform/Bytes.h"

namespace daverost {

// Pictures from the phone, decoded with a cap on the memory the decoder may take, so a hostile
// phone can't announce a gigapixel image.
inline constexpr int thumbnailDecodeLimitMiB = 64;
inline constexpr int photoDecodeLimitMiB = 512;

// Whether the bytes decode to an image within the limit.
bool decodesAsImage(const Bytes& bytes, int limitMiB);
// The decoded image encoded as PNG; nothing when it does not decode within the limit.
std::optional<Bytes> decodedAsPng(const Bytes& bytes, int limitMiB);

}  // namespace daverost
