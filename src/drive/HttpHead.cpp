/*
 * Turns the head of an HTTP message into a start line and an ordered header list, lets it be
 * edited and written back, and works out from the headers how the body is delimited. Input that
 * two readers could understand differently is refused rather than repaired. The framing is taken
 * from a parsed head and then handed to keepOneContentLength with that same head, before it is
 * serialized.
 */
#include "drive/HttpHead.h"

#include <algorithm>
#include <charconv>

#include "platform/AsciiText.h"

namespace daverost {

namespace {

bool isTokenChar(char c) {
    return c > 32 && c < 127 && c != ':' && c != '(' && c != ')' && c != '<' && c != '>' && c != '@' &&
           c != ',' && c != ';' && c != '\\' && c != '"' && c != '/' && c != '[' && c != ']' && c != '?' &&
           c != '=' && c != '{' && c != '}';
}

// Digits only: from_chars takes no sign for an unsigned type, and "12a" fails because the parse
// stops before the end. Nineteen digits always fit in 64 bits, so the length check rules out
// overflow.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<HttpHead> HttpHead::parse(std::string_view text) {
    HttpHead head;
    bool first = true;
    while (!text.empty()) {
        // Without a further CRLF the rest of the text is the last line, so a head cut off before
        // its blank line still parses.
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        // A CR or LF of its own ends a line for some readers and not for others; a NUL ends a
        // value for some.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
        if (first) {
            head.startLine = std::string(line);
            first = false;
            continue;
        }
        if (line.empty()) break;  // the blank line
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        // Refuses "Host : x", whose name would end in a space, and a folded line that starts with
        // a space; a folded line without a colon has already failed above.
        if (!std::all_of(name.begin(), name.end(), isTokenChar)) return std::nullopt;
        head.headers.emplace_back(std::string(name),
                                  std::string(platform::trimmedSpacesAndTabs(line.substr(colon + 1))));
    }
    if (first) return std::nullopt;
    return head;
}

std::string HttpHead::serialize() const {
    std::string out = startLine + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

std::optional<std::string> HttpHead::value(std::string_view name) const {
    for (const auto& header : headers)
        if (platform::equalsIgnoringAsciiCase(header.first, name)) return header.second;
    return std::nullopt;
}

std::size_t HttpHead::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
        return platform::equalsIgnoringAsciiCase(h.first, name);
    }));
}

// Replaces the first match in its place and leaves later duplicates alone; a header not yet there
// goes to the end.
void HttpHead::set(std::string_view name, std::string newValue) {
    for (auto& header : headers) {
        if (platform::equalsIgnoringAsciiCase(header.first, name)) {
            header.second = std::move(newValue);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(newValue));
}

void HttpHead::remove(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return platform::equalsIgnoringAsciiCase(h.first, name); });
}

namespace {

BodyFraming framing(const HttpHead& head) {
    BodyFraming result;
    const std::size_t codings = head.count("Transfer-Encoding");
    if (codings > 0) {
        // Chunked must be the sole coding and stand without a Content-Length: "gzip, chunked", a
        // repeated header or both kinds of framing make the message invalid, since its end could
        // be read in two ways.
        if (codings > 1 || !platform::equalsIgnoringAsciiCase(*head.value("Transfer-Encoding"), "chunked") ||
            head.count("Content-Length") > 0) {
            result.kind = BodyFraming::Kind::invalid;
        } else {
            result.kind = BodyFraming::Kind::chunked;
        }
        return result;
    }
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : head.headers) {
        if (!platform::equalsIgnoringAsciiCase(name, "Content-Length")) continue;
        const auto parsed = parseDecimal(value);
        // Repeats must agree as numbers: "5" and "05" give 5, "5" and "6" are invalid, and so is a
        // single "5, 5", which is not a plain number.
        if (!parsed || (length && *length != *parsed)) return {BodyFraming::Kind::invalid, 0};
        length = parsed;
    }
    if (length) return {BodyFraming::Kind::length, *length};
    return result;
}

}  // namespace

BodyFraming requestFraming(const HttpHead& head) {
    return framing(head);
}

// Judges by the headers alone; that a 204 or the answer to a HEAD carries no body is for the
// caller to know.
BodyFraming responseFraming(const HttpHead& head) {
    return framing(head);
}

// Equal repeats become one header at the end, written from the parsed number, so the next reader
// has nothing to choose between. The framing must come from this same head.
void keepOneContentLength(HttpHead& head, const BodyFraming& framing) {
    if (framing.kind != BodyFraming::Kind::length || head.count("Content-Length") < 2) return;
    head.remove("Content-Length");
    head.headers.emplace_back("Content-Length", std::to_string(framing.length));
}

std::optional<RequestLine> parseRequestLine(std::string_view line) {
    // At most two splits at single spaces, empty parts dropped.
    std::vector<std::string> parts;
    std::size_t position = 0;
    while (position < line.size() && parts.size() < 2) {
        const std::size_t space = line.find(' ', position);
        if (space == std::string_view::npos) break;
        // A run of spaces yields empty parts, which are skipped: "GET  /a HTTP/1.1" still gives
        // three parts. Whatever follows the second part is kept whole, spaces included.
        if (space > position) parts.emplace_back(line.substr(position, space - position));
        position = space + 1;
    }
    if (position < line.size()) parts.emplace_back(line.substr(position));
    if (parts.size() < 3) return std::nullopt;
    return RequestLine{parts[0], parts[1], parts[2]};
}

std::optional<int> parseStatusCode(std::string_view line) {
    // "HTTP/" digit "." digit, a space, three digits, then the end or a space and the reason.
    static constexpr std::string_view shape = "HTTP/0.0 000";
    // "HTTP/1.1 200" passes without a reason, while "HTTP/1.1 2000" fails because its thirteenth
    // character is not a space.
    if (line.size() < shape.size() || (line.size() > shape.size() && line[shape.size()] != ' '))
        return std::nullopt;
    for (std::size_t at = 0; at < shape.size(); ++at) {
        // A '0' in the shape stands for any digit; other characters must match exactly.
        const bool fits = shape[at] == '0' ? line[at] >= '0' && line[at] <= '9' : line[at] == shape[at];
        if (!fits) return std::nullopt;
    }
    // The code sits at offset 9: "HTTP/1.1 204 No Content" gives 204. The shape lets "099"
    // through, so the lower bound is checked here.
    const auto value = parseDecimal(line.substr(9, 3));
    if (!value || *value < 100) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace daverost
