/*
 * Runs ChunkedBodyReader over chunked HTTP bodies held in memory and checks both the outcome and
 * the bytes passed on. feed() cuts a stream into pieces, gives the reader one per read and gathers
 * its writes in a FedBody; when the pieces run out, an empty optional marks the end of the stream.
 * The table of bodies is run with several cuts, since the result must not depend on where a read
 * happens to end. Other tests cover a long size line, a large chunk, cancelling and a refused
 * write.
 */
#include <gtest/gtest.h>

#include <deque>

#include "sync/ChunkedBodyReader.h"

namespace daverost::sync {
namespace {

// largestWrite is the biggest single write, which tells a chunk passed on in parts from one
// collected first.
struct FedBody {
    ChunkedOutcome outcome;
    std::string written;
    std::size_t largestWrite = 0;
};

// Feeds `stream` in pieces of `pieceSize` bytes (0: one piece).
FedBody feed(const std::string& stream, std::size_t pieceSize = 0, std::function<bool()> cancelled = {}) {
    // Seven bytes in pieces of 3 become 3, 3 and 1. An empty stream gives one empty piece when
    // pieceSize is 0 and no piece otherwise, so both ways of ending are tried.
    std::deque<std::string> pieces;
    if (pieceSize == 0) {
        pieces.push_back(stream);
    } else {
        for (std::size_t i = 0; i < stream.size(); i += pieceSize)
            pieces.push_back(stream.substr(i, pieceSize));
    }
    FedBody run;
    // The callbacks hold references to pieces and run, so the reader must finish inside this
    // function.
    ChunkedBodyReader reader(
        {},
        [&]() -> std::optional<Bytes> {
            if (pieces.empty()) return std::nullopt;
            Bytes piece = toBytes(pieces.front());
            pieces.pop_front();
            return piece;
        },
        [&](const std::uint8_t* data, std::size_t size) {
            run.written.append(reinterpret_cast<const char*>(data), size);
            run.largestWrite = std::max(run.largestWrite, size);
            return true;
        },
        std::move(cancelled));
    run.outcome = reader.run();
    return run;
}

TEST(ChunkedBodyReaderTest, Bodies) {
    const struct {
        const char* name;
        std::string stream;
        ChunkedOutcome outcome;
        std::string written;
    } cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", ChunkedOutcome::completed, "hello"},
        {"extension", "5;ext=1\r\nhello\r\n0\r\n\r\n", ChunkedOutcome::completed, "hello"},
        {"upper hex", "A\r\n0123456789\r\n0\r\n", ChunkedOutcome::completed, "0123456789"},
        {"lower hex", "a\r\n0123456789\r\n0\r\n", ChunkedOutcome::completed, "0123456789"},
        {"spaces around size", " \t3 \r\nabc\r\n0\r\n", ChunkedOutcome::completed, "abc"},
        {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n", ChunkedOutcome::completed, "abcde"},
        {"trailers not read", "1\r\nx\r\n0\r\nTrailer: y\r\n", ChunkedOutcome::completed, "x"},
        {"no last chunk", "3\r\nabc\r\n", ChunkedOutcome::truncated, "abc"},
        {"ends inside a chunk", "3\r\nabc\r\n5\r\nhe", ChunkedOutcome::truncated, "abche"},
        {"ends inside size line", "3\r\nabc\r\n5", ChunkedOutcome::truncated, "abc"},
        {"empty stream", "", ChunkedOutcome::truncated, ""},
        {"not a number", "3\r\nabc\r\nzz\r\n", ChunkedOutcome::malformed, "abc"},
        {"negative", "-3\r\nabc\r\n", ChunkedOutcome::malformed, ""},
        {"empty size", "\r\nabc\r\n", ChunkedOutcome::malformed, ""},
        {"too large", "7FFFFFFFFFFFFFFF\r\n", ChunkedOutcome::malformed, ""},
        {"size line too long", std::string(5000, '0') + "1\r\nx\r\n0\r\n", ChunkedOutcome::malformed, ""},
    };
    for (const auto& c : cases) {
        // Pieces of one byte split every CR from its LF and every size from its data.
        for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const FedBody run = feed(c.stream, pieceSize);
            EXPECT_EQ(run.outcome, c.outcome) << c.name << " in pieces of " << pieceSize;
            EXPECT_EQ(run.written, c.written) << c.name << " in pieces of " << pieceSize;
        }
    }
}

// The size line is 4000 zeros and a 2, so its value is 2. It spans about 41 reads of 100 bytes and
// has to be put together across them; 5001 digits are refused in the table above.
TEST(ChunkedBodyReaderTest, LongSizeLineWithinLimitIsAccepted) {
    const FedBody run = feed(std::string(4000, '0') + "2\r\nok\r\n0\r\n", 100);
    EXPECT_EQ(run.outcome, ChunkedOutcome::completed);
    EXPECT_EQ(run.written, "ok");
}

TEST(ChunkedBodyReaderTest, ALargeChunkIsStreamedNotCollected) {
    const std::string data(1 << 20, 'q');
    char size[32];
    // A chunk's size is written in hex without a prefix: 1 << 20 is "100000".
    std::snprintf(size, sizeof size, "%zx", data.size());
    const FedBody run = feed(std::string(size) + "\r\n" + data + "\r\n0\r\n\r\n", 65536);
    EXPECT_EQ(run.outcome, ChunkedOutcome::completed);
    EXPECT_EQ(run.written.size(), data.size());
    EXPECT_LE(run.largestWrite, 65536u);
}

TEST(ChunkedBodyReaderTest, CancelStopsBetweenReads) {
    int checks = 0;
    // The check says no three times and yes from the fourth on. The stream is 19 bytes, five
    // pieces of at most 4, so the reader is stopped before it has written both chunks.
    const FedBody run = feed("3\r\nabc\r\n3\r\ndef\r\n0\r\n", 4, [&] { return ++checks > 3; });
    EXPECT_EQ(run.outcome, ChunkedOutcome::cancelled);
    EXPECT_LT(run.written.size(), 6u);
}

TEST(ChunkedBodyReaderTest, RefusedWriteStopsTheBody) {
    // The whole body is given as the bytes already at hand, and the read callback reports the end
    // at once. The refused write has to decide the outcome although the body is complete.
    ChunkedBodyReader reader(
        toBytes("3\r\nabc\r\n0\r\n"), [] { return std::optional<Bytes>(); },
        [](const std::uint8_t*, std::size_t) { return false; });
    EXPECT_EQ(reader.run(), ChunkedOutcome::writeFailed);
}

}  // namespace
}  // namespace daverost::sync
