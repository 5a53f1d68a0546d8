#include "drive/ByteStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/AsciiText.h"
#include "platform/RelayPipe.h"
#include "platform/Socket.h"

namespace daverost {

bool SocketStream::readSome(Bytes& out, std::size_t max) {
    const std::size_t old = out.size();
    out.resize(old + max);
    const ssize_t n = platform::receiveSome(fd_, out.data() + old, max);
    out.resize(n > 0 ? old + static_cast<std::size_t>(n) : old);
    return n > 0;
}

std::size_t SocketStream::readInto(std::uint8_t* out, std::size_t capacity) {
    const ssize_t n = platform::receiveSome(fd_, out, capacity);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool SocketStream::write(const std::uint8_t* data, std::size_t size) {
    return platform::writeAll(fd_, data, size);
}

void SocketStream::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

void SocketStream::shutdownRead() {
    ::shutdown(fd_, SHUT_RD);
}

bool BufferedReader::fill() {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return stream_.readSome(buffer_, readSize_);
}

std::optional<BufferedReader::Head> BufferedReader::readHead(std::size_t limit) {
    static constexpr std::string_view blank = "\r\n\r\n";
    for (;;) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        const auto found = std::search(begin, buffer_.end(), blank.begin(), blank.end());
        const std::size_t available = buffer_.size() - start_;
        if (found != buffer_.end() && static_cast<std::size_t>(found - begin) + blank.size() <= limit) {
            const std::size_t length = static_cast<std::size_t>(found - begin) + blank.size();
            Head head{std::string(begin, begin + static_cast<std::ptrdiff_t>(length)), true};
            start_ += length;
            return head;
        }
        if (available < limit && fill()) continue;
        // Ended (or full) without a blank line: what came is the head.
        const std::size_t left = buffer_.size() - start_;
        if (left == 0) return std::nullopt;
        const std::size_t take = std::min(left, limit);
        const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        Head head{std::string(from, from + static_cast<std::ptrdiff_t>(take)), false};
        start_ += take;
        return head;
    }
}

std::optional<std::string> BufferedReader::readLine(std::size_t limit) {
    for (;;) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        for (auto it = begin; it != buffer_.end(); ++it) {
            if (*it == '\n' && it != begin && *(it - 1) == '\r') {
                std::string line(begin, it - 1);
                start_ = static_cast<std::size_t>(it - buffer_.begin()) + 1;
                return line;
            }
        }
        if (buffer_.size() - start_ > limit) return std::nullopt;
        if (!fill()) return std::nullopt;
    }
}

bool BufferedReader::readSome(Bytes& out, std::size_t max) {
    if (start_ == buffer_.size() && !fill()) return false;
    const std::size_t take = std::min(max, buffer_.size() - start_);
    out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
               buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + take));
    start_ += take;
    return true;
}

std::size_t BufferedReader::readInto(std::uint8_t* out, std::size_t capacity) {
    const std::size_t buffered = buffer_.size() - start_;
    if (buffered == 0) return stream_.readInto(out, capacity);
    const std::size_t take = std::min(capacity, buffered);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), take, out);
    start_ += take;
    return take;
}

void BufferedReader::stopReading() {
    stream_.shutdownRead();
}

bool BufferedReader::flushBufferedTo(ByteStream& to) {
    const std::size_t size = buffer_.size() - start_;
    const bool ok = size == 0 || to.write(buffer_.data() + start_, size);
    buffer_.clear();
    start_ = 0;
    return ok;
}

namespace {

constexpr std::size_t relayPiece = 1u << 20;
constexpr std::size_t minimumRead = 65'536;  // a whole record of the tunnel
constexpr std::size_t chunkLineLimit = 4096;

// Reads the next piece of at most `count` bytes into `piece` (room for `size`); 0 at the end.
std::size_t readPiece(BufferedReader& from, std::uint64_t count, std::uint8_t* piece, std::size_t size,
                      Bytes& small) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, size));
    if (want >= minimumRead || from.bufferedSize() > 0) return from.readInto(piece, want);  // never more
    // Too little is due for a whole record: read through the reader's buffer, which keeps what
    // follows the body.
    small.clear();
    if (!from.readSome(small, want)) return 0;
    std::copy(small.begin(), small.end(), piece);
    return small.size();
}

