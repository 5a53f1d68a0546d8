#pragma once

#include <QImage>
#include <QImageReader>

#include <functional>
#include <optional>

#include "platform/Bytes.h"

namespace daverost::platform {

// Decodes image bytes where they lie. `prepare` sees the reader before a single pixel is
// decoded, when only the header is known: it may set a scaled size or a clip, note the format,
// or refuse (false) so that a picture from the phone is bounded before it costs memory.
// `allocationLimitMiB`, when given, replaces Qt's own cap on one image's memory. A null image
// when the bytes are empty, refused or don't decode.
QImage readImage(const Bytes& bytes, const std::function<bool(QImageReader&)>& prepare = {},
                 std::optional<int> allocationLimitMiB = std::nullopt);

}  // namespace daverost::platform
