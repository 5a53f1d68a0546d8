#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

namespace daverost::sync {

// The next piece of a connection's input: one decrypted tunnel record or one socket read.
// Nothing at the end of the stream, on an error or a time-out.
using ReadPiece = std::function<std::optional<Bytes>()>;

// The head of one request to the receiver. Method and version are not kept: any method reaches
// any route.
struct RequestHead {
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased; a later line replaces an earlier

    // The target up to its first "?"; not decoded or normalised.
    std::string path() const;
    // "content-length" as a decimal 64-bit number; -1 when absent or malformed.
    std::int64_t contentLength() const;
    // "transfer-encoding" contains "chunked" in any letter case.
    bool isChunked() const;
    std::string header(const std::string& lowerName) const;
};

constexpr std::size_t maxHeadBytes = 65536;
constexpr std::size_t maxPlainRead = 65536;

// Parses the bytes before CR LF CR LF. Nothing when the request line has fewer than two parts.
std::optional<RequestHead> parseRequestHead(std::string_view headBlock);

// Reads until the end of the head (CR LF CR LF), starting from `buffer`. On success `buffer`
// keeps the body bytes that came after the head. Nothing when the stream ends first, or when
// more than maxHeadBytes are buffered without the end of the head after a read.
std::optional<RequestHead> readRequestHead(const ReadPiece& readPiece, Bytes& buffer);

// A decimal 64-bit number with an optional sign and ASCII digits only.
std::optional<std::int64_t> parseDecimalInt64(std::string_view text);

// The first query item `name` of the target, percent-decoded; nothing when the target is not a
// valid URI reference, has no such item, the item has no "=" value, or it does not decode to UTF-8.
std::optional<std::string> extractQueryParam(const std::string& name, const std::string& target);

// Byte-wise comparison that does not stop at the first difference.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace daverost::sync
