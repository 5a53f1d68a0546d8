// Listings rewritten as they flow: the rewriter on its own over every split of a text, and the
// bridge's chunked reply for each way a phone may frame (or cut short) a listing.
#include <gtest/gtest.h>

#include <string>

#include "CannedPhone.h"
#include "DavPhone.h"
#include "drive/LocalhostBridge.h"
#include "drive/PropfindRewriter.h"

namespace daverost {
namespace {

using testing::CannedPhone;
using testing::httpExchange;
using testing::statusOf;

// Only an href with a capital D prefix and a leading slash is expected to change. The lower-case
// tag and the relative path are there to stay as they are. Two 2-byte letters and one 4-byte
// character give the splits multi-byte text to cut through.
const std::string listing =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">"
    "<D:response><D:href>/DCIM/</D:href></D:response>"
    "<D:response><D:href>/DCIM/Zdj\xc4\x99\xc4\x87 \xf0\x9f\x93\xb7.jpg</D:href></D:response>"
    "<d:href>/lower/</d:href><D:href>relative</D:href><D:href>/x</D:href></D:multistatus>";
// Three hrefs gain the 10 characters of "/Pixel%207", so this text is 30 bytes longer than the
// listing. The space and the raw UTF-8 after the prefix are not percent-encoded on the way.
const std::string rewritten =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">"
    "<D:response><D:href>/Pixel%207/DCIM/</D:href></D:response>"
    "<D:response><D:href>/Pixel%207/DCIM/Zdj\xc4\x99\xc4\x87 \xf0\x9f\x93\xb7.jpg</D:href></D:response>"
    "<d:href>/lower/</d:href><D:href>relative</D:href><D:href>/Pixel%207/x</D:href></D:multistatus>";

// Feeds the text as three pieces through one rewriter, which has to carry a half-seen tag or
// character from one call to the next. Needs split1 <= split2 <= text.size(), or the unsigned
// piece lengths wrap. The && chain stops at the first refusal, so finish runs only after three
// accepted pieces, and out keeps whatever was written before that.
std::string feedInPieces(const std::string& text, std::size_t split1, std::size_t split2, bool* ok) {
    PropfindRewriter rewriter("/Pixel%207");
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    *ok = rewriter.feed(bytes, split1, out) && rewriter.feed(bytes + split1, split2 - split1, out) &&
          rewriter.feed(bytes + split2, text.size() - split2, out) && rewriter.finish(out);
    return out;
}

TEST(PropfindRewriter, EverySplitGivesTheWholeRewrite) {
    // Splits inside tags and inside multi-byte characters must not matter.
    for (std::size_t a = 0; a <= listing.size(); a += 3) {
        // Starting b at a makes the middle piece empty on the first pass. With a = 0 and b = 0 the
        // first two pieces are empty and the third is the whole text.
        for (std::size_t b = a; b <= listing.size(); b += 5) {
            bool ok = false;
            ASSERT_EQ(feedInPieces(listing, a, b, &ok), rewritten) << "split at " << a << " and " << b;
            ASSERT_TRUE(ok);
        }
    }
}

TEST(PropfindRewriter, TextThatIsNotUtf8IsRefusedWhereverItIsSplit) {
    // 0x80 has no lead byte before it, C0 AF is a two-byte spelling of "/" (0x2F), and ED A0 80
    // would be U+D800, which UTF-8 excludes. The last text lacks the fourth byte of its character,
    // which shows only when the input ends, so finish has to refuse it.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"stray continuation byte", "<D:href>/a\x80</D:href>"},
        {"overlong slash", "<D:href>/a\xc0\xaf</D:href>"},
        {"surrogate", "<D:href>/\xed\xa0\x80</D:href>"},
        {"ends inside a character", "<D:href>/a\xf0\x9f\x93"},
    };
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            // Starts as true so that the false expected below must come from the rewriter. Passing
            // the same split twice leaves the middle piece empty, so the text really arrives in
            // two parts.
            bool ok = true;
            feedInPieces(c.text, split, split, &ok);
            EXPECT_FALSE(ok) << c.name << ", split at " << split;
        }
    }
}

