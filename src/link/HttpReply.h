#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Bytes.h"

namespace daverost {

// An HTTP/1.1 reply read until the peer closed: the status and the bytes after the head, as
// received (no chunked decoding).
struct HttpReply {
    int status = 0;  // 0 when the status line's second word is not a decimal integer
    Bytes body;
    std::optional<std::uint64_t> contentLength;  // as the head declares it

    // Fewer body bytes arrived than the head declared: the reply was cut off.
    bool truncated() const { return contentLength && body.size() < *contentLength; }

    // Splits a whole reply at its first blank line; nothing when there is none.
    static std::optional<HttpReply> parse(Bytes raw);

    // Where the first CR LF CR LF starts, or nothing.
    static std::optional<std::size_t> findHeadEnd(std::span<const std::uint8_t> data);
    // The second space-separated word of a status line as a decimal integer (optional sign, then
    // digits, nothing else), or nothing.
    static std::optional<int> statusFromLine(std::string_view line);
    // The trimmed value of the first header line named `name` (any case) in a head block.
    static std::optional<std::string_view> headerValue(std::string_view head, std::string_view name);

    // Gives the next piece of a reply into `chunk`; false at the end of the stream or on error.
    using ChunkSource = std::function<bool(Bytes& chunk)>;
    // Collects pieces until the source ends; nothing when more than `limit` bytes arrive.
    static std::optional<Bytes> readToEnd(const ChunkSource& next, std::size_t limit);
    // Reads just far enough for the status line (giving up beyond 4,095 bytes without a line
    // end) and returns its status; the rest of the reply is left unread.
    static std::optional<int> readStatusCode(const ChunkSource& next);
};

}  // namespace daverost
