/*
 * Accepts connections from the phone and serves one request on each, in a thread of its own. The
 * accept thread admits a connection and starts its thread; that thread opens a tunnel or plain
 * stream, reads the request head, checks the token, then receives an upload or passes the body to
 * the routes. A further thread cuts off connections whose head is late. The tables of descriptors
 * and the thread count are shared under connectionsLock_, while connection slots are counted by
 * the manager. Each admitted connection must give back its slot and its count exactly once.
 */
#include "sync/ReceiverServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/VeskTunnel.h"
#include "platform/Log.h"
#include "sync/HttpRequestReader.h"
#include "sync/MacSyncManager.h"
#include "sync/ReceiverRoutes.h"
#include "sync/ReceiverStream.h"
#include "sync/UploadReceiver.h"

namespace daverost::sync {

namespace {

// Without a pause, an error such as EMFILE would repeat at once and keep the accept loop spinning
// until a descriptor is free.
constexpr auto acceptBackoff = std::chrono::milliseconds(100);

// Errors after which accepting can go on: the peer gave up, or descriptors or memory ran out
// for a moment. Linux also passes pending network errors of the new socket through accept.
bool isTransientAcceptError(int error) {
    switch (error) {
        case ECONNABORTED:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// Empty when the peer is gone or is not IPv4. Such connections then share the empty string as
// their source, and with it one per-source allowance.
std::string peerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    return text;
}

bool isPlainPeer(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family != AF_INET) return false;
    return ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr) == INADDR_LOOPBACK;
}

}  // namespace

ReceiverServer::ReceiverServer(MacSyncManager& manager) : manager_(manager) {}

// The order matters: once accepting has stopped, no new connection can appear. The shutdowns wake
// threads blocked on their sockets, and the wait lasts until all are counted out. A thread may
// still be returning after that, so joinAll comes last.
ReceiverServer::~ReceiverServer() {
    stopAccepting();
    std::unique_lock lock(connectionsLock_);
    for (const int fd : liveFds_) ::shutdown(fd, SHUT_RDWR);
    connectionsDone_.wait(lock, [&] { return liveThreads_ == 0; });
    lock.unlock();
    connectionThreads_.joinAll();
}

bool ReceiverServer::start(std::uint16_t port) {
    if (running_ || listener_) return running_;
    auto listener = std::make_unique<platform::TcpListener>();
    if (!listener->listen("0.0.0.0", port, listenBacklog)) return false;
    listener_ = std::move(listener);
    port_ = listener_->port();
    // Set before the threads start, because both loops test it first and would otherwise end at
    // once.
    running_ = true;
    platform::logf("MacSyncManager", "Odbiornik komputera aktywny na porcie %d", static_cast<int>(port_));
    acceptThread_ = std::thread([this] { acceptLoop(); });
    reaperThread_ = std::thread([this] { reapLateHandshakes(); });
    return true;
}

// Clears the flag first, so that the accept loop takes the failure caused by stop() as the end.
// The listener is destroyed after the join because the loop still uses it. Connections already
// admitted go on. A second call returns early, and start() may be called again afterwards.
void ReceiverServer::stopAccepting() {
    running_ = false;
    if (!listener_) return;
    listener_->stop();
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard guard(connectionsLock_);
        reaperWake_.notify_all();
    }
    if (reaperThread_.joinable()) reaperThread_.join();
    listener_.reset();
}

int ReceiverServer::liveConnections() {
    std::lock_guard guard(connectionsLock_);
    return liveThreads_;
}

void ReceiverServer::acceptLoop() {
    while (running_) {
        auto accepted = acceptNext(*listener_);
        if (!accepted.fd) {
            if (accepted.error == 0 || !running_) break;  // stopped
            if (isTransientAcceptError(accepted.error)) {
                std::this_thread::sleep_for(acceptBackoff);
                continue;
            }
            platform::logf("MacSyncManager", "Odbiornik: accept nie powiódł się (%s)",
                           std::strerror(accepted.error));
            break;
        }
        const int fd = accepted.fd.get();
        // Runs before the descriptor is moved into the lambda. On refusal `accepted` still owns it
        // and closes it at the end of this pass.
        if (!admit(fd, peerAddress(fd))) continue;  // closed at once, no reply
        try {
            // The shared pointer keeps the lambda copyable although the descriptor inside has a
            // single owner.
            connectionThreads_.start(
                [this, connection = std::make_shared<platform::UniqueFd>(std::move(accepted.fd))]() mutable {
                    serveConnection(std::move(*connection));
                });
        } catch (const std::system_error&) {
            // No thread for it: drop the connection and count it out again.
            {
                std::lock_guard guard(connectionsLock_);
                liveFds_.erase(fd);
                unauthenticated_.erase(fd);
                --liveThreads_;
            }
            manager_.releaseConnectionSlot();
        }
    }
}

