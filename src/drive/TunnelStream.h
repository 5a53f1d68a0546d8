#pragma once

#include "drive/ByteStream.h"
#include "link/VeskTunnel.h"

namespace daverost {

// The encrypted tunnel as a stream: one thread may read while another writes.
class TunnelStream : public ByteStream {
  public:
    explicit TunnelStream(VeskTunnel& tunnel) : tunnel_(tunnel) {}
    bool readSome(Bytes& out, std::size_t max) override;
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override;
    // Large writes are sealed before this returns and sent behind it; shutdownWrite waits for them.
    bool write(const std::uint8_t* data, std::size_t size) override { return tunnel_.queueWrite(data, size); }
    using ByteStream::write;
    void shutdownWrite() override;

  private:
    VeskTunnel& tunnel_;
    Bytes record_;
    std::size_t used_ = 0;  // bytes of record_ already handed out
};

}  // namespace daverost
