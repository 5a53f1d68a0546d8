#include "screen/PhoneScreenStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.h"
#include "platform/Socket.h"
#include "screen/PacketBudget.h"
#include "screen/ScreenInputEvents.h"
#include "screen/ScreenStreamWire.h"

namespace daverost {

// One connection attempt and its socket. The socket is closed only when nothing uses the run any
// more, so no thread ever reads or writes a descriptor number that was closed and reused.
struct PhoneScreenStream::Run {
    std::atomic<bool> active{true};
    std::atomic<bool> connected{false};
    std::atomic<std::size_t> pendingInput{0};
    std::shared_ptr<PacketBudget> budget = PacketBudget::create(maxBytesInFlight, maxPacketsInFlight);
    platform::StopSignal stopSignal;  // wakes a connect in progress
    std::mutex lock;                  // guards fd and shut
    int fd = -1;
    bool shut = false;

    ~Run() {
        if (fd >= 0) ::close(fd);
    }
    // Wakes whatever blocks on the socket: shutdown ends a blocked read or write at once.
    void stop() {
        active = false;
        stopSignal.raise();
        budget->stop();
        std::lock_guard guard(lock);
        if (fd >= 0 && !shut) {
            ::shutdown(fd, SHUT_RDWR);
            shut = true;
        }
    }
};

// What the queues' work reaches on the main thread. The newest run is `current`; results of an
// older one are ignored, so a late end never closes or re-labels a newer stream.
struct PhoneScreenStream::Shared {
    PhoneScreenStreamSink* sink = nullptr;
    std::shared_ptr<Run> current;
};

namespace {

// A size change posted to the main thread. Until it is carried out, a size change right after it
// only replaces its size: a flood of them costs the main thread one reset at a time.
struct PendingSizeChange {
    std::mutex lock;
    screenwire::VideoSize size;
    bool taken = false;