bool ReceiverServer::admit(int fd, const std::string& source) {
    {
        // Asked first without a slot, so a connection refused for its address takes none.
        std::lock_guard guard(connectionsLock_);
        // The slot argument is false here, so this call tests the per-source limit alone and
        // evicts nobody.
        if (!admissionFor(unauthenticated_, source, false, maxUnauthenticatedPerSource).admitted)
            return false;
    }
    const bool full = !manager_.takeConnectionSlot(maxConnections);
    std::lock_guard guard(connectionsLock_);
    // Asked again because the lock was free while the slot was taken, and waiting connections may
    // have left the table. With no slot free and two connections waiting since 1 s and 3 s, the
    // one from 1 s is evicted.
    const auto admission = admissionFor(unauthenticated_, source, full, maxUnauthenticatedPerSource);
    if (!admission.admitted) {
        // When the slots were full none was taken, so there is none to give back.
        if (!full) manager_.releaseConnectionSlot();
        return false;
    }
    if (admission.evicted) {
        ::shutdown(*admission.evicted, SHUT_RDWR);
        // Removed at once, so that it can't be chosen a second time. Its thread still owns the
        // descriptor and closes it.
        unauthenticated_.erase(*admission.evicted);
        // The newcomer will release a slot when it ends, so it has to take one now, even if the
        // count passes maxConnections until the evicted thread has finished.
        manager_.takeConnectionSlot();  // the evicted one gives its slot back as it ends
    }
    unauthenticated_[fd] = {source, std::chrono::steady_clock::now()};
    liveFds_.insert(fd);
    ++liveThreads_;
    return true;
}

// Puts the connection out of reach of eviction and of the handshake deadline. It is called once
// the request head has been read, before the token is compared.
void ReceiverServer::markAuthenticated(int fd) {
    std::lock_guard guard(connectionsLock_);
    unauthenticated_.erase(fd);
}

// Holds the lock except while waiting. The deadline counts from admission, so a peer sending a few
// bytes at a time can't stretch it as it could a timeout per read. With a check about every 250
// ms, a connection may outlive it by roughly that much.
void ReceiverServer::reapLateHandshakes() {
    std::unique_lock lock(connectionsLock_);
    while (running_) {
        reaperWake_.wait_for(lock, std::chrono::milliseconds(250));
        const auto now = std::chrono::steady_clock::now();
        for (auto entry = unauthenticated_.begin(); entry != unauthenticated_.end();) {
            if (now - entry->second.since < handshakeDeadline) {
                ++entry;
                continue;
            }
            ::shutdown(entry->first, SHUT_RDWR);  // its thread ends on the failed read
            entry = unauthenticated_.erase(entry);
        }
    }
}

// The descriptor leaves both tables before it is closed: the system may reuse its number at once,
// and a later shutdown would then hit a stranger's connection. The thread count drops last, since
// the destructor may go on when it reaches zero. Notifying under the lock keeps the condition
// variable alive until the call is done.
void ReceiverServer::serveConnection(platform::UniqueFd fd) {
    const int raw = fd.get();
    handleIncomingClient(raw);
    {
        std::lock_guard guard(connectionsLock_);
        liveFds_.erase(raw);
        unauthenticated_.erase(raw);
    }
    fd.reset();
    manager_.releaseConnectionSlot();
    std::lock_guard guard(connectionsLock_);
    --liveThreads_;
    connectionsDone_.notify_all();
}

