#include "platform/qt/InstanceChannel.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Log.h"
#include "platform/Socket.h"

namespace fs = std::filesystem;

namespace daverost::platform {

namespace {

constexpr char header[] = "DVRT-SEND1";
constexpr std::size_t maxMessage = 4 * 1024 * 1024;
const std::string acknowledgement = "OK\n";

// A folder only the user can enter: created 0700, or existing as a real folder of the user
// that nobody else can open.
bool privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool peerIsUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

UniqueFd connectLocal(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

}  // namespace

struct InstanceChannel::Peer {
    UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string buffer;
};

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
    peers_.clear();
    delete acceptNotifier_;
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

std::optional<fs::path> InstanceChannel::socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder;
    struct stat info {};
    if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0) {
        folder = fs::path(runtime) / "daverost";
    } else {
        std::error_code error;
        folder = fs::temp_directory_path(error) / ("daverost-" + std::to_string(::getuid()));
    }
    if (!privateFolder(folder)) {
        log("Daverost", "Folder gniazda programu nie jest prywatny — przekazywanie plików wyłączone");
        return std::nullopt;
    }
    return folder / "instance.sock";
}

std::string InstanceChannel::encode(const std::vector<std::string>& paths) {
    std::string data(header, sizeof header);  // with its NUL
    for (const auto& path : paths) {
        if (path.empty() || path.find('\0') != std::string::npos) continue;
        data += path;
        data += '\0';
    }
    data += '\0';  // an empty entry ends the list
    return data;
}

std::vector<std::string> InstanceChannel::decode(const std::string& data) {
    std::vector<std::string> paths;
    if (data.size() < sizeof header ||
        data.compare(0, sizeof header, std::string(header, sizeof header)) != 0) {
        return paths;
    }
    std::size_t position = sizeof header;
    while (position < data.size()) {
        const std::size_t end = data.find('\0', position);
        if (end == std::string::npos || end == position) break;
        paths.push_back(data.substr(position, end - position));
        position = end + 1;
    }
    return paths;
}

bool InstanceChannel::listen(FilesHandler onFiles) {
    const auto path = socketPath();
    if (!path) return false;
    if (connectLocal(*path)) return false;  // someone answers: that instance runs
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path->native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path->c_str(), path->native().size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(path->c_str());  // a socket left by an instance that died
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path->c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0) {
        log("Daverost", "Nie udało się otworzyć gniazda programu");
        return false;
    }
    onFiles_ = std::move(onFiles);
    path_ = *path;
    listener_ = fd.release();
    acceptNotifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    return true;
}

void InstanceChannel::acceptConnections() {
    for (;;) {
        UniqueFd fd(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) return;
        if (!peerIsUser(fd.get())) continue;
        auto peer = std::make_unique<Peer>();
        const int raw = fd.get();
        peer->fd = std::move(fd);
        peer->notifier = std::make_unique<QSocketNotifier>(raw, QSocketNotifier::Read);
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readPeer(raw); });
        peers_.push_back(std::move(peer));
    }
}

void InstanceChannel::readPeer(int fd) {
    auto found =
        std::find_if(peers_.begin(), peers_.end(), [fd](const auto& peer) { return peer->fd.get() == fd; });
    if (found == peers_.end()) return;
    Peer& peer = **found;
    char chunk[4096];
    bool closed = false;
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            peer.buffer.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // Complete once the list's closing empty entry has arrived.
    const bool complete = peer.buffer.size() > sizeof header &&
                          peer.buffer.compare(peer.buffer.size() - 2, 2, std::string(2, '\0')) == 0;
    std::vector<std::string> paths;
    if (complete) {
        paths = decode(peer.buffer);
        writeAll(fd, acknowledgement);
    }
    if (complete || closed || peer.buffer.size() > maxMessage) {
        // The notifier is inside its own signal: let the event loop delete it.
        peer.notifier->setEnabled(false);
        peer.notifier.release()->deleteLater();
        peers_.erase(found);
    }
    if (complete && onFiles_) onFiles_(paths);
}

bool InstanceChannel::sendToRunning(const std::vector<std::string>& paths,
                                    std::chrono::milliseconds timeout) {
    const auto path = socketPath();
    if (!path) return false;
    UniqueFd fd = connectLocal(*path);
    if (!fd) return false;
    const std::string data = encode(paths);
    if (!writeAll(fd.get(), data.data(), data.size())) return false;
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reply.size() < acknowledgement.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd.get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[16];
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply.compare(0, acknowledgement.size(), acknowledgement) == 0;
}

}  // namespace daverost::platform
