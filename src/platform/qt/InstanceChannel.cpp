/*
 * Passes a list of file paths between two processes of the same user over a Unix socket. The
 * sending side connects, writes a header and NUL-terminated names closed by an empty one, then
 * waits for a one-line reply. The receiving side is driven by socket notifiers: it accepts
 * connections, feeds each one's bytes to its own ListReader, and on a complete list replies, drops
 * the connection and calls the handler. listen() must succeed before anything is received, and the
 * receiving half shares its state without locks, so it belongs to one thread.
 */
#include "platform/qt/InstanceChannel.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/Log.h"
#include "platform/Socket.h"

namespace fs = std::filesystem;

namespace daverost::platform {

namespace {

using Clock = std::chrono::steady_clock;

// As an array its sizeof counts the closing NUL, which is sent and checked too: 10 characters and
// the NUL make 11 bytes.
constexpr char header[] = "DVRT-SEND1";
const std::string acknowledgement = "OK\n";
const std::string tooLongReply = "TOO-LONG\n";

// A folder only the user can enter: created 0700, or existing as a real folder of the user
// that nobody else can open.
bool privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat doesn't follow links, so a symlink placed under this name fails the S_ISDIR test even
    // when it leads to a suitable folder.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    // Mask 077 picks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The kernel supplies these credentials, so the peer can't simply claim another user id in its
// data.
bool peerIsUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

bool socketAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too: the zeroed byte after the copied path has to
    // remain as its terminator.
    if (path.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return true;
}

// A non-blocking connection to the socket. A listener whose queue is full (the instance is
// stopped or busy) answers EAGAIN: it is there, but can't be reached yet.
UniqueFd connectLocal(const fs::path& path, bool& listenerBusy) {
    listenerBusy = false;
    sockaddr_un address{};
    if (!socketAddress(path, address)) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return fd;
    listenerBusy = errno == EAGAIN;
    return {};
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll would take that as no time limit. A wait longer than a minute
    // is cut to 60000 ms, and waitFor simply polls again.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits for `events` on `fd` until the deadline; false once it has passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int left = millisecondsLeft(deadline);
        // The time left is rounded down, so 0 may still mean a fraction of a millisecond; only the
        // clock itself decides that the deadline has passed.
        if (left == 0 && Clock::now() >= deadline) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, left);
        // Errors and hang-ups also count as ready; the caller's next send or recv finds out which
        // it is.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// Takes the list as it arrives, in pieces of any size: the header, then each name up to its NUL,
// until an empty name.
class InstanceChannel::ListReader {
  public:
    enum class State { reading, complete, malformed };

    // Once complete or malformed, the state is final and further data is ignored. For example,
    // after the header, "/a" stays pending; a following piece of two NULs first ends that name,
    // then forms the empty name that completes the list.
    State take(std::string_view data) {
        if (state_ != State::reading) return state_;
        const std::size_t searchFrom = pending_.size();  // what came before holds no NUL
        pending_.append(data);
        std::size_t position = 0;
        if (!headerRead_) {
            // Too few bytes to judge yet: even a wrong start is reported only once a full header's
            // length has arrived.
            if (pending_.size() < sizeof header) return state_;
            if (pending_.compare(0, sizeof header, header, sizeof header) != 0)
                return state_ = State::malformed;
            headerRead_ = true;
            position = sizeof header;
        }
        for (;;) {
            // Starting past the bytes already searched keeps a long name that comes in many pieces
            // from being scanned again each time.
            const std::size_t end = pending_.find('\0', std::max(position, searchFrom));
            if (end == std::string::npos) break;
            if (end == position) {
                state_ = State::complete;
                break;
            }
            paths_.push_back(pending_.substr(position, end - position));
            position = end + 1;
        }
        // Finished names are cut off in one go after the loop, leaving only the unfinished tail
        // for the next call.
        pending_.erase(0, position);
        return state_;
    }

    std::vector<std::string> takePaths() { return std::move(paths_); }

