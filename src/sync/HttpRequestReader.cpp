/*
 * Cuts one HTTP request head off a byte stream and picks single values out of it. readRequestHead
 * collects pieces until the blank line, gives the bytes before it to parseRequestHead and leaves
 * what follows in the caller's buffer. The target is stored undecoded, so extractQueryParam can
 * split it first and decode afterwards. Nothing is remembered between calls except through that
 * buffer.
 */
#include "sync/HttpRequestReader.h"

#include <algorithm>
#include <limits>

#include "platform/AsciiText.h"
#include "platform/PercentEncoding.h"
#include "platform/Utf8.h"
#include "sync/TextRules.h"

namespace daverost::sync {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

// Runs of separators count as one, so "GET  /a HTTP/1.1" with maxParts 3 gives "GET", "/a" and
// "HTTP/1.1". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator, std::size_t maxParts) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size() && parts.size() < maxParts) {
        while (i < text.size() && text[i] == separator) ++i;
        if (i >= text.size()) break;
        if (parts.size() + 1 == maxParts) {
            // The last part keeps the rest, inner separators included, without trailing ones.
            std::size_t end = text.size();
            while (end > i && text[end - 1] == separator) --end;
            parts.push_back(text.substr(i, end - i));
            break;
        }
        const std::size_t next = text.find(separator, i);
        const std::size_t end = next == std::string_view::npos ? text.size() : next;
        parts.push_back(text.substr(i, end - i));
        i = end;
    }
    return parts;
}

// Characters RFC 3986 allows in a path, query or fragment besides letters and digits.
constexpr std::string_view targetMarks = "-._~!$&'()*+,;=:@/?";

// A request target as the path-absolute (or empty) part of http://localhost<target>.
bool isValidTarget(std::string_view target) {
    // The target is read directly after the host, so its first character has to end the host:
    // "x/y" would turn it into "localhostx". An empty target passes.
    if (!target.empty() && target[0] != '/' && target[0] != '?' && target[0] != '#') return false;
    if (target.size() >= 2 && target[0] == '/' && target[1] == '/') {
        // "//x" would be read as an authority; only a path may follow the fixed host.
        return false;
    }
    // At most one "#", which starts the fragment; no escape can span it as "#" is no hex digit.
    const auto hash = target.find('#');
    if (hash == std::string_view::npos) return platform::isPercentEncodedText(target, targetMarks);
    return platform::isPercentEncodedText(target.substr(0, hash), targetMarks) &&
           platform::isPercentEncodedText(target.substr(hash + 1), targetMarks);
}

std::optional<std::string> percentDecode(std::string_view text) {
    auto out = platform::percentDecoded(text);
    // Valid escapes are not enough: "%FF" stands for a byte that is not UTF-8, so it gives
    // nothing.
    if (!out || !platform::isValidUtf8(*out)) return std::nullopt;
    return out;
}

}  // namespace

std::string RequestHead::path() const {
    const auto question = target.find('?');
    return question == std::string::npos ? target : target.substr(0, question);
}

std::int64_t RequestHead::contentLength() const {
    const auto it = headers.find("content-length");
    if (it == headers.end()) return -1;
    return parseDecimalInt64(it->second).value_or(-1);
}

bool RequestHead::isChunked() const {
    const auto it = headers.find("transfer-encoding");
    // A substring test, so a list such as "gzip, chunked" counts as well.
    return it != headers.end() && unicodeLower(it->second).find("chunked") != std::string::npos;
}

std::string RequestHead::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Empty text and a lone sign end here; without this test they would pass the loop and come out
    // as 0.
    if (text.empty()) return std::nullopt;
    // Accumulate negatively so that the minimum value fits.
    std::int64_t value = 0;
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, as signed overflow is undefined. With -922337203685477580 so
        // far, digit 8 gives the same bound and passes, reaching the minimum exactly; digit 9
        // gives the bound -922337203685477579, so the number is refused.
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "-9223372036854775808" is accepted, the same
        // digits without the minus are refused.
        if (value == minimum) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<RequestHead> parseRequestHead(std::string_view headBlock) {
    const std::string text = platform::decodeUtf8Lossy(headBlock);
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    for (;;) {
        const auto end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            // What remains after the last CR LF is a line too. `lines` therefore holds at least
            // one entry, and lines.front() below is valid even for empty input.
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    const auto requestLine = splitNonEmpty(lines.front(), ' ', 3);
    if (requestLine.size() < 2) return std::nullopt;
    RequestHead head;
    head.target = std::string(requestLine[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = platform::asciiLowercased(trimHorizontalSpace(lines[i].substr(0, colon)));
        head.headers[std::move(name)] = trimHorizontalSpace(lines[i].substr(colon + 1));
    }
    return head;
}

std::optional<RequestHead> readRequestHead(const ReadPiece& readPiece, Bytes& buffer) {
    std::size_t searchFrom = 0;
    for (;;) {
        const auto found = std::search(buffer.begin() + static_cast<std::ptrdiff_t>(searchFrom), buffer.end(),
                                       headEnd.begin(), headEnd.end());
        if (found != buffer.end()) {
            const std::size_t headSize = static_cast<std::size_t>(found - buffer.begin());
            auto head =
                parseRequestHead(std::string_view(reinterpret_cast<const char*>(buffer.data()), headSize));
            // Parsing has to come first: it reads the buffer's bytes, which erase() moves, and
            // `found` is no longer valid afterwards.
            buffer.erase(buffer.begin(), found + static_cast<std::ptrdiff_t>(headEnd.size()));
            return head;
        }
        // Checked after a failed search, so a head that ends inside the last piece is accepted
        // even if that piece took the buffer past the limit.
        if (buffer.size() > maxHeadBytes) return std::nullopt;
        // The terminator may straddle the old end: search again from three bytes before it.
        searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        auto piece = readPiece();
        if (!piece) return std::nullopt;
        buffer.insert(buffer.end(), piece->begin(), piece->end());
    }
}

std::optional<std::string> extractQueryParam(const std::string& name, const std::string& target) {
    if (!isValidTarget(target)) return std::nullopt;
    const auto question = target.find('?');
    if (question == std::string::npos) return std::nullopt;
    const auto hash = target.find('#', question);
    std::string_view query(target);
    // For "/a?x=1#f" the "?" is at 2 and the "#" at 6, so 3 characters, "x=1", remain.
    query = query.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        // Items are cut apart before decoding, so an escaped "&" or "=" stays part of its name or
        // value.
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto equals = item.find('=');
        const auto itemName = percentDecode(item.substr(0, equals));
        if (!itemName || *itemName != name) continue;
        // The first item with the name decides: "a&a=1" gives nothing for "a", while "a=" gives an
        // empty string.
        if (equals == std::string_view::npos) return std::nullopt;
        return percentDecode(item.substr(equals + 1));
    }
    return std::nullopt;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // OR-ing keeps each differing bit: 'a' ^ 'b' sets 3, and later equal bytes cannot clear
        // it. A length mismatch returns before this loop.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace daverost::sync
