#include "sync/ReceiverStream.h"

#include <sys/socket.h>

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

bool PlainReceiverStream::send(std::string_view data) {
    return platform::writeAll(fd_, data.data(), data.size());
}

}  // namespace daverost::sync