  private:
    State state_ = State::reading;
    bool headerRead_ = false;
    std::string pending_;  // the header or a name not yet ended
    std::vector<std::string> paths_;
};

// Members are destroyed in reverse order, so a notifier still held here goes before the descriptor
// it watches is closed.
struct InstanceChannel::Peer {
    UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
    ListReader list;
    std::size_t received = 0;
};

InstanceChannel::InstanceChannel(QObject* parent, std::size_t maxList) : QObject(parent), maxList_(maxList) {}

InstanceChannel::~InstanceChannel() {
    peers_.clear();
    delete acceptNotifier_;
    // listener_ is set only when listen() succeeds, so a channel that found another instance
    // running doesn't remove that instance's socket file.
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

std::optional<fs::path> InstanceChannel::socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder;
    struct stat info {};
    // The variable is used only when it names an absolute path to a folder that is the user's own
    // and closed to others; otherwise the temporary folder serves, with the user id in the name to
    // keep users apart.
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
        // Either kind of path would break the framing: an empty one reads as the end of the list,
        // and one with a NUL inside as two names.
        if (path.empty() || path.find('\0') != std::string::npos) continue;
        data += path;
        data += '\0';
    }
    data += '\0';  // an empty entry ends the list
    return data;
}

// A list cut short still yields the names that were ended by a NUL; only a wrong header yields
// none.
std::vector<std::string> InstanceChannel::decode(const std::string& data) {
    ListReader list;
    if (list.take(data) == ListReader::State::malformed) return {};
    return list.takePaths();
}

bool InstanceChannel::listen(FilesHandler onFiles) {
    const auto path = socketPath();
    if (!path) return false;
    bool busy = false;
    // This probe has to come before the unlink below, which would otherwise take the socket file
    // away from a live instance.
    if (connectLocal(*path, busy) || busy) return false;  // someone listens: that instance runs
    sockaddr_un address{};
    if (!socketAddress(*path, address)) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(path->c_str());  // a socket left by an instance that died
    // The mode is narrowed before listen(), so no connection can be made while the file still has
    // the permissions bind gave it.
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path->c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0) {
        log("Daverost", "Nie udało się otworzyć gniazda programu");
        return false;
    }
    onFiles_ = std::move(onFiles);
    path_ = *path;
    // Ownership passes to the member only after every step has succeeded; until then the early
    // returns leave the descriptor to `fd`.
    listener_ = fd.release();
    acceptNotifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    return true;
}

void InstanceChannel::acceptConnections() {
    // One activation may stand for several waiting connections. The listener is non-blocking, so
    // accept4 fails once the queue is empty and ends the loop.
    for (;;) {
        UniqueFd fd(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) return;
        if (!peerIsUser(fd.get())) continue;
        auto peer = std::make_unique<Peer>();
        const int raw = fd.get();
        peer->fd = std::move(fd);
        peer->notifier = std::make_unique<QSocketNotifier>(raw, QSocketNotifier::Read);
        // The handler keeps the descriptor's number and not a pointer to the peer; readPeer looks
        // it up and does nothing if the peer has gone.
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readPeer(raw); });
        peers_.push_back(std::move(peer));
    }
}

void InstanceChannel::readPeer(int fd) {
    auto found =
        std::find_if(peers_.begin(), peers_.end(), [fd](const auto& peer) { return peer->fd.get() == fd; });
    if (found == peers_.end()) return;
    Peer& peer = **found;
    static char chunk[64 * 1024];  // main thread only
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
        if (got <= 0) break;                                               // gone before the end
        peer.received += static_cast<std::size_t>(got);
        // The limit counts all bytes received, header and NULs included, and is checked before the
        // list sees the chunk, so what a sender can make this process store stays bounded.
        if (peer.received > maxList_) {
            log("Daverost", "Odrzucono zbyt długą listę plików od drugiego uruchomienia (ponad " +
                                std::to_string(maxList_) + " B)");
            writeAll(fd, tooLongReply);
            break;
        }
        const auto state = peer.list.take(std::string_view(chunk, static_cast<std::size_t>(got)));
        // A malformed list is dropped without a reply; the sender sees the connection end and
        // reports a failure.
        if (state == ListReader::State::malformed) break;
        if (state == ListReader::State::complete) {
            // The order matters: endPeer destroys `peer`, so the paths are moved out and the reply
            // is written first. The handler comes last, when nothing here touches peers_ any more,
            // and so the acknowledgement means the list was received, not that it was handled.
            std::vector<std::string> paths = peer.list.takePaths();
            writeAll(fd, acknowledgement);
            endPeer(found);
            if (onFiles_) onFiles_(paths);
            return;
        }
    }
    endPeer(found);
}

