// Heads whose body two readers could delimit differently, met on either side of the bridge: a
// client's request is refused before the phone is even contacted, a phone's reply is replaced by
// 502, so the bridge and the peer behind it never disagree on where a message ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CannedPhone.h"
#include "DavPhone.h"
#include "drive/LocalhostBridge.h"

namespace daverost {
namespace {

using testing::bodyOf;
using testing::CannedPhone;
using testing::httpExchange;
using testing::statusOf;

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

}  // namespace
}  // namespace daverost
