#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "link/VeskTunnel.h"
#include "platform/Bytes.h"

namespace daverost::sync {

// The byte stream of one receiver connection: plain from the loopback address, or the tunnel.
class ReceiverStream {
  public:
    virtual ~ReceiverStream() = default;
    // One piece: a decrypted record, or one socket read of at most 64 KiB. Nothing at the end.
    virtual std::optional<Bytes> readPiece() = 0;
    // What arrives next, straight into `out` (room for at least 64 KiB); 0 at the end. For bulk
    // bodies read into one reused buffer.
    virtual std::size_t readInto(std::uint8_t* out, std::size_t capacity) = 0;
    virtual bool send(std::string_view data) = 0;
};

class PlainReceiverStream : public ReceiverStream {
  public:
    explicit PlainReceiverStream(int fd) : fd_(fd) {}
    std::optional<Bytes> readPiece() override;
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override;
    bool send(std::string_view data) override;

  private:
    int fd_;
};

// The tunnel, after the first record that the handshake opened to find the key.
class TunnelReceiverStream : public ReceiverStream {
  public:
    explicit TunnelReceiverStream(VeskTunnel::Accepted accepted)
        : tunnel_(std::move(accepted.tunnel)), firstRecord_(std::move(accepted.firstRecord)) {}
    std::optional<Bytes> readPiece() override;
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override;
    bool send(std::string_view data) override { return tunnel_->writeAll(data); }

  private:
    std::unique_ptr<VeskTunnel> tunnel_;
    std::optional<Bytes> firstRecord_;  // handed out before anything the tunnel reads
};

}  // namespace daverost::sync