void InstanceChannel::endPeer(std::vector<std::unique_ptr<Peer>>::iterator peer) {
    // The notifier is inside its own signal: let the event loop delete it, or the channel if
    // that goes first.
    QSocketNotifier* notifier = (*peer)->notifier.release();
    // Switched off at once, because erasing the peer gives up its descriptor before the event loop
    // gets to delete the notifier.
    notifier->setEnabled(false);
    notifier->setParent(this);
    notifier->deleteLater();
    peers_.erase(peer);
}

InstanceChannel::HandOff InstanceChannel::sendToRunning(const std::vector<std::string>& paths,
                                                        std::chrono::milliseconds timeout) {
    // One deadline covers connecting, sending and waiting for the reply together, not each stage
    // separately.
    const auto deadline = Clock::now() + timeout;
    const auto path = socketPath();
    if (!path) return {};
    const auto unanswered = [&timeout] {
        return HandOff{HandOff::Outcome::failed,
                       "Działający Daverost nie odpowiedział w ciągu " +
                           std::to_string(std::chrono::ceil<std::chrono::seconds>(timeout).count()) + " s"};
    };
    // A listener that can't take the connection yet is waited for; none at all means this
    // process is the one to run.
    UniqueFd fd;
    for (;;) {
        bool busy = false;
        fd = connectLocal(*path, busy);
        if (fd) break;
        // The default HandOff says noneRunning, so the caller goes on to run as the instance
        // itself.
        if (!busy) return {};
        if (Clock::now() >= deadline) return unanswered();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string data = encode(paths);
    // Checked only after connecting: when no instance runs, the list needn't fit the limit and
    // noneRunning is the answer.
    if (data.size() > maxListSize) {
        return {HandOff::Outcome::failed,
                "Lista plików jest zbyt długa, by przekazać ją działającemu "
                "programowi (ponad " +
                    std::to_string(maxListSize >> 20) + " MiB)"};
    }
    for (std::size_t sent = 0; sent < data.size();) {
        if (!waitFor(fd.get(), POLLOUT, deadline)) return unanswered();
        // With MSG_NOSIGNAL, a connection closed by the other side gives an error here and not a
        // SIGPIPE that would end the process. A send may take only part of the data, and `sent`
        // keeps the place.
        const ssize_t written = ::send(fd.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;  // it ended the connection: its reply, if any, says why
        }
    }
    std::string reply;
    // A reply ends at its newline; the 64-byte bound stops the wait on a peer that never sends
    // one, and the longest known reply has 9 bytes.
    while (reply.find('\n') == std::string::npos && reply.size() < 64) {
        if (!waitFor(fd.get(), POLLIN, deadline)) return unanswered();
        char buffer[64];
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    // The whole reply must match, so one cut off by a closing connection counts as a failure and
    // not as delivered.
    if (reply == acknowledgement) return {HandOff::Outcome::delivered, {}};
    if (reply == tooLongReply) {
        return {HandOff::Outcome::failed, "Działający Daverost odrzucił listę plików jako zbyt długą"};
    }
    return {HandOff::Outcome::failed, "Działający Daverost przerwał połączenie, nie przyjmując plików"};
}

}  // namespace daverost::platform
