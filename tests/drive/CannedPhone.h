#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace daverost::testing {

// A phone on the cable that answers one request with fixed bytes, then closes: replies no real
// server would give, and a record of exactly what reached it.
class CannedPhone {
  public:
    // `requestBodySize`: the bytes after the request's head it waits for before answering.
    explicit CannedPhone(std::string reply, std::size_t requestBodySize = 0);
    ~CannedPhone();
    CannedPhone(const CannedPhone&) = delete;
    CannedPhone& operator=(const CannedPhone&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Stops taking connections and gives every byte the phone received (empty when nothing
    // connected).
    std::string received();

  private:
    std::string reply_;
    std::size_t requestBodySize_;
    std::string received_;
    platform::TcpListener listener_;
    std::thread thread_;
};

}  // namespace daverost::testing