    // False when the change was already carried out.
    bool replace(screenwire::VideoSize newer) {
        std::lock_guard guard(lock);
        if (taken) return false;
        size = newer;
        return true;
    }
    screenwire::VideoSize take() {
        std::lock_guard guard(lock);
        taken = true;
        return size;
    }
};

// Connects a blocking socket, waking early when the run is stopped.
bool connectRun(int fd, const sockaddr_in& address, const platform::StopSignal& stop) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd waiting[2] = {{fd, POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
        int ready;
        do {
            ready = ::poll(waiting, 2, -1);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0 || (waiting[1].revents & POLLIN)) return false;
        int socketError = 0;
        socklen_t size = sizeof socketError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &size);
        if (socketError != 0) return false;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

}  // namespace

PhoneScreenStream::PhoneScreenStream(PhoneScreenStreamSink& sink)
    : shared_(std::make_shared<Shared>()),
      netQueue_("org.daverost.desktop-stream"),
      inputQueue_("org.daverost.desktop-stream-input") {
    shared_->sink = &sink;
}

PhoneScreenStream::~PhoneScreenStream() {
    if (shared_->current) shared_->current->stop();
    shared_->sink = nullptr;
}

bool PhoneScreenStream::isStreaming() const {
    return shared_->current && shared_->current->active;
}

void PhoneScreenStream::stopStream() {
    if (shared_->current) shared_->current->stop();
}

void PhoneScreenStream::startTcpReceiver(const std::string& host, std::int64_t port,
                                         const std::string& token) {
    stopStream();
    auto run = std::make_shared<Run>();
    shared_->current = run;
    shared_->sink->resetDecoder();
    std::weak_ptr<Shared> weak = shared_;
    netQueue_.async([weak, run, host, port, token] {
        // The run refers to the controller's state only while it runs.
        if (auto shared = weak.lock()) {
            auto keep = shared;
            shared.reset();
            receive(keep, run, host, port, token);
        }
    });
}

void PhoneScreenStream::receive(const std::shared_ptr<Shared>& sharedIn, const std::shared_ptr<Run>& run,
                                const std::string& host, std::int64_t port, const std::string& token) {
    std::weak_ptr<Shared> weak = sharedIn;
    // Hands work to the main thread for this run only while it is still the newest.
    auto onMain = [weak, run](std::function<void(PhoneScreenStreamSink&, Shared&)> work) {
        platform::postToMain([weak, run, work = std::move(work)] {
            auto shared = weak.lock();
            if (shared && shared->sink && shared->current == run) work(*shared->sink, *shared);
        });
    };
    auto failConnection = [&] {
        onMain([host, port](PhoneScreenStreamSink& sink, Shared& shared) {
            shared.current->stop();
            sink.setStatusText("Brak połączenia ze strumieniem (" + host + ":" + std::to_string(port) + ")");
        });
    };
    if (!run->active) return;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failConnection();
    {
        std::lock_guard guard(run->lock);
        run->fd = fd;
        if (!run->active) return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    const bool addressOk =
        port >= 0 && port <= 65535 && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!addressOk || !connectRun(fd, address, run->stopSignal)) {
        if (run->active) failConnection();
        return;
    }
    platform::writeAll(fd, screenwire::authLine(token));
    run->connected = true;

    const auto isActive = [&run] { return run->active.load(); };
    const auto header = readExact(fd, screenwire::headerSize, isActive);
    const auto size = header ? screenwire::parseHeader(header->data()) : std::nullopt;
    if (!size) {
        // A stream that isn't the phone's: stopped, the agreement text stays.
        onMain([](PhoneScreenStreamSink&, Shared& shared) { shared.current->stop(); });
        return;
    }
    onMain([size = *size](PhoneScreenStreamSink& sink, Shared&) {
        sink.setVideoDimensions(size.width, size.height);
    });

    std::shared_ptr<PendingSizeChange> lastSizeChange;  // when nothing was posted after it
    while (run->active) {
        const auto head = readExact(fd, screenwire::packetHeadSize, isActive);
        if (!head) break;
        const auto packet = screenwire::parsePacketHead(head->data());
        if (!packet) break;
        // Waits here while the main thread and the decoder are behind; the phone's writes stall.
        auto inFlight = run->budget->take(packet->length);
        if (!inFlight) break;
        auto payload = readExact(fd, packet->length, isActive);
        if (!payload) break;
        const auto action = screenwire::classifyPacket(packet->type, payload->data(), payload->size());
        if (action.kind == screenwire::PacketAction::Kind::sizeChange) {
            if (lastSizeChange && lastSizeChange->replace(action.size)) continue;
            lastSizeChange = std::make_shared<PendingSizeChange>();
            lastSizeChange->size = action.size;
            onMain([change = lastSizeChange](PhoneScreenStreamSink& sink, Shared&) {
                const auto size = change->take();
                sink.setVideoDimensions(size.width, size.height);
                sink.resetDecoder();
            });
        } else {
            lastSizeChange.reset();
            const bool isConfig = action.kind == screenwire::PacketAction::Kind::configuration;
            auto data = std::make_shared<Bytes>(std::move(*payload));
            onMain([data, isConfig, inFlight = std::move(inFlight)](PhoneScreenStreamSink& sink, Shared&) {
                sink.enqueueAnnexBFrame(*data, isConfig, inFlight);
            });
        }
    }
    onMain([](PhoneScreenStreamSink& sink, Shared& shared) {
        shared.current->stop();
        sink.setStatusText("Rozłączono");
    });
}

std::optional<Bytes> PhoneScreenStream::readExact(int fd, std::size_t count,
                                                  const std::function<bool()>& isActive) {
    Bytes buffer(count);
    std::size_t filled = 0;
    while (filled < count && isActive()) {
        const ssize_t got = platform::receiveSome(fd, buffer.data() + filled, count - filled);
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    if (filled != count) return std::nullopt;
    return buffer;
}

void PhoneScreenStream::sendInputJSON(const nlohmann::json& event) {
    const auto run = shared_->current;
    if (!run || !run->active || !run->connected) return;
    auto line = screeninput::line(event);
    if (!line) return;
    const std::size_t size = line->size();
    if (run->pendingInput.fetch_add(size) + size > maxPendingInput) {
        run->pendingInput -= size;
        return;
    }
    // Written whole, one line after another; a blocked write ends when the run is stopped.
    inputQueue_.async([run, line = std::move(*line)] {
        if (run->active) {
            int fd;
            {
                std::lock_guard guard(run->lock);
                fd = run->shut ? -1 : run->fd;
            }
            if (fd >= 0) platform::writeAll(fd, line);
        }
        run->pendingInput -= line.size();
    });
}

}  // namespace daverost
