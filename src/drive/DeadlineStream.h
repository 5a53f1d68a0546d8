#pragma once

#include <chrono>

#include "drive/ByteStream.h"

namespace daverost {

// A client socket read against an overall deadline: each read waits only for what is left of
// it, so a peer trickling a byte now and then can't keep the read going past it. Once lifted
// it reads as the socket does. Writes always pass straight through.
class DeadlineStream : public ByteStream {
  public:
    DeadlineStream(SocketStream& socket, std::chrono::milliseconds limit)
        : socket_(socket), deadline_(std::chrono::steady_clock::now() + limit) {}

    bool readSome(Bytes& out, std::size_t max) override;
    std::size_t readInto(std::uint8_t* out, std::size_t capacity) override;
    bool write(const std::uint8_t* data, std::size_t size) override { return socket_.write(data, size); }
    using ByteStream::write;
    void shutdownWrite() override { socket_.shutdownWrite(); }
    void lift() { lifted_ = true; }

  private:
    // False when the deadline passes before anything can be read.
    bool readableInTime() const;
    SocketStream& socket_;
    std::chrono::steady_clock::time_point deadline_;
    bool lifted_ = false;
};

}  // namespace daverost
