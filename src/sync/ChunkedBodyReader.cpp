/*
 * Decodes a chunked body by alternating between size lines and chunk data in one buffer. position_
 * marks the first unconsumed byte; fill drops what lies before it and appends the next piece. run
 * hands data to the sink straight from the buffer, so the pointer is good only during that call.
 * Bytes already handed over are not taken back when a later step fails.
 */
#include "sync/ChunkedBodyReader.h"

#include <algorithm>
#include <limits>

#include "platform/PercentEncoding.h"

namespace daverost::sync {

ChunkedBodyReader::ChunkedBodyReader(Bytes initial, ReadPiece readPiece, Sink sink, CancelCheck cancelled)
    : buffer_(std::move(initial)),
      readPiece_(std::move(readPiece)),
      sink_(std::move(sink)),
      cancelled_(std::move(cancelled)) {}

// For example, "1A;x=1" loses its extension and gives 1 * 16 + 10 = 26.
std::optional<std::uint64_t> ChunkedBodyReader::parseSizeLine(std::string_view line) {
    line = line.substr(0, line.find(';'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool negative = false;
    if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    if (line.empty()) return std::nullopt;
    // The size plus the CR LF after the data must fit a signed 64-bit count.
    constexpr std::uint64_t largest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 2;
    std::uint64_t value = 0;
    for (const char c : line) {
        const int digit = platform::hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, so the value can neither wrap around nor pass the limit.
        if (value > (largest - static_cast<std::uint64_t>(digit)) / 16) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    // "-0" is accepted and counts as the last chunk.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// Moves the buffer's contents, so pointers, iterators and views into it must be taken again
// afterwards. An empty piece still returns true, and the caller's loop simply reads again.
bool ChunkedBodyReader::fill() {
    auto piece = readPiece_();
    if (!piece) return false;
    compact();
    buffer_.insert(buffer_.end(), piece->begin(), piece->end());
    return true;
}

void ChunkedBodyReader::compact() {
    if (position_ == 0) return;
    if (position_ >= buffer_.size()) {
        buffer_.clear();
    } else {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
    }
    position_ = 0;
}

ChunkedOutcome ChunkedBodyReader::run() {
    // An empty check means the run can't be cancelled. It is asked before each chunk and each
    // read, so it doesn't interrupt a read in progress.
    const auto isCancelled = [&] { return cancelled_ && cancelled_(); };
    for (;;) {
        if (isCancelled()) return ChunkedOutcome::cancelled;

        // Size line.
        std::size_t lineEnd;
        for (;;) {
            const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
            // The two extra bytes let a line of exactly 4096 bytes be found together with its CR
            // LF.
            const std::size_t window = std::min(available(), maxSizeLine + 2);
            static constexpr std::uint8_t crlf[] = {'\r', '\n'};
            const auto found =
                std::search(begin, begin + static_cast<std::ptrdiff_t>(window), crlf, crlf + 2);
            if (found != begin + static_cast<std::ptrdiff_t>(window)) {
                lineEnd = static_cast<std::size_t>(found - buffer_.begin());
                break;
            }
            // With 4097 bytes the last one may be a CR whose LF is still to come; from 4098 on,
            // the line is too long.
            if (available() > maxSizeLine + 1) return ChunkedOutcome::malformed;
            if (isCancelled()) return ChunkedOutcome::cancelled;
            if (!fill()) return ChunkedOutcome::truncated;
        }
        const std::string_view line(reinterpret_cast<const char*>(buffer_.data()) + position_,
                                    lineEnd - position_);
        const auto size = parseSizeLine(line);
        position_ = lineEnd + 2;
        if (!size) return ChunkedOutcome::malformed;
        // Returns right after the zero size line, leaving whatever follows it unread.
        if (*size == 0) return ChunkedOutcome::completed;

        // Chunk data, handed on as it arrives.
        std::uint64_t remaining = *size;
        for (;;) {
            // The minimum is taken in 64 bits, so a huge chunk size isn't truncated where size_t
            // is narrower.
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, available()));
            if (take > 0) {
                if (!sink_(buffer_.data() + position_, take)) return ChunkedOutcome::writeFailed;
                position_ += take;
                remaining -= take;
            }
            // Checked before filling, so a finished chunk doesn't wait for another read here.
            if (remaining == 0) break;
            if (isCancelled()) return ChunkedOutcome::cancelled;
            if (!fill()) return ChunkedOutcome::truncated;
        }

        // The CR LF after the data.
        while (available() < 2) {
            if (isCancelled()) return ChunkedOutcome::cancelled;
            if (!fill()) return ChunkedOutcome::truncated;
        }
        position_ += 2;
    }
}

}  // namespace daverost::sync
