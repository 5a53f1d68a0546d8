#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace daverost::platform {

// Hands files from a second start of the program to the one already running, over a local
// socket that only the user can reach: in $XDG_RUNTIME_DIR/daverost, or else in a folder of
// mode 0700 owned by the user under the temporary folder. The running instance also checks the
// peer's user id.
class InstanceChannel : public QObject {
  public:
    using FilesHandler = std::function<void(const std::vector<std::string>& paths)>;

    // The longest list the running instance takes, as encoded.
    static constexpr std::size_t maxListSize = std::size_t{256} << 20;

    // `maxList`: the longest list taken; a longer one is refused, and its sender told so.
    explicit InstanceChannel(QObject* parent = nullptr, std::size_t maxList = maxListSize);
    ~InstanceChannel() override;

    // The socket's path; nothing when no private folder can be had (wrong owner or mode).
    static std::optional<std::filesystem::path> socketPath();

    // Becomes the running instance: false when another one answers or the socket can't be made.
    bool listen(FilesHandler onFiles);

    // How long a second start waits for the running instance to take its list: long enough for
    // one that is busy, stopped for a while or waiting on a password prompt.
    static constexpr std::chrono::milliseconds handOffWait = std::chrono::minutes(2);
    struct HandOff {
        enum class Outcome {
            noneRunning,  // nobody listens: this process is the one to run
            delivered,    // the running instance acknowledged the list
            failed,       // one listens but didn't take the list; `problem` says why
        };
        Outcome outcome = Outcome::noneRunning;
        std::string problem;
    };

    // Sends absolute paths to the running instance, waiting up to `timeout` for it to take them.
    static HandOff sendToRunning(const std::vector<std::string>& paths,
                                 std::chrono::milliseconds timeout = handOffWait);

    // The paths as the protocol carries them: each followed by a NUL byte.
    static std::string encode(const std::vector<std::string>& paths);
    static std::vector<std::string> decode(const std::string& data);

  private:
    class ListReader;
    struct Peer;
    void acceptConnections();
    void readPeer(int fd);
    void endPeer(std::vector<std::unique_ptr<Peer>>::iterator peer);

    std::size_t maxList_;
    int listener_ = -1;
    std::filesystem::path path_;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::vector<std::unique_ptr<Peer>> peers_;
    FilesHandler onFiles_;
};

}  // namespace daverost::platform
