#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daverost {

// One HTTP/1.1 message head (request or status line plus header lines), parsed loosely enough
// to carry what a WebDAV client sends and strictly enough to frame the body the way the peer will.
struct HttpHead {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;  // values trimmed of spaces and tabs

    // Parses the bytes before the blank line (the blank line itself may be included). Nothing when
    // a line holds a CR or LF of its own or a NUL, or a header line has no colon or a name is
    // empty or holds white space (a folded line among them).
    static std::optional<HttpHead> parse(std::string_view text);
    // The head as sent: start line, header lines, blank line.
    std::string serialize() const;

    // The first value of a header (name compared ignoring case).
    std::optional<std::string> value(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void set(std::string_view name, std::string value);  // replaces the first, appends when absent
    void remove(std::string_view name);                  // every occurrence
};

// How a message's body is delimited.
struct BodyFraming {
    enum class Kind { none, length, chunked, invalid };
    Kind kind = Kind::none;
    std::uint64_t length = 0;
};

// The framing of a request body: chunked, Content-Length or none. Conflicting or malformed
// Content-Length values, and transfer codings other than chunked, are invalid.
BodyFraming requestFraming(const HttpHead& head);
// The framing of a response body, which may also end only with the connection ("none" here means
// "until close" unless the status or the method rules out a body).
BodyFraming responseFraming(const HttpHead& head);

// Content-Length lines that repeat the one length of `framing` become a single line: a head
// passed on must not carry the list they make.
void keepOneContentLength(HttpHead& head, const BodyFraming& framing);

// A request line split into method, target and version.
struct RequestLine {
    std::string method;
    std::string target;
    std::string version;
};
std::optional<RequestLine> parseRequestLine(std::string_view line);
// The status code of a status line ("HTTP/1.1 207 Multi-Status"), nothing when it is not
// "HTTP/", a digit, ".", a digit, a space and three digits, then its end or a space.
std::optional<int> parseStatusCode(std::string_view line);

}  // namespace daverost
