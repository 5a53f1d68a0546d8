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

namespace {

struct HeadScan {
    std::size_t length = 0;  // up to the blank line's end, or to the bare line break
    bool complete = false;
    bool broken = false;
};

// Looks for the end of a head in `text`, or for a CR or LF that stands alone before it. A CR at
// the very end may still be followed by its LF.
HeadScan scanHead(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return {at + 1, false, true};
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] != '\n') return {at + 1, false, true};
        if (text[at] == '\n' && at >= 3 && text.substr(at - 3, 4) == "\r\n\r\n") return {at + 1, true, false};
    }
    return {};
}

}  // namespace

std::optional<BufferedReader::Head> BufferedReader::readHead(std::size_t limit) {
    for (std::size_t scanned = 0;;) {
        const std::string_view text(reinterpret_cast<const char*>(buffer_.data()) + start_,
                                    buffer_.size() - start_);
        const std::string_view within = text.substr(0, std::min(text.size(), limit));
        // What was looked at before is looked at again only where the new bytes may end a line.
        const HeadScan scan = scanHead(within, scanned > 3 ? scanned - 3 : 0);
        if (scan.complete || scan.broken) {
            Head head{std::string(text.substr(0, scan.length)), scan.complete};
            start_ += scan.length;
            return head;
        }
        scanned = within.size();
        if (text.size() < limit && fill()) continue;
        // Ended (or full) without a blank line: what came is the head. (A read moves the buffer.)
        const std::size_t take = std::min(buffer_.size() - start_, limit);
        if (take == 0) return std::nullopt;
        Head head{std::string(reinterpret_cast<const char*>(buffer_.data()) + start_, take), false};
        start_ += take;
        return head;
    }
}

BufferedReader::Line BufferedReader::findLine(std::size_t limit, std::size_t& length) {
    for (std::size_t scanned = 0;;) {
        const std::string_view text(reinterpret_cast<const char*>(buffer_.data()) + start_,
                                    buffer_.size() - start_);
        for (std::size_t at = scanned; at < text.size(); ++at, ++scanned) {
            if (text[at] == '\r' && at + 1 == text.size()) break;  // its LF may be on the way
            if (text[at] == '\r' && text[at + 1] == '\n') {
                length = at + 2;
                return {Line::Result::line, std::string(text.substr(0, at))};
            }
            if (text[at] == '\r' || text[at] == '\n' || at >= limit) return {Line::Result::malformed, {}};
        }
        if (!fill()) return {Line::Result::ended, {}};
    }
}

BufferedReader::Line BufferedReader::readLine(std::size_t limit) {
    std::size_t length = 0;
    Line line = findLine(limit, length);
    start_ += length;
    return line;
}

BufferedReader::Line BufferedReader::peekLine(std::size_t limit) {
    std::size_t length = 0;
    return findLine(limit, length);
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

BodyEnd lineFault(const BufferedReader::Line& line) {
    return line.result == BufferedReader::Line::Result::malformed ? BodyEnd::malformed : BodyEnd::cut;
}

// Walks a chunked body: writes it unchanged to `to` (when given) and hands the data to `keep`
// (when given). A line is passed on only once it has been read whole and found sound.
BodyEnd walkChunked(BufferedReader& from, ByteStream* to, const BodySink* keep) {
    for (;;) {
        const auto line = from.readLine(chunkLineLimit);
        if (line.result != BufferedReader::Line::Result::line) return lineFault(line);
        const auto size = chunkSize(line.text);
        if (!size) return BodyEnd::malformed;
        if (to && !to->write(line.text + "\r\n")) return BodyEnd::cut;
        if (*size == 0) break;
        if (!copyExactly(from, to, *size, keep)) return BodyEnd::cut;
        const auto end = from.readLine(0);
        if (end.result != BufferedReader::Line::Result::line) return lineFault(end);
        if (to && !to->write(std::string("\r\n"))) return BodyEnd::cut;
    }
    // Trailer fields, then the blank line.
    for (std::size_t lines = 0; lines < 256; ++lines) {
        const auto line = from.readLine(chunkLineLimit);
        if (line.result != BufferedReader::Line::Result::line) return lineFault(line);
        if (to && !to->write(line.text + "\r\n")) return BodyEnd::cut;
        if (line.text.empty()) return BodyEnd::complete;
    }
    return BodyEnd::malformed;
}

}  // namespace

BodyEnd relayBody(BufferedReader& from, ByteStream& to, const BodyFraming& framing) {
    switch (framing.kind) {
        case BodyFraming::Kind::none:
            return BodyEnd::complete;
        case BodyFraming::Kind::length:
            return copyExactly(from, &to, framing.length, nullptr) ? BodyEnd::complete : BodyEnd::cut;
        case BodyFraming::Kind::chunked:
            return walkChunked(from, &to, nullptr);
        case BodyFraming::Kind::invalid:
            return BodyEnd::malformed;
    }
    return BodyEnd::malformed;
}

bool startsWithChunkSize(BufferedReader& from) {
    const auto line = from.peekLine(chunkLineLimit);
    return line.result == BufferedReader::Line::Result::line && chunkSize(line.text).has_value();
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
            return walkChunked(from, nullptr, &sink) == BodyEnd::complete;
        case BodyFraming::Kind::invalid:
            return false;
    }
    return false;
}

}  // namespace daverost
