// The receiver's request-head reader: a request arriving in pieces of any size (plain reads or
// tunnel records), read up to the end of its head, then its target, length and framing.
//
// Input: the first byte picks the piece size (1 to 255 bytes, 0 for a single piece); the rest is
// what the peer sends.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "InputPieces.h"
#include "platform/AsciiText.h"
#include "platform/Utf8.h"
#include "sync/HttpRequestReader.h"
#include "sync/TextRules.h"

using namespace daverost;
using namespace daverost::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceSize = data[0] == 0 ? size : data[0];
    const Bytes input(data + 1, data + size);
    fuzz::InputPieces pieces(input, pieceSize);
    const ReadPiece readPiece = [&] { return pieces.next(); };

    Bytes buffer;
    const auto head = readRequestHead(readPiece, buffer);
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const auto end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (head) abort();
        return 0;
    }
    if (head) {
        // The body bytes kept are exactly those read after the head, and reading stopped with
        // the piece that held the head's end.
        const std::size_t read = pieces.consumed();
        if (read < end + 4 || read > end + 4 + pieceSize) abort();
        if (buffer.size() != read - end - 4) abort();
        if (!std::equal(buffer.begin(), buffer.end(), input.begin() + static_cast<std::ptrdiff_t>(end + 4)))
            abort();
        if (!platform::isValidUtf8(head->target)) abort();
        for (const auto& [name, value] : head->headers) {
            if (!platform::isValidUtf8(name) || !platform::isValidUtf8(value)) abort();
            if (name != platform::asciiLowercased(name)) abort();
        }
        (void)head->contentLength();
        (void)head->isChunked();
        if (head->path().find('?') != std::string::npos) abort();
        if (const auto name = extractQueryParam("name", head->target); name && !platform::isValidUtf8(*name))
            abort();
    } else if (end + 4 <= maxHeadBytes) {
        // A head that fits can only be refused for its request line.
        if (parseRequestHead(text.substr(0, end))) abort();
    }
    return 0;
}
