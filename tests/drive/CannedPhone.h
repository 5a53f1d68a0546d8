#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace daverost::testing {

// A phone on the cable that answers one request with fixed bytes: replies no real server would
// give, and a record of exactly what reached it.
class CannedPhone {
  public:
    enum class AfterReply {
        close,
        // Keeps the connection until the bridge ends it, as a server with keep-alive does.
        holdOpen,
    };
    // `requestBodySize`: the bytes after the request's head it waits for before answering.
    explicit CannedPhone(std::string reply, std::size_t requestBodySize = 0,
                         AfterReply afterReply = AfterReply::close);
    ~CannedPhone();
    CannedPhone(const CannedPhone&) = delete;
    CannedPhone& operator=(const CannedPhone&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Stops taking connections and gives every byte the phone received (empty when nothing
    // connected).
    std::string received();
    // Whether the phone was left waiting on the bridge (for the rest of a request, or for the end
    // of a connection it held open) until its own time-out, which is longer than a client's
    // patience in these tests. Stops taking connections.
    bool leftWaiting();

    static constexpr std::chrono::seconds patience{10};

  private:
    void finish();

    std::string reply_;
    std::size_t requestBodySize_;
    AfterReply afterReply_;
    std::string received_;
    bool leftWaiting_ = false;
    platform::TcpListener listener_;
    std::thread thread_;
};

// One request to the bridge from a client that gives up after `patience`: the reply, and whether
// the bridge ended the connection cleanly before that (rather than leaving the client waiting, or
// resetting the connection).
struct ClientExchange {
    std::string reply;
    bool endedInTime = false;
};
ClientExchange exchangeWithin(std::uint16_t port, const std::string& request,
                              std::chrono::milliseconds patience);

}  // namespace daverost::testing
