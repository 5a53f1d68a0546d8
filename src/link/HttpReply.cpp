/*
 * Picks an HTTP reply apart by plain text search. There are two ways in: readToEnd gathers a whole
 * stream that parse can split, while readStatusCode stops once the first line is complete. Both
 * parse and readStatusCode rely on statusFromLine, so a status follows the same rules either way.
 * The view headerValue returns points into the caller's text, which has to outlive it.
 */
#include "link/HttpReply.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>

#include "platform/AsciiText.h"

namespace daverost {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::size_t statusLineLimit = 4095;

std::string_view asText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

std::optional<std::size_t> HttpReply::findHeadEnd(std::span<const std::uint8_t> data) {
    const auto position = asText(data).find("\r\n\r\n");
    if (position == std::string_view::npos) return std::nullopt;
    return position;
}

std::optional<int> HttpReply::statusFromLine(std::string_view line) {
    // Words are separated by runs of spaces; only the second one matters.
    std::size_t word = 0;
    std::size_t at = 0;
    // In "HTTP/1.1 200 OK" the first word ends at offset 8; the second runs from 9 to 12 and
    // yields 200.
    while (at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (++word == 2) {
            std::string_view text = line.substr(at, end - at);
            const bool negative = text.front() == '-';
            if (text.front() == '+' || negative) text.remove_prefix(1);
            // from_chars takes no plus sign and would stop quietly at a trailing letter, so the
            // sign is stripped and the digits are checked first: "+200" gives 200, "20x" nothing.
            if (text.empty() ||
                !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            long long value = 0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
            if (parsed.ec != std::errc()) return std::nullopt;  // too large
            if (negative) value = -value;
            if (value < INT_MIN || value > INT_MAX) return std::nullopt;
            return static_cast<int>(value);
        }
        at = end;
    }
    return std::nullopt;
}

std::optional<std::string_view> HttpReply::headerValue(std::string_view head, std::string_view name) {
    std::size_t lineStart = head.find(crlf);  // skip the status line
    while (lineStart != std::string_view::npos) {
        lineStart += crlf.size();
        const std::size_t lineEnd = std::min(head.find(crlf, lineStart), head.size());
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            platform::equalsIgnoringAsciiCase(platform::trimmedSpacesAndTabs(line.substr(0, colon)), name))
            return platform::trimmedSpacesAndTabs(line.substr(colon + 1));
        // A head from findHeadEnd stops before the blank line, so its last header has no CR LF;
        // reaching the end of the text ends the loop.
        if (lineEnd == head.size()) break;
        lineStart = lineEnd;
    }
    return std::nullopt;
}

std::optional<HttpReply> HttpReply::parse(Bytes raw) {
    const auto headEnd = findHeadEnd(raw);
    if (!headEnd) return std::nullopt;
    const std::string_view head = asText(std::span(raw).first(*headEnd));
    HttpReply reply;
    reply.status = statusFromLine(head.substr(0, head.find(crlf))).value_or(0);
    if (const auto length = headerValue(head, "Content-Length")) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        // The number must fill the whole value: "12x" leaves contentLength empty, and truncated()
        // then reports false.
        if (error == std::errc() && end == length->data() + length->size()) reply.contentLength = value;
    }
    // `head` is a view into `raw`, so everything read from it must be done before this erase. The
    // 4 skips the CR LF CR LF itself.
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(*headEnd + 4));
    reply.body = std::move(raw);
    return reply;
}

std::optional<Bytes> HttpReply::readToEnd(const ChunkSource& next, std::size_t limit) {
    Bytes all;
    Bytes chunk;
    while (next(chunk)) {
        // `all` never grows past `limit`, so the subtraction can't wrap, whereas a sum of the two
        // sizes could. A source that fails midway looks like a normal end, and the bytes so far
        // are returned.
        if (chunk.size() > limit - all.size()) return std::nullopt;
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

std::optional<int> HttpReply::readStatusCode(const ChunkSource& next) {
    Bytes buffer;
    Bytes chunk;
    std::optional<std::size_t> lineEnd;
    // The size is tested before each read, so the piece that crosses the limit is still searched
    // and a line end in it accepted.
    while (buffer.size() <= statusLineLimit && next(chunk)) {
        // A line end may straddle two pieces: search from the last byte already held.
        const std::size_t from = buffer.empty() ? 0 : buffer.size() - 1;
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        const auto found = asText(buffer).find(crlf, from);
        if (found != std::string_view::npos) {
            lineEnd = found;
            break;
        }
    }
    if (!lineEnd) return std::nullopt;
    return statusFromLine(asText(std::span(buffer).first(*lineEnd)));
}

}  // namespace daverost
