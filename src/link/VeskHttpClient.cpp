#include "link/VeskHttpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "link/CryptoManager.h"
#include "link/HttpReply.h"

namespace daverost {

namespace {

// The phone behind the cable's forwarded port: the connection is left fully open there.
constexpr std::string_view cableHost = "127.0.0.1";

struct Exchange {
    platform::UniqueFd socket;
    std::unique_ptr<VeskTunnel> tunnel;
};

struct BodyHeaders {
    std::string contentType;
    std::int64_t contentLength;
};

std::string requestHead(std::string_view method, const std::string& host, std::int64_t port,
                        const std::string& path, const std::string& token,
                        const std::optional<BodyHeaders>& body) {
    std::string head;
    head.reserve(160 + path.size() + host.size() + token.size());
    head.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(host).append(":").append(std::to_string(port)).append("\r\n");
    head.append("Authorization: Bearer ").append(token).append("\r\n");
    if (body) {
        head.append("Content-Type: ").append(body->contentType).append("\r\n");
        head.append("Content-Length: ").append(std::to_string(body->contentLength)).append("\r\n");
    }
    head.append("Connection: close\r\n\r\n");
    return head;
}

// Connects, runs the client handshake and sends the request head.
std::optional<Exchange> startRequest(const SymmetricKey& key, const std::string& host, std::int64_t port,
                                     int timeoutSeconds, const std::string& head) {
    Exchange exchange;
    exchange.socket = VeskHttpClient::connectSocket(host, port, timeoutSeconds);
    if (!exchange.socket) return std::nullopt;
    exchange.tunnel = VeskTunnel::connect(exchange.socket.get(), key.bytes(), false);
    if (!exchange.tunnel || !exchange.tunnel->writeAll(head)) return std::nullopt;
    return exchange;
}

void endRequest(const Exchange& exchange, const std::string& host) {
    if (host != cableHost) ::shutdown(exchange.socket.get(), SHUT_WR);
}

// The request of both POST forms, sent whole; the reply is the caller's to read.
std::optional<Exchange> sendPost(const std::string& host, std::int64_t port, const std::string& path,
                                 const std::string& token, const std::string& contentType, const Bytes& body,
                                 int timeoutSeconds) {
    const auto key = CryptoManager::shared().getTunnelKey();
    if (!key) return std::nullopt;
    const std::string head = requestHead("POST", host, port, path, token,
                                         BodyHeaders{contentType, static_cast<std::int64_t>(body.size())});
    auto exchange = startRequest(*key, host, port, timeoutSeconds, head);
    if (!exchange || !exchange->tunnel->writeAll(body)) return std::nullopt;
    endRequest(*exchange, host);
    return exchange;
}

HttpReply::ChunkSource chunksOf(VeskTunnel& tunnel) {
    return [&tunnel](Bytes& chunk) { return tunnel.readChunkInto(chunk); };
}

// The whole reply, read until the phone closes or a read fails. Nothing without a head, when
// it is larger than `maxBytes`, or when it ends before the length its head declared.
std::optional<HttpReply> readWholeReply(VeskTunnel& tunnel,
                                        std::size_t maxBytes = VeskHttpClient::maxReplyBytes) {
    auto raw = HttpReply::readToEnd(chunksOf(tunnel), maxBytes);
    if (!raw) return std::nullopt;
    auto reply = HttpReply::parse(std::move(*raw));
    if (!reply || reply->truncated()) return std::nullopt;
    return reply;
}

// putFile reads the file in pieces of whole records.
constexpr std::size_t putFileBufferSize = 16 * VeskTunnel::maxPlaintext;

// Fills `buffer` from the file up to `capacity` bytes; fewer only at the end. Nothing on error.
std::optional<std::size_t> readFull(int fd, std::uint8_t* buffer, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return filled;
}

}  // namespace

platform::UniqueFd VeskHttpClient::connectSocket(const std::string& host, std::int64_t port,
                                                 int timeoutSeconds) {
    if (port < 0 || port > 65535) return {};
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    const timeval timeout{static_cast<time_t>(timeoutSeconds), 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Small records (a head, a short body) must not wait for the previous one's acknowledgement.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return {};
    // Blocking connect; the send time-out bounds it.
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return fd;
}

std::optional<VeskHttpClient::DataReply> VeskHttpClient::postForData(
    const std::string& host, std::int64_t port, const std::string& path, const std::string& token,
    const std::string& contentType, const Bytes& body, int timeoutSeconds) {
    auto exchange = sendPost(host, port, path, token, contentType, body, timeoutSeconds);
    if (!exchange) return std::nullopt;
    auto reply = readWholeReply(*exchange->tunnel);
    if (!reply) return std::nullopt;
    return DataReply{reply->status, std::move(reply->body)};
}

std::optional<int> VeskHttpClient::postForStatus(const std::string& host, std::int64_t port,
                                                 const std::string& path, const std::string& token,
                                                 const std::string& contentType, const Bytes& body,
                                                 int timeoutSeconds) {
    auto exchange = sendPost(host, port, path, token, contentType, body, timeoutSeconds);
    if (!exchange) return std::nullopt;
    return readHttpStatusCode(*exchange->tunnel);
}

std::optional<Bytes> VeskHttpClient::getBytes(const std::string& host, std::int64_t port,
                                              const std::string& path, const std::string& token,
                                              int timeoutSeconds, std::size_t maxBytes) {
    const auto key = CryptoManager::shared().getTunnelKey();
    if (!key) return std::nullopt;
    auto exchange = startRequest(*key, host, port, timeoutSeconds,
                                 requestHead("GET", host, port, path, token, std::nullopt));
    if (!exchange) return std::nullopt;
    auto reply = readWholeReply(*exchange->tunnel, maxBytes);
    if (!reply || (reply->status != 200 && reply->status != 206)) return std::nullopt;
    return std::move(reply->body);
}

std::optional<int> VeskHttpClient::putFile(const std::string& host, std::int64_t port,
                                           const std::string& path, const std::string& token,
                                           const std::filesystem::path& fileURL, std::int64_t fileSize,
                                           const CancelTest& shouldCancel,
                                           const ProgressCallback& onProgress) {
    const auto key = CryptoManager::shared().getTunnelKey();
    if (!key) return std::nullopt;
    platform::UniqueFd file(::open(fileURL.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    auto exchange = startRequest(
        *key, host, port, putFileTimeoutSeconds,
        requestHead("PUT", host, port, path, token, BodyHeaders{"application/octet-stream", fileSize}));
    if (!exchange) return std::nullopt;

    // Read in large pieces into one reused buffer, so memory stays flat whatever the file's
    // size; each record is sealed while the tunnel still sends those before it. Cancelling and
    // progress go record by record.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(putFileBufferSize);
    std::int64_t sent = 0;
    for (;;) {
        if (shouldCancel && shouldCancel()) return cancelled;
        const auto count = readFull(file.get(), buffer.get(), putFileBufferSize);
        // A read error must not pass for the end of the file: the phone would get a short body.
        if (!count) return std::nullopt;
        if (*count == 0) {
            if (!exchange->tunnel->flushWrites()) return std::nullopt;
            endRequest(*exchange, host);
            return readHttpStatusCode(*exchange->tunnel);
        }
        for (std::size_t offset = 0; offset < *count; offset += VeskTunnel::maxPlaintext) {
            if (offset > 0 && shouldCancel && shouldCancel()) return cancelled;
            const std::size_t n = std::min(*count - offset, VeskTunnel::maxPlaintext);
            if (!exchange->tunnel->queueWrite(buffer.get() + offset, n, true)) return std::nullopt;
            sent += static_cast<std::int64_t>(n);
            if (onProgress) onProgress(sent, fileSize);
        }
    }
}

std::optional<int> VeskHttpClient::readHttpStatusCode(VeskTunnel& tunnel) {
    return HttpReply::readStatusCode(chunksOf(tunnel));
}

}  // namespace daverost