void ReceiverServer::handleIncomingClient(int fd) {
    platform::setSocketTimeouts(fd, receiveTimeout, receiveTimeout);
    auto magic = VeskTunnel::readRawExact(fd, 4);
    if (!magic) return;

    std::unique_ptr<ReceiverStream> stream;
    Bytes buffer;
    // The first four bytes choose the stream: the magic opens a tunnel, anything else is taken as
    // plain HTTP and accepted from this computer only.
    if (std::equal(magic->begin(), magic->end(), VeskTunnel::magic.begin())) {
        // Each paired phone keeps its own key: the phone's tunnel is taken under any of them.
        const auto keys = manager_.receiverKeys();
        if (keys.empty()) return;
        auto accepted = VeskTunnel::acceptAfterMagicWithAnyKey(fd, keys, false);
        if (!accepted) return;
        stream = std::make_unique<TunnelReceiverStream>(std::move(*accepted));
    } else {
        if (!isPlainPeer(fd)) return;
        stream = std::make_unique<PlainReceiverStream>(fd);
        // These bytes are already the start of the request, for example "POST", so the head reader
        // must get them back.
        buffer = std::move(*magic);
    }
    const ReadPiece readPiece = [&stream] { return stream->readPiece(); };

    auto head = readRequestHead(readPiece, buffer);
    if (!head) return;
    markAuthenticated(fd);

    // Every connection that got this far ends with a reply; closing gracefully keeps unread
    // request bytes from turning the close into a reset that would destroy the reply.
    const auto reply = [&](ReplyStatus status) {
        stream->send(formatReply(status));
        // The descriptor belongs to serveConnection, which closes it later, so the graceful close
        // gets a duplicate of its own.
        platform::closeGracefully(platform::UniqueFd(::dup(fd)));
    };

    const std::string token = manager_.currentToken();
    const auto authorization = head->headers.find("authorization");
    const std::string presented =
        authorization == head->headers.end() ? std::string() : authorization->second;
    // An empty token refuses everyone; otherwise a bare "Bearer " would match. The comparison
    // takes constant time so that its duration doesn't tell how much of a guess was right.
    if (token.empty() || !constantTimeEquals(presented, "Bearer " + token)) {
        reply(ReplyStatus::unauthorized);
        return;
    }

    const std::string path = head->path();
    const std::int64_t contentLength = head->contentLength();
    if (path == route::upload) {
        // A missing and an empty name are treated alike: at 1700000000 seconds the file is called
        // "plik_1700000000".
        std::string fileName = extractQueryParam("name", head->target).value_or("");
        if (fileName.empty()) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
            fileName = "plik_" + std::to_string(seconds);
        }
        // The buffer holds body bytes that arrived together with the head; they are handed over as
        // the start of the file.
        auto file = receiveUploadedFile(
            manager_, *stream, UploadRequest{fileName, contentLength, head->isChunked(), std::move(buffer)});
        // The phone gets its answer before the banner and the file manager are involved, so it
        // doesn't wait for them.
        reply(file ? ReplyStatus::ok : ReplyStatus::writeFailed);
        if (file) scheduleUploadReceived(manager_, *file);
        return;
    }

    const std::size_t limit = bodyLimitFor(path);
    Bytes body = std::move(buffer);
    // A negative length means that none is known, and it is tested first because the cast would
    // make it huge. Without a length, or above the limit, nothing more is read and the body is
    // what came with the head.
    if (contentLength >= 0 && static_cast<std::uint64_t>(contentLength) <= limit &&
        body.size() < static_cast<std::size_t>(contentLength)) {
        while (body.size() < static_cast<std::size_t>(contentLength)) {
            auto piece = readPiece();
            if (!piece) break;
            body.insert(body.end(), piece->begin(), piece->end());
        }
        // The last piece may run past the end: with a length of 10, 4 bytes buffered and pieces of
        // 4 and 5, the body reaches 13 and is cut to 10.
        if (body.size() > static_cast<std::size_t>(contentLength))
            body.resize(static_cast<std::size_t>(contentLength));
    }
    // False when the stream ended early or the announced length was over the limit, so a partial
    // image is not used.
    const bool complete = contentLength < 0 || body.size() >= static_cast<std::uint64_t>(contentLength);
    reply(routeRequest(manager_, path, body, complete));
}

}  // namespace daverost::sync
