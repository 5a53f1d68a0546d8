// The HTTP reply reader: a reply from the phone arriving in pieces of any size (as the tunnel's
// records deliver it), read for its status line alone and read whole and split into head and
// body.
//
// Input: the first byte picks the piece size (1 to 256 bytes, 0 for a single piece); the rest
// is the reply.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/HttpReply.h"

using namespace daverost;

namespace {

HttpReply::ChunkSource piecesOf(const Bytes& reply, std::size_t pieceSize, std::size_t& at) {
    return [&reply, pieceSize, &at](Bytes& chunk) {
        if (at >= reply.size()) return false;
        const std::size_t n = std::min(pieceSize, reply.size() - at);
        chunk.assign(reply.begin() + static_cast<std::ptrdiff_t>(at),
                     reply.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = data[0] == 0 ? size : data[0];
    const Bytes reply(data + 1, data + size);
    const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());

    std::size_t at = 0;
    const auto status = HttpReply::readStatusCode(piecesOf(reply, pieceSize, at));
    const auto lineEnd = text.find("\r\n");
    if (status) {
        // A status only from a complete first line, read no further than the piece holding its end.
        if (lineEnd == std::string_view::npos || at < lineEnd + 2) abort();
        if (HttpReply::statusFromLine(text.substr(0, lineEnd)) != status) abort();
    } else if (lineEnd != std::string_view::npos && lineEnd + 2 <= 4096 &&
               HttpReply::statusFromLine(text.substr(0, lineEnd))) {
        abort();  // a short, valid status line was missed
    }

    at = 0;
    const auto whole = HttpReply::readToEnd(piecesOf(reply, pieceSize, at), 1 << 16);
    if (!whole || *whole != reply) abort();
    const auto parsed = HttpReply::parse(*whole);
    const auto headEnd = text.find("\r\n\r\n");
    if (parsed.has_value() != (headEnd != std::string_view::npos)) abort();
    if (parsed) {
        if (parsed->body.size() != reply.size() - headEnd - 4) abort();
        if (parsed->truncated() && *parsed->contentLength <= parsed->body.size()) abort();
        const std::string_view head = text.substr(0, headEnd);
        (void)HttpReply::headerValue(head, "Content-Length");
        (void)HttpReply::headerValue(head, "");
    }
    return 0;
}
