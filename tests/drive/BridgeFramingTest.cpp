// Messages two readers could take apart differently (by their framing headers, a stray line
// break, a line without a name, a bad chunk line), met on either side of the bridge: a client's
// request is refused with 400 (a bad head before the phone is even contacted), a phone's reply is
// replaced by 502, at once, so the bridge and the peer behind it never disagree on where a message
// ends and neither waits for bytes that will never come.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CannedPhone.h"
#include "DavPhone.h"
#include "drive/ByteStream.h"
#include "drive/LocalhostBridge.h"

namespace daverost {
namespace {

using testing::bodyOf;
using testing::CannedPhone;
using testing::exchangeWithin;
using testing::httpExchange;
using testing::statusOf;

// Well below the phone's own time-out: an answer that comes only after the phone gave up is one
// that never came.
constexpr std::chrono::milliseconds clientPatience{5000};

struct FramingCase {
    const char* name;
    std::string headers;  // the framing header lines
    std::string body;     // as sent after the head
    bool sound;
};

const std::string chunkedHello = "5\r\nhello\r\n0\r\n\r\n";

const std::vector<FramingCase> framingCases{
    {"one length", "Content-Length: 5\r\n", "hello", true},
    {"chunked", "Transfer-Encoding: chunked\r\n", chunkedHello, true},
    {"chunked in capitals", "Transfer-Encoding: CHUNKED\r\n", chunkedHello, true},
    // Lines that repeat one value say one thing, and are passed on as one line.
    {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello", true},
    {"two lengths", "Content-Length: 5\r\nContent-Length: 7\r\n", "hello", false},
    {"two lengths, the longer first", "Content-Length: 7\r\nContent-Length: 5\r\n", "hello", false},
    {"two lengths in one line", "Content-Length: 5, 7\r\n", "hello", false},
    {"the same length listed in one line", "Content-Length: 5, 5\r\n", "hello", false},
    {"a signed length", "Content-Length: +5\r\n", "hello", false},
    {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", chunkedHello, false},
    {"a length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", chunkedHello, false},
    {"chunked and the same length twice",
     "Content-Length: 5\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n", chunkedHello, false},
    {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunkedHello, false},
    {"another coding", "Transfer-Encoding: gzip\r\n", "hello", false},
    {"another coding, then chunked", "Transfer-Encoding: gzip, chunked\r\n", chunkedHello, false},
    {"another coding with a length", "Transfer-Encoding: identity\r\nContent-Length: 5\r\n", "hello", false},
};

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(BridgeFraming, ARequestWhoseBodyCouldBeReadTwoWaysNeverReachesThePhone) {
    for (const auto& c : framingCases) {
        SCOPED_TRACE(c.name);
        CannedPhone phone("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", c.body.size());
        LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
        bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
        const std::string reply =
            httpExchange(bridge.localPort(),
                         "PUT /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n" + c.body, 10'000)
                .value_or("");
        const std::string received = phone.received();
        if (!c.sound) {
            EXPECT_EQ(statusOf(reply), 400) << reply;
            EXPECT_EQ(received, "");
            continue;
        }
        EXPECT_EQ(statusOf(reply), 201) << reply;
        EXPECT_TRUE(received.starts_with("PUT /f.txt HTTP/1.1\r\n")) << received;
        EXPECT_TRUE(received.ends_with("\r\n\r\n" + c.body)) << received;
        EXPECT_LE(countOf(received, "Content-Length:"), 1u) << received;
    }
}

// A phone's reply goes to the client as it came, a listing rewritten; one the bridge can't frame
// the same way as every client would goes nowhere.
TEST(BridgeFraming, AReplyWhoseBodyCouldBeReadTwoWaysBecomesBadGateway) {
    for (const std::string method : {"GET", "PROPFIND"}) {
        for (const auto& c : framingCases) {
            SCOPED_TRACE(method + ", " + c.name);
            CannedPhone phone("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n" + c.body);
            LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
            bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
            const std::string reply =
                httpExchange(bridge.localPort(), method + " /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                             10'000)
                    .value_or("");
            if (!c.sound) {
                EXPECT_EQ(statusOf(reply), 502) << reply;
                EXPECT_EQ(reply.find("hello"), std::string::npos) << reply;
                continue;
            }
            EXPECT_EQ(statusOf(reply), 200) << reply;
            EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
            EXPECT_LE(countOf(reply, "Content-Length:"), 1u) << reply;
            if (method == "GET") {
                EXPECT_EQ(bodyOf(reply), c.body);
            }
        }
    }
}

// Lines every reader can split differently: a line break or a NUL inside a line, a line folded
// onto the one before, a line without a proper name. Met in a head either way.
struct BadLine {
    std::string name;
    std::string line;
};

const std::vector<BadLine> badHeaderLines{
    {"a bare LF in a value", "X-Note: one\nContent-Length: 0"},
    {"a bare LF ending a value", "X-Note: one\n"},
    {"a bare CR in a value", "X-Note: one\rtwo"},
    {"a NUL in a value", std::string("X-Note: one\0two", 15)},
    {"a line folded with a space", "X-Note: one\r\n two"},
    {"a line folded with a tab", "X-Note: one\r\n\ttwo"},
    {"a line without a colon", "X-Note one"},
    {"a space before the colon", "X-Note : one"},
    {"an empty name", ": one"},
};

// `heads`, and a head that is sound but for each bad header line.
std::vector<BadLine> withBadHeaderLines(const std::string& soundLines, std::vector<BadLine> heads) {
    for (const auto& c : badHeaderLines) heads.push_back({c.name, soundLines + c.line + "\r\n\r\n"});
    return heads;
}

TEST(BridgeFraming, ARequestHeadTheBridgeCantReadIsRefusedAtOnceAndNeverReachesThePhone) {
    const auto heads = withBadHeaderLines(
        "GET /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n",
        {
            {"a bare CR in the request line",
             "GET /P/f.txt HTTP/1.1\rX-Note: one\r\nHost: 127.0.0.1\r\n\r\n"},
            {"a bare LF in the request line", "GET /P/f\n.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
            {"lines ended by LF alone", "GET /P/f.txt HTTP/1.1\nHost: 127.0.0.1\n\n"},
        });
    for (const auto& c : heads) {
        SCOPED_TRACE(c.name);
        CannedPhone phone("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
        bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
        const auto exchange = exchangeWithin(bridge.localPort(), c.line, clientPatience);
        EXPECT_TRUE(exchange.endedInTime);
        EXPECT_EQ(statusOf(exchange.reply), 400) << exchange.reply;
        EXPECT_EQ(phone.received(), "");
    }
}

// What stays sound: a tab inside a value, bytes past ASCII, a value after no space.
TEST(BridgeFraming, UnusualButSoundHeaderLinesPassBothWays) {
    const std::string lines = "X-Note: one\ttwo\r\nX-Latin: caf\xc3\xa9 \xe9\r\n";
    CannedPhone phone("HTTP/1.1 200 OK\r\n" + lines + "X-Tight:1\r\nContent-Length: 5\r\n\r\nhello");
    LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
    bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
    const auto exchange = exchangeWithin(
        bridge.localPort(), "GET /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lines + "X-Tight:1\r\n\r\n",
        clientPatience);
    EXPECT_TRUE(exchange.endedInTime);
    EXPECT_EQ(statusOf(exchange.reply), 200) << exchange.reply;
    EXPECT_EQ(bodyOf(exchange.reply), "hello");
    for (const std::string& seen : {exchange.reply, phone.received()}) {
        EXPECT_NE(seen.find("\r\n" + lines), std::string::npos) << seen;
        EXPECT_NE(seen.find("\r\nX-Tight: 1\r\n"), std::string::npos) << seen;
    }
}

// The bridge stands behind what it passes on: a reply it can't read is a bad gateway, given at
// once even while the phone keeps its connection open.
TEST(BridgeFraming, AReplyHeadTheBridgeCantReadBecomesBadGatewayAtOnce) {
    std::vector<BadLine> heads;
    for (const auto& [name, statusLine] : std::vector<BadLine>{
             {"a bare CR in the status line", "HTTP/1.1 200 OK\rX-Note: one"},
             {"a bare LF in the status line", "HTTP/1.1 200\nOK"},
             {"a four-digit status", "HTTP/1.1 2000 OK"},
             {"a two-digit status", "HTTP/1.1 20 OK"},
             {"a status that is not a number", "HTTP/1.1 2x0 OK"},
             {"another protocol", "ICY 200 OK"},
             {"no version", "200 OK"},
             {"a version without digits", "HTTP/x.y 200 OK"},
         })
        heads.push_back({name, statusLine + "\r\nContent-Length: 5\r\n\r\n"});
    heads.push_back({"lines ended by LF alone", "HTTP/1.1 200 OK\nContent-Length: 5\n\n"});
    heads = withBadHeaderLines("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", heads);
    for (const std::string method : {"GET", "PROPFIND"}) {
        for (const auto& c : heads) {
            SCOPED_TRACE(method + ", " + c.name);
            CannedPhone phone(c.line + "hello", 0, CannedPhone::AfterReply::holdOpen);
            LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
            bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
            const auto exchange = exchangeWithin(
                bridge.localPort(), method + " /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", clientPatience);
            EXPECT_TRUE(exchange.endedInTime);
            EXPECT_EQ(statusOf(exchange.reply), 502) << exchange.reply;
            EXPECT_EQ(exchange.reply.find("hello"), std::string::npos) << exchange.reply;
            EXPECT_FALSE(phone.leftWaiting());
        }
    }
}

// Chunked bodies, each way. A size line that can't be read ends the relay at once: what came
// before it has been passed on, it and what follows never are.
struct ChunkCase {
    const char* name;
    std::string body;
    enum Outcome {
        passes,
        refused,  // bad from its first line: nothing of it goes on
        cut,      // bad after a first chunk
    } outcome;
};

const std::vector<ChunkCase> chunkCases{
    {"an extension", "5;x=y\r\nhello\r\n0\r\n\r\n", ChunkCase::passes},
    {"upper-case hex with leading zeros", "00A\r\nhellohello\r\n0\r\n\r\n", ChunkCase::passes},
    {"a trailer", "5\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n", ChunkCase::passes},
    {"a size that is not hex", "zz\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"an empty size line", "\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"a negative size", "-5\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"a size with 0x", "0x5\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"lines ended by LF alone", "5\nhello\n0\n\n", ChunkCase::refused},
    {"a size line ended by CR alone", "5\rhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"a bare CR in an extension", "5;x=\ry\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"a size line past the limit", std::string(5000, '0') + "5\r\nhello\r\n0\r\n\r\n", ChunkCase::refused},
    {"a second size line not hex", "5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n", ChunkCase::cut},
    {"a second size line ended by LF alone", "5\r\nhello\r\n5\nworld\n0\n\n", ChunkCase::cut},
    {"data longer than its size", "5\r\nhello\r\n3\r\nworld\r\n0\r\n\r\n", ChunkCase::cut},
    {"a trailer ended by LF alone", "5\r\nhello\r\n0\r\nX-Sum: 1\n\r\n", ChunkCase::cut},
};

// A client's bad body is refused with 400 as soon as it is seen, and the phone learns at once
// that the rest will never come; it never gets the bad line, nor a body that looks whole.
TEST(BridgeFraming, AChunkedRequestBodyTheBridgeCantReadIsRefusedAtOnce) {
    for (const std::string method : {"PUT", "PROPFIND"}) {
        for (const auto& c : chunkCases) {
            SCOPED_TRACE(method + ", " + c.name);
            CannedPhone phone("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", c.body.size());
            LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
            bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
            const auto exchange = exchangeWithin(
                bridge.localPort(),
                method + " /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                    c.body,
                clientPatience);
            EXPECT_TRUE(exchange.endedInTime);
            EXPECT_FALSE(phone.leftWaiting());
            const std::string received = phone.received();
            const std::size_t headEnd = received.find("\r\n\r\n");
            ASSERT_NE(headEnd, std::string::npos) << received;
            const std::string body = received.substr(headEnd + 4);
            if (c.outcome == ChunkCase::passes) {
                EXPECT_EQ(statusOf(exchange.reply), 201) << exchange.reply;
                EXPECT_EQ(body, c.body);
                continue;
            }
            EXPECT_EQ(statusOf(exchange.reply), 400) << exchange.reply;
            EXPECT_TRUE(c.body.starts_with(body) && body.size() < c.body.size()) << body;
            if (c.outcome == ChunkCase::cut) {
                EXPECT_TRUE(body.starts_with("5\r\nhello\r\n")) << body;
            }
        }
    }
}

// A phone's bad body is a bad gateway when none of it has gone on yet; after that, the client
// gets the reply cut short, without the last chunk, which every client takes as a failure.
TEST(BridgeFraming, AChunkedReplyBodyTheBridgeCantReadEndsAtOnce) {
    for (const std::string method : {"GET", "PROPFIND"}) {
        for (const auto& c : chunkCases) {
            SCOPED_TRACE(method + ", " + c.name);
            CannedPhone phone("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body, 0,
                              CannedPhone::AfterReply::holdOpen);
            LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
            bridge.start("127.0.0.1", phone.port(), "token", "/P", "", "");
            const auto exchange = exchangeWithin(
                bridge.localPort(), method + " /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", clientPatience);
            EXPECT_TRUE(exchange.endedInTime);
            EXPECT_FALSE(phone.leftWaiting());
            const std::string& reply = exchange.reply;
            switch (c.outcome) {
                case ChunkCase::passes:
                    EXPECT_EQ(statusOf(reply), 200) << reply;
                    if (method == "GET") {
                        EXPECT_EQ(bodyOf(reply), c.body);
                    }
                    break;
                case ChunkCase::refused:
                    EXPECT_EQ(statusOf(reply), 502) << reply;
                    EXPECT_EQ(reply.find("hello"), std::string::npos) << reply;
                    break;
                case ChunkCase::cut:
                    EXPECT_EQ(statusOf(reply), 200) << reply;
                    EXPECT_NE(reply.find("hello"), std::string::npos) << reply;
                    EXPECT_EQ(reply.find("world"), std::string::npos) << reply;
                    EXPECT_FALSE(reply.ends_with("0\r\n\r\n")) << reply;
                    break;
            }
        }
    }
}

// A peer whose bytes come in pieces of one size, as a slow client or the tunnel's records may
// split them (a CR LF between two reads among them).
class PiecesStream : public ByteStream {
  public:
    PiecesStream(std::string input, std::size_t pieceSize)
        : input_(std::move(input)), pieceSize_(pieceSize) {}
    bool readSome(Bytes& out, std::size_t max) override {
        const std::size_t n = next(max);
        out.insert(out.end(), input_.begin() + static_cast<std::ptrdiff_t>(at_ - n),
                   input_.begin() + static_cast<std::ptrdiff_t>(at_));
        return n > 0;
    }
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override {
        const std::size_t n = next(capacity);
        std::memcpy(out, input_.data() + at_ - n, n);
        return n;
    }
    bool write(const std::uint8_t* data, std::size_t size) override {
        written.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    using ByteStream::write;
    void shutdownWrite() override {}
    std::string written;

  private:
    std::size_t next(std::size_t max) {
        const std::size_t n = std::min({max, pieceSize_, input_.size() - at_});
        at_ += n;
        return n;
    }
    std::string input_;
    std::size_t pieceSize_;
    std::size_t at_ = 0;
};

// However the bytes are split, a head and a chunked body are read as when they come whole.
TEST(BridgeFraming, HowTheBytesAreSplitChangesNothing) {
    for (const std::size_t pieceSize : {1, 2, 3, 5, 65'536}) {
        SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
        const std::string head = "PUT /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        {
            PiecesStream stream(head + "rest", pieceSize);
            BufferedReader reader(stream);
            const auto read = reader.readHead(65'536);
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->complete);
            EXPECT_EQ(read->text, head);
        }
        for (const std::string stray : {"\n", "\rX"}) {
            PiecesStream stream("PUT /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1" + stray + "\r\n\r\n", pieceSize);
            BufferedReader reader(stream);
            const auto read = reader.readHead(65'536);
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->complete) << read->text;
        }
        for (const auto& c : chunkCases) {
            SCOPED_TRACE(c.name);
            PiecesStream from(c.body, pieceSize);
            BufferedReader reader(from);
            PiecesStream to("", pieceSize);
            const BodyEnd end = relayBody(reader, to, {BodyFraming::Kind::chunked, 0});
            EXPECT_EQ(end, c.outcome == ChunkCase::passes ? BodyEnd::complete : BodyEnd::malformed);
            if (c.outcome == ChunkCase::passes) {
                EXPECT_EQ(to.written, c.body);
            } else {
                EXPECT_TRUE(c.body.starts_with(to.written) && to.written.size() < c.body.size())
                    << to.written;
            }
        }
    }
}

}  // namespace
}  // namespace daverost
