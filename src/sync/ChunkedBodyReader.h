#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/Bytes.h"
#include "sync/HttpRequestReader.h"

namespace daverost::sync {

// How a body in HTTP/1.1 chunked coding ended.
enum class ChunkedOutcome {
    completed,    // the last chunk (size 0) arrived
    truncated,    // the stream ended before the last chunk
    malformed,    // a size line that is not a hexadecimal size, or too long
    cancelled,    // the cancel check said so
    writeFailed,  // the sink refused bytes
};

// Streams a chunked body into a sink, piece by piece: chunk data is handed on as it arrives,
// never collected whole, and a size line may not exceed maxSizeLine bytes. Extensions after ";"
// are ignored; trailers after the last chunk are not read.
class ChunkedBodyReader {
  public:
    static constexpr std::size_t maxSizeLine = 4096;

    // Takes bytes of chunk data; false when they could not be written.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using CancelCheck = std::function<bool()>;

    ChunkedBodyReader(Bytes initial, ReadPiece readPiece, Sink sink, CancelCheck cancelled = {});

    ChunkedOutcome run();

    // The value of one size line (without CR LF): hexadecimal, an optional sign, extensions after
    // ";" and spaces or tabs around it allowed. Nothing when it is not a number, is negative or
    // leaves no room for the CR LF after the data.
    static std::optional<std::uint64_t> parseSizeLine(std::string_view line);

  private:
    std::size_t available() const { return buffer_.size() - position_; }
    bool fill();  // appends one piece; false at the end of the stream
    void compact();

    Bytes buffer_;
    std::size_t position_ = 0;
    ReadPiece readPiece_;
    Sink sink_;
    CancelCheck cancelled_;
};

}  // namespace daverost::sync
