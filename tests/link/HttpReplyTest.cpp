/*
 * Drives HttpReply over bytes held in memory, with no socket involved. Whole replies go to parse
 * as one byte string, while the status and read-to-end tests pull pieces through a callback, which
 * lets them check where reading stops as well as what it yields. The rows of the two tables run as
 * separate tests, named by their first field.
 */
#include "link/HttpReply.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace daverost {
namespace {

// With parses false, the fields after it are fillers: the test returns before it compares them.
struct ParseCase {
    const char* name;
    std::string raw;
    bool parses;
    int status;
    std::string body;
    bool truncated;
};
// GoogleTest finds this overload through the argument's namespace and prints the short name when a
// case fails.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// The head ends at the first blank line, so a second one stays in the body. A status that isn't a
// number, such as 2OO with two letters O, gives 0 and the reply still parses. Truncated means
// fewer bytes than declared: 5 against 10 is, 5 against 2 is not, and a length of -1 is ignored.
const ParseCase parseCases[] = {
    {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", true, 204, "", false},
    {"BodyKeptAsReceived", "HTTP/1.1 200 OK\r\nX: y\r\n\r\nab\r\n\r\ncd", true, 200, "ab\r\n\r\ncd", false},
    {"StatusNotANumberGivesZero", "HTTP/1.1 OK 200\r\n\r\nxyz", true, 0, "xyz", false},
    {"StatusWithTrailingLetters", "HTTP/1.1 2OO OK\r\n\r\n", true, 0, "", false},
    {"NoSecondWord", "HTTP/1.1\r\n\r\n", true, 0, "", false},
    {"RunsOfSpaces", "HTTP/1.1    201   Created\r\n\r\n", true, 201, "", false},
    {"SignedStatus", "HTTP/1.1 +200 OK\r\n\r\n", true, 200, "", false},
    {"NoBlankLine", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", false, 0, "", false},
    {"ShorterThanDeclared", "HTTP/1.1 200 OK\r\ncontent-length:  10 \r\n\r\n12345", true, 200, "12345", true},
    {"AsLongAsDeclared", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345", true, 200, "12345", false},
    {"LongerThanDeclared", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n12345", true, 200, "12345", false},
    {"UnreadableLengthIsNotChecked", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n1", true, 200, "1", false},
};

class HttpReplyParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HttpReplyParse, SplitsHeadAndBody) {
    const auto& c = GetParam();
    const auto reply = HttpReply::parse(toBytes(c.raw));
    ASSERT_EQ(reply.has_value(), c.parses);
    if (!reply) return;
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(toString(reply->body), c.body);
    EXPECT_EQ(reply->truncated(), c.truncated);
}

// The generated names become part of the test names, so they must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(HttpReply, HttpReplyParse, ::testing::ValuesIn(parseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply source that hands out the given pieces and counts how many were taken.
struct Pieces {
    std::vector<std::string> pieces;
    std::size_t taken = 0;
    // The returned callback keeps a pointer to this object, so the Pieces must outlive it. An
    // empty piece still returns true; only running out of pieces returns false.
    HttpReply::ChunkSource source() {
        return [this](Bytes& chunk) {
            if (taken == pieces.size()) return false;
            chunk = toBytes(pieces[taken++]);
            return true;
        };
    }
};

std::string padded(const std::string& start, std::size_t length) {
    // The length must not be below the size of start, or the unsigned subtraction wraps. "HTTP/1.1
    // 200 " has 13 characters, so a length of 4095 adds 4082 of them.
    return start + std::string(length - start.size(), 'x');
}

struct StatusCase {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<int> status;
    std::size_t taken;
};
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

// The last number is how many pieces may be taken. In LineEndAcrossPieces the CR closes the second
// piece and the LF opens the third, so three are needed. With 4095 bytes and no line end another
// piece is still asked for; with 4096 reading ends after the first.
const StatusCase statusCases[] = {
    {"FirstPiece", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "never read"}, 200, 1},
    {"LineEndAcrossPieces", {"HTTP/1.1 20", "1 Created\r", "\nrest", "never read"}, 201, 3},
    {"NotANumber", {"HTTP/1.1 abc\r\n"}, std::nullopt, 1},
    {"EndBeforeLineEnd", {"HTTP/1.1 200 OK"}, std::nullopt, 1},
    {"NothingAtAll", {}, std::nullopt, 0},
    {"LineEndJustWithinLimit", {padded("HTTP/1.1 200 ", 4095), "\r\n"}, 200, 2},
    {"GivesUpBeyond4095Bytes", {padded("HTTP/1.1 200 ", 4096), "\r\n"}, std::nullopt, 1},
};

class HttpReplyStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HttpReplyStatus, ReadsOnlyAsFarAsTheStatusLine) {
    const auto& c = GetParam();
    Pieces pieces{c.pieces};
    EXPECT_EQ(HttpReply::readStatusCode(pieces.source()), c.status);
    EXPECT_EQ(pieces.taken, c.taken);
}

INSTANTIATE_TEST_SUITE_P(HttpReply, HttpReplyStatus, ::testing::ValuesIn(statusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpReplyReadToEnd, CollectsEveryPieceUpToTheLimit) {
    // The empty piece in the middle must not be taken for the end. Exactly 4 bytes still fit a
    // limit of 4, while 2 + 3 = 5 gives no value at all rather than the first 4.
    Pieces within{{"ab", "", "cd"}};
    EXPECT_EQ(HttpReply::readToEnd(within.source(), 4), toBytes("abcd"));
    Pieces beyond{{"ab", "cde"}};
    EXPECT_EQ(HttpReply::readToEnd(beyond.source(), 4), std::nullopt);
}

TEST(HttpReplyHeaderValue, FindsTheFirstHeaderOfAnyCase) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nX-Other: 1\r\ncontent-TYPE :  text/plain \r\nContent-Type: b";
    EXPECT_EQ(HttpReply::headerValue(head, "Content-Type"), "text/plain");
    EXPECT_EQ(HttpReply::headerValue(head, "Missing"), std::nullopt);
    // The first line of the head is skipped as the status line, even when it looks like a header.
    EXPECT_EQ(HttpReply::headerValue("Content-Type: only a status line", "Content-Type"), std::nullopt);
}

}  // namespace
}  // namespace daverost