// The chunked body decoded, and whether its last chunk came.
std::pair<std::string, bool> dechunk(const std::string& reply) {
    std::size_t at = reply.find("\r\n\r\n");
    if (at == std::string::npos) return {"", false};
    at += 4;
    std::string body;
    for (;;) {
        const std::size_t lineEnd = reply.find("\r\n", at);
        // A reply that stops exactly after a chunk has no further size line: the body so far is
        // returned, marked incomplete.
        if (lineEnd == std::string::npos) return {body, false};
        // stoul stops at the first character that is not a hex digit, so "1f;ext=1" reads as 31
        // and the extension is ignored.
        const std::size_t size = std::stoul(reply.substr(at, lineEnd - at), nullptr, 16);
        // lineEnd is at the CRLF after the "0", so the four bytes from there must be that CRLF and
        // the empty line. A reply cut between the two still counts as incomplete.
        if (size == 0) return {body, reply.compare(lineEnd, 4, "\r\n\r\n") == 0};
        // The data and its own CRLF must both fit. For "5\r\nhello\r\n" at offset 0, lineEnd is 1
        // and 1 + 2 + 5 + 2 = 10, just the length; one byte less and the partial chunk is returned
        // as incomplete.
        if (lineEnd + 2 + size + 2 > reply.size()) return {body + reply.substr(lineEnd + 2), false};
        body += reply.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

// Frames the body as two chunks, the second with an extension on its size line, then the closing
// chunk. Five bytes become chunks of 2 and 3. The body needs at least two bytes, or the first size
// would be 0 and end it early.
std::string chunked(const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size() / 2);
    const std::string first = body.substr(0, body.size() / 2), second = body.substr(body.size() / 2);
    std::snprintf(size, sizeof size, "%zx", first.size());
    std::string out = std::string(size) + "\r\n" + first + "\r\n";
    std::snprintf(size, sizeof size, "%zx", second.size());
    return out + size + ";ext=1\r\n" + second + "\r\n0\r\n\r\n";
}

struct ListingCase {
    const char* name;
    std::string phoneReply;
    std::string body;  // what the client must get
    // Whether the client's reply must end with the last chunk; its absence is how the client
    // learns that the listing was cut.
    bool complete;
};

class ListingRelay : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingRelay, ReachesTheClientRewrittenAndChunked) {
    const ListingCase& c = GetParam();
    CannedPhone phone(c.phoneReply);
    LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
    bridge.start("127.0.0.1", phone.port(), "token", "/Pixel%207", "", "");
    const std::string reply =
        httpExchange(
            bridge.localPort(),
            "PROPFIND /Pixel%207/DCIM/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n")
            .value_or("");
    // 207 is expected for the cut listings too: the shortfall must show in the chunk framing, not
    // in the status.
    ASSERT_EQ(statusOf(reply), 207) << reply;
    const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 4);
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    // The phone's length would be wrong once prefixes are inserted, and HTTP does not allow it
    // beside chunked encoding.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
    const auto [body, complete] = dechunk(reply);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(complete, c.complete);
}

// Ends after a header line without the empty line, so each case can add its own framing header
// before closing the head.
const std::string status207 = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n";
// 0xff cannot occur anywhere in UTF-8.
const std::string notUtf8 = "<D:href>/a\xff</D:href>";

// CutShort announces 100 bytes more than it sends, and the case without a last chunk drops 5
// bytes, exactly "0\r\n\r\n". Both still deliver the full rewritten text and differ only in
// completeness. A listing that is not UTF-8 must arrive byte for byte and count as complete, so
// the rewriter's refusal must not break the reply.
INSTANTIATE_TEST_SUITE_P(
    BridgeListing, ListingRelay,
    ::testing::Values(
        ListingCase{"ByLength",
                    status207 + "Content-Length: " + std::to_string(listing.size()) + "\r\n\r\n" + listing,
                    rewritten, true},
        ListingCase{"Chunked", status207 + "Transfer-Encoding: chunked\r\n\r\n" + chunked(listing), rewritten,
                    true},
        ListingCase{"EndedByClosing", status207 + "\r\n" + listing, rewritten, true},
        ListingCase{
            "CutShort",
            status207 + "Content-Length: " + std::to_string(listing.size() + 100) + "\r\n\r\n" + listing,
            rewritten, false},
        ListingCase{"ChunkedWithoutItsLastChunk",
                    status207 + "Transfer-Encoding: chunked\r\n\r\n" +
                        chunked(listing).substr(0, chunked(listing).size() - 5),
                    rewritten, false},
        ListingCase{"NotUtf8PassesUnchanged",
                    status207 + "Content-Length: " + std::to_string(notUtf8.size()) + "\r\n\r\n" + notUtf8,
                    notUtf8, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace daverost