// Copies exactly `count` bytes; with `keep` they are handed there instead of written. Reused
// buffers, never cleared, take each read. A large body written on is read on a thread of its
// own, so reading the next piece overlaps writing (sealing) this one.
bool copyExactly(BufferedReader& from, ByteStream* to, std::uint64_t count, const BodySink* keep) {
    if (count == 0) return true;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, relayPiece));
    Bytes small;
    if (to && !keep && count > relayPiece) {
        const bool ok = platform::RelayPipe::run(
            size,
            [&](std::uint8_t* buffer, std::size_t) -> std::size_t {
                if (count == 0) return 0;
                const std::size_t n = readPiece(from, count, buffer, size, small);
                count -= n;
                return n;
            },
            [&](const std::uint8_t* data, std::size_t n) { return to->write(data, n); },
            [&] { from.stopReading(); });
        return ok && count == 0;
    }
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    while (count > 0) {
        const std::size_t n = readPiece(from, count, piece.get(), size, small);
        if (n == 0) return false;
        count -= n;
        if (keep && !(*keep)(piece.get(), n)) return false;
        if (to && !to->write(piece.get(), n)) return false;
    }
    return true;
}

std::optional<std::uint64_t> chunkSize(const std::string& line) {
    std::string_view text = line;
    text = text.substr(0, text.find(';'));  // chunk extensions
    text = platform::trimmedSpacesAndTabs(text);
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return size;
}

// Walks a chunked body: writes it unchanged to `to` (when given) and hands the data to `keep`
// (when given).
bool walkChunked(BufferedReader& from, ByteStream* to, const BodySink* keep) {
    for (;;) {
        const auto line = from.readLine(chunkLineLimit);
        if (!line) return false;
        const auto size = chunkSize(*line);
        if (!size) return false;
        if (to && !to->write(*line + "\r\n")) return false;
        if (*size == 0) break;
        if (!copyExactly(from, to, *size, keep)) return false;
        const auto end = from.readLine(0);
        if (!end || !end->empty()) return false;
        if (to && !to->write(std::string("\r\n"))) return false;
    }
    // Trailer fields, then the blank line.
    for (std::size_t lines = 0; lines < 256; ++lines) {
        const auto line = from.readLine(chunkLineLimit);
        if (!line) return false;
        if (to && !to->write(*line + "\r\n")) return false;
        if (line->empty()) return true;
    }
    return false;
}

}  // namespace

bool relayBody(BufferedReader& from, ByteStream& to, const BodyFraming& framing) {
    switch (framing.kind) {
        case BodyFraming::Kind::none:
            return true;
        case BodyFraming::Kind::length:
            return copyExactly(from, &to, framing.length, nullptr);
        case BodyFraming::Kind::chunked:
            return walkChunked(from, &to, nullptr);
        case BodyFraming::Kind::invalid:
            return false;
    }
    return false;
}

bool forEachBodyPiece(BufferedReader& from, const BodyFraming& framing, const BodySink& sink) {
    switch (framing.kind) {
        case BodyFraming::Kind::none: {
            // Until the peer closes: one piece per read.
            const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(relayPiece);
            for (;;) {
                const std::size_t n = from.readInto(piece.get(), relayPiece);
                if (n == 0) return true;
                if (!sink(piece.get(), n)) return false;
            }
        }
        case BodyFraming::Kind::length:
            return copyExactly(from, nullptr, framing.length, &sink);
        case BodyFraming::Kind::chunked:
            return walkChunked(from, nullptr, &sink);
        case BodyFraming::Kind::invalid:
            return false;
    }
    return false;
}

}  // namespace daverost
