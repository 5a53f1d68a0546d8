// One relayed connection: intake, the local answers, and forwarding to the phone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "drive/DeadlineStream.h"
#include "drive/LocalhostBridge.h"
#include "drive/PropfindRewriter.h"
#include "drive/SocketSplice.h"
#include "drive/TunnelStream.h"
#include "link/VeskTunnel.h"
#include "platform/RelayPipe.h"

namespace daverost {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t headLimit = 65'536;
constexpr std::int64_t sideFileBodyLimit = 262'144;
constexpr int socketBufferSize = 524'288;
constexpr auto intakeTimeout = 20s;
constexpr auto streamingTimeout = 300s;
constexpr int phoneConnectTimeoutMs = 2500;
constexpr std::size_t relayBufferSize = 1u << 20;
constexpr std::size_t listingChunkSize = 65'536;

void answer(int fd, std::string_view text) {
    platform::writeAll(fd, text.data(), text.size());
}

void setBuffers(int fd) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socketBufferSize, sizeof socketBufferSize);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socketBufferSize, sizeof socketBufferSize);
}

// Ends the reply, then reads what the client still sends for a short while, so closing does not
// reset the connection and destroy the reply on its way.
void drainClient(int fd) {
    ::shutdown(fd, SHUT_WR);
    platform::setSocketTimeouts(fd, 200ms, 0ms);
    char scrap[16'384];
    std::size_t total = 0;
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (total < (4u << 20) && std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::recv(fd, scrap, sizeof scrap, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

// The rest of a reply: `count` bytes, or to the end of the phone's stream when no count is given.
// Plain: spliced in the kernel. Through the tunnel: records are opened straight into a few reused
// buffers on one thread while another sends the buffers already filled, and the tunnel takes the
// next records off the socket.
void relayReplyBody(VeskTunnel* tunnel, ByteStream& phone, SocketStream& client,
                    std::optional<std::uint64_t> count) {
    if (!tunnel) {
        SocketSplice splice;
        if (splice.valid()) {
            splice.move(static_cast<SocketStream&>(phone).fd(), client.fd(), count);
            return;
        }
    }
    platform::RelayPipe::run(
        relayBufferSize,
        [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
            if (count && *count == 0) return 0;
            // A record may run past the body; what follows a reply is no part of it.
            std::size_t n = phone.readInto(buffer, capacity);
            if (count) {
                n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *count));
                *count -= n;
            }
            return n;
        },
        [&](const std::uint8_t* data, std::size_t size) { return client.write(data, size); },
        [&] {
            // The client is gone: wake the reader, which may wait for the phone.
            ::shutdown(tunnel ? tunnel->fd() : static_cast<SocketStream&>(phone).fd(), SHUT_RD);
        });
}

// Who answers the client: the phone, whose reply is passed on from its first byte, or the bridge,
// refusing a request body it can't read; whichever comes first, the other stays silent.
class ClientAnswer {
  public:
    enum Party { nobody, phone, bridge };
    // True when `party` answers (from now on).
    bool take(Party party) {
        Party expected = nobody;
        return owner_.compare_exchange_strong(expected, party) || expected == party;
    }

  private:
    std::atomic<Party> owner_{nobody};
};

// The request can't go on: the phone gets no more of it and sends nothing more, so it doesn't wait
// for the rest of a body that will never come, and nothing waits for it.
void abandonPhone(int phoneFd) {
    ::shutdown(phoneFd, SHUT_RDWR);
}

// Where a final reply's body ends when its head (framed as `framing`) tells: at once (HEAD, 204,
// 304), after a length, or after the last chunk. Nothing when only the end of the phone's stream
// tells.
std::optional<BodyFraming> replyBodyEnd(const BodyFraming& framing, int status, bool headRequest) {
    if (status == 101) return std::nullopt;
    if (headRequest || status == 204 || status == 304) return BodyFraming{};
    if (framing.kind == BodyFraming::Kind::length || framing.kind == BodyFraming::Kind::chunked)
        return framing;
    return std::nullopt;
}

// The reply's body after its head, ending where its framing ends, so a phone that keeps the
// connection open after answering doesn't hold the relay; without framing, to the end of the
// phone's stream.
void relayReply(BufferedReader& fromPhone, VeskTunnel* tunnel, ByteStream& phone, SocketStream& client,
                const std::optional<BodyFraming>& body) {
    if (!body) {
        if (fromPhone.flushBufferedTo(client)) relayReplyBody(tunnel, phone, client, std::nullopt);
        return;
    }
    if (body->kind == BodyFraming::Kind::chunked) {
        relayBody(fromPhone, client, *body);
        return;
    }
    std::uint64_t due = body->kind == BodyFraming::Kind::length ? body->length : 0;
    std::uint8_t piece[16'384];
    while (due > 0 && fromPhone.bufferedSize() > 0) {
        const std::size_t n =
            fromPhone.readInto(piece, static_cast<std::size_t>(std::min<std::uint64_t>(due, sizeof piece)));
        if (!client.write(piece, n)) return;
        due -= n;
    }
    if (due > 0) relayReplyBody(tunnel, phone, client, due);
}

// A plain request body of `length` bytes: what came with the head, then spliced in the kernel.
// False only when splicing can't be set up (nothing was sent then).
bool relayPlainBody(BufferedReader& reader, int clientFd, int phoneFd, std::uint64_t length) {
    SocketSplice splice;
    if (!splice.valid()) return false;
    std::uint8_t piece[16'384];
    while (length > 0 && reader.bufferedSize() > 0) {
        const std::size_t n =
            reader.readInto(piece, static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof piece)));
        if (!platform::writeAll(phoneFd, piece, n)) return true;
        length -= n;
    }
    if (length > 0) splice.move(clientFd, phoneFd, length);
    return true;
}

// A listing's body, rewritten as it arrives and sent on in the chunked coding, so neither its
// size nor the phone's framing (a length, chunks, or the end of the connection) matters. A
// listing cut short goes out without the last chunk, which every client sees as an error.
void relayListing(BufferedReader& fromPhone, HttpHead response, SocketStream& client,
                  const std::string& prefix) {
    const BodyFraming framing = responseFraming(response);
    if (framing.kind == BodyFraming::Kind::invalid ||
        (framing.kind == BodyFraming::Kind::chunked && !startsWithChunkSize(fromPhone))) {
        answer(client.fd(), bridge::badGateway);
        return;
    }
    response.remove("Content-Length");
    response.remove("Transfer-Encoding");
    response.set("Transfer-Encoding", "chunked");
    bridge::makeClosing(response);
    if (!client.write(response.serialize())) return;

    auto sendChunk = [&](std::string_view data) {
        if (data.empty()) return true;
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return client.write(reinterpret_cast<const std::uint8_t*>(size), static_cast<std::size_t>(length)) &&
               client.write(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()) &&
               client.write(std::string("\r\n"));
    };
    PropfindRewriter rewriter(prefix);
    std::string rewritten;  // not sent yet
    // A listing that is not UTF-8 goes out unchanged, which is possible only while none of it has
    // been sent: so far, the bytes as they came.
    std::string original;
    bool sentAny = false;
    bool unchanged = false;
    auto sendUnchanged = [&] {
        unchanged = true;
        rewritten.clear();
        const bool ok = sendChunk(original);
        std::string().swap(original);
        sentAny = true;
        return ok;
    };
    bool complete = forEachBodyPiece(fromPhone, framing, [&](const std::uint8_t* data, std::size_t size) {
        if (unchanged) return sendChunk(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!sentAny) original.append(reinterpret_cast<const char*>(data), size);
        if (!rewriter.feed(data, size, rewritten)) return !sentAny && sendUnchanged();
        if (rewritten.size() < listingChunkSize) return true;
        sentAny = true;
        std::string().swap(original);
        const bool ok = sendChunk(rewritten);
        rewritten.clear();
        return ok;
    });
    if (complete && !unchanged && !rewriter.finish(rewritten)) complete = !sentAny && sendUnchanged();
    if (!sendChunk(rewritten)) return;
    if (complete) client.write(std::string("0\r\n\r\n"));
}

}  // namespace

void LocalhostBridge::handleBridgeConnection(int clientFd, const std::optional<uid_t>& peerOwner) {
    platform::setSocketTimeouts(clientFd, intakeTimeout, intakeTimeout);
    SocketStream client(clientFd);
    // However slowly its bytes come, a head must be whole by the deadline.
    DeadlineStream intake(client, headDeadline_.load());
    BufferedReader reader(intake, headLimit);
    const auto received = reader.readHead(headLimit);
    intake.lift();
    if (!received) return;

    // A head that can't be read can't be checked either, so it never reaches the phone.
    const auto head = received->complete ? HttpHead::parse(received->text) : std::nullopt;
    const auto line = head ? parseRequestLine(head->startLine) : std::nullopt;
    if (!line) {
        answer(clientFd, bridge::badRequest);
        drainClient(clientFd);
        return;
    }
    const bridge::TargetSnapshot target = snapshot();
    if (const auto refusal = admission(peerOwner, *head, target)) {
        answer(clientFd, *refusal);
        drainClient(clientFd);
        return;
    }
    letIn(clientFd);

    const std::string stripped = bridge::stripPrefix(line->target, target.encodedMountPrefix);
    switch (bridge::localRule(line->method, stripped)) {
        case bridge::LocalRule::metadataOk:
            answer(clientFd, bridge::okEmpty);
            break;
        case bridge::LocalRule::metadataNotFound:
            answer(clientFd, bridge::notFound);
            break;
        case bridge::LocalRule::sideFile:
            answerSideFile(clientFd, reader, *head, line->method, stripped);
            break;
        case bridge::LocalRule::none:
            forward(clientFd, reader, *head, stripped, line->method == "PROPFIND");
            return;
    }
    drainClient(clientFd);
}

void LocalhostBridge::answerSideFile(int clientFd, BufferedReader& reader, const HttpHead& head,
                                     const std::string& method, const std::string& key) {
    if (method == "PUT") {
        const std::int64_t length = bridge::sideFileContentLength(head);
        Bytes body;
        // The bytes that came with the head always count; more are read only for small bodies.
        const std::size_t withHead = reader.bufferedSize();
        reader.readSome(body, std::min<std::size_t>(
                                  withHead, static_cast<std::size_t>(std::max<std::int64_t>(length, 0))));
        if (length > 0 && length <= sideFileBodyLimit) {
            while (static_cast<std::int64_t>(body.size()) < length) {
                const std::size_t due = static_cast<std::size_t>(length) - body.size();
                if (!reader.readSome(body, std::min<std::size_t>(due, 16'384))) break;
            }
        }
        appleDoubleCache_.put(key, std::move(body));
        answer(clientFd, bridge::created);
    } else if (method == "DELETE") {
        appleDoubleCache_.remove(key);
        answer(clientFd, bridge::noContent);
    } else if (method == "LOCK") {
        answer(clientFd, bridge::lockGranted);
    } else if (method == "UNLOCK") {
        answer(clientFd, bridge::noContent);
    } else if (method == "GET" || method == "HEAD") {
        const auto stored = appleDoubleCache_.get(key);
        if (!stored) {
            answer(clientFd, bridge::notFound);
            return;
        }
        answer(clientFd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(stored->size()) +
                             "\r\nConnection: close\r\n\r\n");
        if (method == "GET" && !stored->empty()) platform::writeAll(clientFd, *stored);
    } else {  // PROPFIND
        answer(clientFd, bridge::notFound);
    }
}

void LocalhostBridge::forward(int clientFd, BufferedReader& reader, HttpHead head,
                              const std::string& strippedTarget, bool isPropfind) {
    const BodyFraming requestBody = requestFraming(head);
    if (requestBody.kind == BodyFraming::Kind::invalid) {
        answer(clientFd, bridge::badRequest);
        drainClient(clientFd);
        return;
    }
    const bridge::TargetSnapshot target = snapshot();
    const bool viaCable = target.host == "127.0.0.1";
    // Encrypted whenever a key is stored; plain only to the adb forward on this computer. Decided
    // before connecting, so a LAN phone without a key is never even contacted.
    const auto key = keySource_();
    if (!key && !viaCable) return;

    const int phoneFd = openRelaySocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (phoneFd < 0) return;
    struct PhoneSocket {
        LocalhostBridge& bridge;
        int fd;
        ~PhoneSocket() { bridge.closeRelaySocket(fd); }
    } phoneSocket{*this, phoneFd};
    platform::setSocketTimeouts(phoneFd, intakeTimeout, intakeTimeout);
    setBuffers(phoneFd);
    setBuffers(clientFd);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (target.port < 0 || target.port > 65535 ||
        ::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr) != 1)
        return;
    address.sin_port = htons(static_cast<std::uint16_t>(target.port));
    if (!connectWithTimeout(phoneFd, address, phoneConnectTimeoutMs)) return;

    std::unique_ptr<VeskTunnel> tunnel;
    if (key) {
        tunnel = VeskTunnel::connect(phoneFd, key->bytes(), false);
        if (!tunnel) return;
    }
    SocketStream plainPhone(phoneFd);
    std::unique_ptr<TunnelStream> tunnelPhone = tunnel ? std::make_unique<TunnelStream>(*tunnel) : nullptr;
    ByteStream& phone = tunnelPhone ? static_cast<ByteStream&>(*tunnelPhone) : plainPhone;

    const auto requestLine = parseRequestLine(head.startLine);
    const std::string listingPrefix =
        requestLine ? bridge::spelledPrefix(requestLine->target, target.encodedMountPrefix)
                    : target.encodedMountPrefix;
    bridge::rewriteRequestHead(head, strippedTarget, target);
    keepOneContentLength(head, requestBody);
    phone.write(head.serialize());
    SocketStream client(clientFd);

    if (isPropfind && !listingPrefix.empty()) {
        // A listing: its hrefs moved under the prefix as it flows.
        if (relayBody(reader, phone, requestBody) == BodyEnd::malformed) {
            abandonPhone(phoneFd);
            answer(clientFd, bridge::badRequest);
            drainClient(clientFd);
            return;
        }
        if (!viaCable) phone.shutdownWrite();
        BufferedReader fromPhone(phone);
        for (;;) {
            const auto responseText = fromPhone.readHead(headLimit);
            auto response =
                responseText && responseText->complete ? HttpHead::parse(responseText->text) : std::nullopt;
            const auto status = response ? parseStatusCode(response->startLine) : std::nullopt;
            if (!status) {
                answer(clientFd, bridge::badGateway);
                break;
            }
            if (*status >= 100 && *status < 200) {  // interim answers pass as they are
                client.write(responseText->text);
                continue;
            }
            relayListing(fromPhone, std::move(*response), client, listingPrefix);
            break;
        }
        client.shutdownWrite();
        drainClient(clientFd);
        return;
    }

    // Streaming: the request body goes up while the answer comes down.
    platform::setSocketTimeouts(phoneFd, streamingTimeout, streamingTimeout);
    platform::setSocketTimeouts(clientFd, streamingTimeout, streamingTimeout);
    std::atomic<bool> requestDone{false};
    ClientAnswer answerBy;
    const bool headRequest = requestLine && requestLine->method == "HEAD";
    std::thread down([&] {
        BufferedReader fromPhone(phone);
        bool finalSeen = false;
        std::optional<BodyFraming> body;
        while (!finalSeen) {
            const auto responseText = fromPhone.readHead(headLimit);
            if (!responseText || !answerBy.take(ClientAnswer::phone)) break;
            auto response = responseText->complete ? HttpHead::parse(responseText->text) : std::nullopt;
            const auto status = response ? parseStatusCode(response->startLine) : std::nullopt;
            if (!status) {
                answer(clientFd, bridge::badGateway);
                break;
            }
            if (*status >= 100 && *status < 200 && *status != 101) {
                if (!client.write(responseText->text)) break;
                continue;
            }
            const BodyFraming framing = responseFraming(*response);
            body = replyBodyEnd(framing, *status, headRequest);
            if (*status != 101) {
                // A body the client might end elsewhere than the bridge does is passed on to
                // nobody, nor one that is bad from its first chunk on.
                if (framing.kind == BodyFraming::Kind::invalid ||
                    (body && body->kind == BodyFraming::Kind::chunked && !startsWithChunkSize(fromPhone))) {
                    answer(clientFd, bridge::badGateway);
                    break;
                }
                bridge::makeClosing(*response);
                keepOneContentLength(*response, framing);
            }
            if (!client.write(response->serialize())) break;
            finalSeen = true;
        }
        if (finalSeen) relayReply(fromPhone, tunnel.get(), phone, client, body);
        // A refusal of the request answers, and ends, the client's side itself.
        if (!answerBy.take(ClientAnswer::phone)) return;
        ::shutdown(clientFd, SHUT_WR);
        // The client may still be sending a body nobody will read: wake the reader.
        if (!requestDone.load()) ::shutdown(clientFd, SHUT_RD);
    });
    BodyEnd requestEnd = BodyEnd::complete;
    if (tunnel || requestBody.kind != BodyFraming::Kind::length ||
        !relayPlainBody(reader, clientFd, phoneFd, requestBody.length))
        requestEnd = relayBody(reader, phone, requestBody);
    requestDone = true;
    if (requestEnd == BodyEnd::malformed && answerBy.take(ClientAnswer::bridge)) {
        answer(clientFd, bridge::badRequest);
        abandonPhone(phoneFd);  // also wakes the reader of the phone's reply
    } else if (!viaCable) {
        // The phone reads one request per connection; telling it the request is over lets it
        // answer. The adb forward is never half-closed.
        phone.shutdownWrite();
    }
    down.join();
    drainClient(clientFd);
}

}  // namespace daverost
