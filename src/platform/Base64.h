#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace daverost::platform {

// Standard Base64 with padding.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const Bytes& data) {
    return base64Encode(data.data(), data.size());
}

// Strict decoding: the standard alphabet only, length a multiple of four, padding only at the
// end. No white space. Anything else gives nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace daverost::platform
