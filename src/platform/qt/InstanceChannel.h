#pragma once

#include <QObject>

#include <chrono>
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

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket's path; nothing when no private folder can be had (wrong owner or mode).
    static std::optional<std::filesystem::path> socketPath();

    // Becomes the running instance: false when another one answers or the socket can't be made.
    bool listen(FilesHandler onFiles);

    // Sends absolute paths to the running instance; true once it acknowledged them.
    static bool sendToRunning(const std::vector<std::string>& paths,
                              std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The paths as the protocol carries them: each followed by a NUL byte.
    static std::string encode(const std::vector<std::string>& paths);
    static std::vector<std::string> decode(const std::string& data);

  private:
    struct Peer;
    void acceptConnections();
    void readPeer(int fd);

    int listener_ = -1;
    std::filesystem::path path_;
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::vector<std::unique_ptr<Peer>> peers_;
    FilesHandler onFiles_;
};

}  // namespace daverost::platform
