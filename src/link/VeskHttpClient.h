#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "link/VeskTunnel.h"
#include "platform/Bytes.h"
#include "platform/Socket.h"

namespace daverost {

// One HTTP/1.1 request to the phone's API through a fresh encrypted tunnel, keyed with the active
// phone's key (CryptoManager::getTunnelKey); the reply is read until the phone closes the
// connection or a read times out. Every call blocks and uses its own socket, so any number may run
// at once.
//
// The request head carries Host, Authorization: Bearer, Content-Type and Content-Length where
// they apply, and Connection: close. After the request the sending side is shut down, except
// towards "127.0.0.1" (the phone behind the cable's forwarded port).
class VeskHttpClient {
  public:
    VeskHttpClient() = delete;

    struct DataReply {
        int status = 0;  // 0 when the status line is unreadable
        Bytes data;      // every byte after the head
    };
    using CancelTest = std::function<bool()>;
    using ProgressCallback = std::function<void(std::int64_t sent, std::int64_t total)>;

    static constexpr int cancelled = -2;  // putFile's result when the cancel test said so
    static constexpr int putFileTimeoutSeconds = 300;
    // Replies are kept whole in memory; one larger than this is refused unless a request says
    // otherwise.
    static constexpr std::size_t maxReplyBytes = std::size_t{128} << 20;

    // A blocking IPv4 connection to a dotted-quad address (no name lookup) whose reads and
    // writes time out after `timeoutSeconds`; invalid on failure.
    static platform::UniqueFd connectSocket(const std::string& host, std::int64_t port, int timeoutSeconds);

    // POST with a body; the status and the reply body. Nothing on any failure, and also when the
    // reply was cut off before the length its head declared.
    static std::optional<DataReply> postForData(const std::string& host, std::int64_t port,
                                                const std::string& path, const std::string& token,
                                                const std::string& contentType, const Bytes& body,
                                                int timeoutSeconds);
    // POST with a body; only the reply's status.
    static std::optional<int> postForStatus(const std::string& host, std::int64_t port,
                                            const std::string& path, const std::string& token,
                                            const std::string& contentType, const Bytes& body,
                                            int timeoutSeconds);
    // GET; the body of a complete 200 or 206 reply no larger than `maxBytes` (head included).
    static std::optional<Bytes> getBytes(const std::string& host, std::int64_t port, const std::string& path,
                                         const std::string& token, int timeoutSeconds,
                                         std::size_t maxBytes = maxReplyBytes);
    // PUT of a file streamed in 64 KiB records, `fileSize` sent as the Content-Length. The cancel
    // test runs before every read; progress is reported on the calling thread after every
    // record. The status, `cancelled`, or nothing.
    static std::optional<int> putFile(const std::string& host, std::int64_t port, const std::string& path,
                                      const std::string& token, const std::filesystem::path& fileURL,
                                      std::int64_t fileSize, const CancelTest& shouldCancel = {},
                                      const ProgressCallback& onProgress = {});

    // The status of the reply's first line; the rest is left unread.
    static std::optional<int> readHttpStatusCode(VeskTunnel& tunnel);
};

}  // namespace daverost
