#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "drive/HttpHead.h"
#include "platform/Bytes.h"

namespace daverost {

// One end of a relayed connection: a plain socket, or the encrypted tunnel to the phone.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Appends what arrives next (at most `max` bytes) to `out`. False at the end of the stream,
    // on an error or on a time-out.
    virtual bool readSome(Bytes& out, std::size_t max) = 0;
    // Reads what arrives next straight into `out` (at least 64 KiB of room); the bytes read, 0 at
    // the end of the stream, on an error or on a time-out. For bulk copies into a reused buffer.
    virtual std::size_t readInto(std::uint8_t* out, std::size_t capacity) = 0;
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    bool write(const std::string& text) {
        return write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    bool write(const Bytes& data) { return write(data.data(), data.size()); }
    // Tells the peer that nothing more will be sent.
    virtual void shutdownWrite() = 0;
    // Wakes a read blocked on another thread; later reads end at once. By default nothing.
    virtual void shutdownRead() {}
};

// A connected socket as a stream. It does not own the descriptor.
class SocketStream : public ByteStream {
  public:
    explicit SocketStream(int fd) : fd_(fd) {}
    bool readSome(Bytes& out, std::size_t max) override;
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override;
    bool write(const std::uint8_t* data, std::size_t size) override;
    using ByteStream::write;
    void shutdownWrite() override;
    void shutdownRead() override;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Reads a stream through a buffer, so a head and the body bytes that came with it can be
// taken apart.
class BufferedReader {
  public:
    explicit BufferedReader(ByteStream& stream, std::size_t readSize = 262'144)
        : stream_(stream), readSize_(readSize) {}

    struct Head {
        std::string text;  // the head, blank line included when `complete`
        bool complete = false;
    };
    // Reads until a blank line ends the head, `limit` bytes have come or a CR or LF stands alone
    // (a line break two readers can see differently, which makes the head incomplete at once).
    // Nothing when the stream ended before any byte. The bytes after the blank line stay buffered.
    std::optional<Head> readHead(std::size_t limit);

    struct Line {
        enum class Result { line, ended, malformed };
        Result result = Result::ended;
        std::string text;  // without its CR LF
    };
    // A line ending in CR LF. `malformed` when a CR or LF stands alone in it or it runs past
    // `limit` bytes; `ended` when the stream ends first.
    Line readLine(std::size_t limit);
    // The same line, left buffered.
    Line peekLine(std::size_t limit);
    // Gives buffered bytes first, then reads (at most `max`). False at the end of the stream.
    bool readSome(Bytes& out, std::size_t max);
    const Bytes& buffered() const { return buffer_; }
    // Buffered bytes first, then straight from the stream; 0 at the end of the stream.
    std::size_t readInto(std::uint8_t* out, std::size_t capacity);
    // Wakes a read of the stream blocked on another thread (see ByteStream::shutdownRead).
    void stopReading();
    // Hands the buffered bytes to `to` and forgets them; false when the write fails.
    bool flushBufferedTo(ByteStream& to);
    std::size_t bufferedSize() const { return buffer_.size() - start_; }

  private:
    bool fill();
    // Waits for a whole line (or its fault); the bytes it takes up, CR LF included, in `length`.
    Line findLine(std::size_t limit, std::size_t& length);
    ByteStream& stream_;
    std::size_t readSize_;
    Bytes buffer_;
    std::size_t start_ = 0;
};

// How relaying a body ended.
enum class BodyEnd {
    complete,
    malformed,  // the sender broke its framing: nothing from the bad line on was passed on
    cut,        // either side failed or the sender stopped early
};

// Copies one message body from `from` to `to` as it is framed: exactly `length` bytes, or the
// chunked coding (passed through unchanged, trailers included).
BodyEnd relayBody(BufferedReader& from, ByteStream& to, const BodyFraming& framing);

// Whether a chunked body starts with a size line that can be read (waits for it, and leaves it
// buffered), so a peer's body that is bad from its start can be refused before anything of the
// message is passed on.
bool startsWithChunkSize(BufferedReader& from);

// Takes the pieces of a body, in order.
using BodySink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Hands one framed body to `sink` piece by piece as it arrives (chunked coding decoded; "none"
// reads until the peer closes). False when it is malformed or cut short, or the sink refuses.
bool forEachBodyPiece(BufferedReader& from, const BodyFraming& framing, const BodySink& sink);

}  // namespace daverost
