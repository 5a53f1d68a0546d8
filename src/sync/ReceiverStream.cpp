#include "sync/ReceiverStream.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/Socket.h"
#include "sync/HttpRequestReader.h"

namespace daverost::sync {

std::optional<Bytes> PlainReceiverStream::readPiece() {
    Bytes piece(maxPlainRead);
    for (;;) {
        const ssize_t n = ::recv(fd_, piece.data(), piece.size(), 0);
        if (n > 0) {
            piece.resize(static_cast<std::size_t>(n));
            return piece;
        }
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

bool PlainReceiverStream::send(std::string_view data) {
    return platform::writeAll(fd_, data.data(), data.size());
}

}  // namespace daverost::sync
