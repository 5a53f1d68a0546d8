#include <gtest/gtest.h>

#include <deque>

#include "sync/HttpRequestReader.h"

namespace daverost::sync {
namespace {

// Serves the given pieces one by one, then the end of the stream.
ReadPiece piecesOf(std::deque<std::string> pieces, int* reads = nullptr) {
    return [pieces = std::move(pieces), reads]() mutable -> std::optional<Bytes> {
        if (reads) ++*reads;
        if (pieces.empty()) return std::nullopt;
        Bytes piece = toBytes(pieces.front());
        pieces.pop_front();
        return piece;
    };
}

TEST(HttpRequestHeadTest, HeaderNamesAndValues) {
    const auto head = parseRequestHead(
        "GET   /mirel-api/clipboard?x=1   HTTP/1.1\r\n"
        "  AUTHORIZATION :  Bearer abc  \r\n"
        "no colon here\r\n"
        "X-Thing: a: b : c\r\n"
        "authorization: Bearer second\r\n"
        "Content-Length:\t+12\t\r\n"
        "Transfer-Encoding: gzip, CHUNKED");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->target, "/mirel-api/clipboard?x=1");
    EXPECT_EQ(head->path(), "/mirel-api/clipboard");
    EXPECT_EQ(head->header("authorization"), "Bearer second");  // the last line counts
    EXPECT_EQ(head->header("x-thing"), "a: b : c");
    EXPECT_EQ(head->contentLength(), 12);
    EXPECT_TRUE(head->isChunked());
    EXPECT_EQ(head->headers.size(), 4u);
}

TEST(HttpRequestHeadTest, RequestLineNeedsTwoParts) {
    EXPECT_FALSE(parseRequestHead("GET"));
    EXPECT_FALSE(parseRequestHead("   GET   "));
    EXPECT_FALSE(parseRequestHead(""));
    ASSERT_TRUE(parseRequestHead("ANY /x"));
    EXPECT_EQ(parseRequestHead("ANY /x")->path(), "/x");
}

TEST(HttpRequestHeadTest, BareLineFeedDoesNotEndALine) {
    const auto head = parseRequestHead("POST /a HTTP/1.1\nAuthorization: Bearer t\r\nHost: h");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("authorization"), "");
    EXPECT_EQ(head->header("host"), "h");
}

TEST(HttpRequestHeadTest, InvalidUtf8IsReplaced) {
    const auto head = parseRequestHead("POST /a HTTP/1.1\r\nX: \xff\xfe");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("x"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HttpRequestHeadTest, ContentLengthValues) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", 0},
        {"+10", 10},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"1 0", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDecimalInt64(c.text), c.value) << c.text;
}

TEST(HttpRequestHeadTest, ReadsAcrossPiecesAndKeepsBodyBytes) {
    Bytes buffer = toBytes("POST");
    const auto head =
        readRequestHead(piecesOf({" /x HTTP/1.1\r\nA: b\r", "\n\r", "\nbody", "unused"}), buffer);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("a"), "b");
    EXPECT_EQ(toString(buffer), "body");
}

TEST(HttpRequestHeadTest, StreamEndingBeforeTheHeadGivesNothing) {
    Bytes buffer;
    EXPECT_FALSE(readRequestHead(piecesOf({"POST /x HTTP/1.1\r\n"}), buffer));
}

TEST(HttpRequestHeadTest, HeadLimitIsTestedAfterEachRead) {
    const std::string filler = "POST /x HTTP/1.1\r\nX: ";
    const auto padTo = [&](std::size_t size) { return filler + std::string(size - filler.size(), 'a'); };
    {
        // Exactly 65,536 bytes without the end: read further, and the end then arrives.
        Bytes buffer;
        EXPECT_TRUE(readRequestHead(piecesOf({padTo(maxHeadBytes), "\r\n\r\n"}), buffer));
    }
    {
        // 65,537 bytes without the end: dropped without reading more.
        Bytes buffer;
        int reads = 0;
        EXPECT_FALSE(readRequestHead(piecesOf({padTo(maxHeadBytes + 1), "\r\n\r\n"}, &reads), buffer));
        EXPECT_EQ(reads, 1);
    }
    {
        // The end arriving in the read that crosses the limit is accepted.
        Bytes buffer;
        EXPECT_TRUE(readRequestHead(piecesOf({padTo(maxHeadBytes + 100) + "\r\n\r\n"}), buffer));
    }
}

TEST(HttpRequestHeadTest, QueryParameter) {
    const struct {
        const char* target;
        std::optional<std::string> name;
    } cases[] = {
        {"/mirel-api/upload?name=photo.jpg", "photo.jpg"},
        {"/mirel-api/upload?x=1&name=a%20b.txt&name=second", "a b.txt"},
        {"/mirel-api/upload?name=a+b", "a+b"},
        {"/mirel-api/upload?name=%2E%2E%2Fetc%2Fpasswd", "../etc/passwd"},
        {"/mirel-api/upload?name=zdj%C4%99cie.png", "zdjęcie.png"},
        {"/mirel-api/upload?name=a%00b", std::string("a\0b", 3)},
        {"/mirel-api/upload?name", std::nullopt},
        {"/mirel-api/upload?name=", ""},
        {"/mirel-api/upload?other=1", std::nullopt},
        {"/mirel-api/upload", std::nullopt},
        {"/mirel-api/upload?name=a b", std::nullopt},     // a raw space does not parse
        {"/mirel-api/upload?name=%zz", std::nullopt},     // a broken escape does not parse
        {"/mirel-api/upload?name=%ff%fe", std::nullopt},  // not UTF-8
        {"/mirel-api/upload?name=x#name=y", "x"},
        {"//evil/upload?name=x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extractQueryParam("name", c.target), c.name) << c.target;
}

TEST(HttpRequestHeadTest, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("Bearer a", "Bearer a"));
    EXPECT_FALSE(constantTimeEquals("Bearer a", "Bearer b"));
    EXPECT_FALSE(constantTimeEquals("Bearer a", "Bearer ab"));
    EXPECT_FALSE(constantTimeEquals("", "x"));
}

}  // namespace
}  // namespace daverost::sync
