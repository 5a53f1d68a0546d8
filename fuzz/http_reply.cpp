// The HTTP reply reader: a reply from the phone arriving in pieces of any size (as the tunnel's
// records deliver it), read for its status line alone and read whole and split into head and
// body.
//
// Input: the first byte picks the piece size (1 to 256 bytes, 0 for a single piece); the rest
// is the reply.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "InputPieces.h"
#include "link/HttpReply.h"

using namespace daverost;

namespace {

HttpReply::ChunkSource piecesOf(fuzz::InputPieces& pieces) {
    return [&pieces](Bytes& chunk) {
        auto piece = pieces.next();
        if (!piece) return false;
        chunk = std::move(*piece);
        return true;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = data[0] == 0 ? size : data[0];
    const Bytes reply(data + 1, data + size);
    const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());

    fuzz::InputPieces statusPieces(reply, pieceSize);
    const auto status = HttpReply::readStatusCode(piecesOf(statusPieces));
    const auto lineEnd = text.find("\r\n");
    if (status) {
        // A status only from a complete first line, read no further than the piece holding its end.
        if (lineEnd == std::string_view::npos || statusPieces.consumed() < lineEnd + 2) abort();
        if (HttpReply::statusFromLine(text.substr(0, lineEnd)) != status) abort();
    } else if (lineEnd != std::string_view::npos && lineEnd + 2 <= 4096 &&
               HttpReply::statusFromLine(text.substr(0, lineEnd))) {
        abort();  // a short, valid status line was missed
    }

    fuzz::InputPieces allPieces(reply, pieceSize);
    const auto whole = HttpReply::readToEnd(piecesOf(allPieces), 1 << 16);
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
