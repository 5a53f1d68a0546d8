#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CryptoManager.h"
#include "support/ChildProcess.h"

namespace daverost::testing {

// The fake phone serving a temporary folder over WebDAV (through lighttpd) behind its tunnel.
class DavPhone {
  public:
    // `mode`: "tunnel", "plain" or "auto". `uploadBytesPerSecond` paces the request bodies it takes
    // in, as a slow phone would (0: no limit). `keepOpenSeconds` holds each answered connection
    // open that long unless the bridge closes it, as a server with keep-alive does.
    explicit DavPhone(const std::string& mode = "tunnel", const std::string& host = "127.0.0.1",
                      std::int64_t uploadBytesPerSecond = 0, int keepOpenSeconds = 0);
    ~DavPhone();

    std::uint16_t port() const { return port_; }
    std::uint16_t webdavPort() const { return webdavPort_; }  // lighttpd itself
    const std::filesystem::path& root() const { return root_; }
    const SymmetricKey& key() const { return *key_; }
    const std::string& token() const { return token_; }
    // The requests the phone received so far (one JSON object per line of its log).
    std::vector<std::string> logLines() const;

  private:
    std::filesystem::path dir_;
    std::filesystem::path root_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
    std::uint16_t webdavPort_ = 0;
    std::optional<SymmetricKey> key_;
    std::string token_;
};

// One raw HTTP exchange: sends `request` to 127.0.0.1:`port` (then ends its sending side when
// `halfClose`), reads until the peer closes. Nothing when the connection could not be made.
std::optional<std::string> httpExchange(std::uint16_t port, const std::string& request, int timeoutMs = 15000,
                                        bool halfClose = false);

// The status code of a reply text, 0 when none.
int statusOf(const std::string& reply);
std::string bodyOf(const std::string& reply);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

}  // namespace daverost::testing
