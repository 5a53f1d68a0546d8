/*
 * Carries the bytes of one receiver connection, over a plain socket or through the tunnel. The
 * plain stream works on a descriptor it doesn't close. The tunnel stream uses up the record left
 * from the handshake before it reads the tunnel, so bytes keep their order whichever read method
 * is called.
 */
#include "sync/ReceiverStream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Socket.h"
#include "sync/HttpRequestReader.h"

namespace daverost::sync {

std::optional<Bytes> PlainReceiverStream::readPiece() {
    Bytes piece(maxPlainRead);
    const ssize_t n = platform::receiveSome(fd_, piece.data(), piece.size());
    if (n <= 0) return std::nullopt;
    piece.resize(static_cast<std::size_t>(n));
    return piece;
}

std::size_t PlainReceiverStream::readInto(std::uint8_t* out, std::size_t capacity) {
    const ssize_t n = platform::receiveSome(fd_, out, capacity);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::optional<Bytes> TunnelReceiverStream::readPiece() {
    // The exchange also empties the member; a plain move would leave it set and the record would
    // be handed out again.
    if (firstRecord_) return std::exchange(firstRecord_, std::nullopt);
    return tunnel_->readChunk();
}

std::size_t TunnelReceiverStream::readInto(std::uint8_t* out, std::size_t capacity) {
    // An empty first record is passed over, as the tunnel passes over empty records.
    if (firstRecord_ && !firstRecord_->empty()) {
        // A record larger than the buffer goes out in parts: 100000 bytes into room for 65536
        // leave 34464 for the next call.
        const std::size_t n = std::min(capacity, firstRecord_->size());
        std::memcpy(out, firstRecord_->data(), n);
        firstRecord_->erase(firstRecord_->begin(), firstRecord_->begin() + static_cast<std::ptrdiff_t>(n));
        if (firstRecord_->empty()) firstRecord_.reset();
        return n;
    }
    firstRecord_.reset();
    return tunnel_->readBytes(out, capacity);
}

bool PlainReceiverStream::send(std::string_view data) {
    return platform::writeAll(fd_, data.data(), data.size());
}

}  // namespace daverost::sync
