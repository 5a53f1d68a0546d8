#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/Bytes.h"
#include "platform/WorkQueue.h"
#include "screen/ScreenStreamWire.h"

namespace daverost {

// Where the stream's results go, always on the main thread.
class PhoneScreenStreamSink {
  public:
    virtual ~PhoneScreenStreamSink() = default;
    virtual void setVideoDimensions(int width, int height) = 0;
    virtual void resetDecoder() = 0;
    // `inFlight` counts the packet against the stream's bound until it is dropped: held on with
    // the frame until it is decoded.
    virtual void enqueueAnnexBFrame(const Bytes& packet, bool isConfig,
                                    std::shared_ptr<const void> inFlight) = 0;
    virtual void setStatusText(const std::string& text) = 0;
};

// The computer's end of the phone screen stream: one plain TCP connection on which the phone
// sends "DVQS", the picture size and length-prefixed H.264 packets, and this end sends "AUTH
// <token>" and then one JSON input event per line. Receiving runs on a serial queue, writing on
// another, so a phone that stops reading never blocks the main thread. The receiver stops reading
// while too many of its packets wait for the main thread or the decoder, so a phone sending
// faster than they keep up is slowed down by its TCP. Main thread only.
class PhoneScreenStream {
  public:
    explicit PhoneScreenStream(PhoneScreenStreamSink& sink);
    ~PhoneScreenStream();
    PhoneScreenStream(const PhoneScreenStream&) = delete;
    PhoneScreenStream& operator=(const PhoneScreenStream&) = delete;

    // Stops any earlier stream, clears the picture and connects (host: a dotted IPv4 address).
    void startTcpReceiver(const std::string& host, std::int64_t port, const std::string& token);
    // One input event as a line; dropped unless a stream is connected.
    void sendInputJSON(const nlohmann::json& event);
    void stopStream();
    bool isStreaming() const;

    // Reads exactly `count` bytes while `isActive` holds; nothing on end of stream, error or stop.
    static std::optional<Bytes> readExact(int fd, std::size_t count, const std::function<bool()>& isActive);

    // Packets read and not yet decoded or dropped: two of the largest, or a second of video.
    static constexpr std::size_t maxBytesInFlight = 2 * std::size_t{screenwire::maxPacketLength};
    static constexpr std::size_t maxPacketsInFlight = 60;

    // Input bytes allowed to wait for a phone that doesn't read; later lines are dropped whole.
    static constexpr std::size_t maxPendingInput = 256 * 1024;

  private:
    struct Run;
    struct Shared;
    static void receive(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run,
                        const std::string& host, std::int64_t port, const std::string& token);

    std::shared_ptr<Shared> shared_;
    platform::WorkQueue netQueue_;
    platform::WorkQueue inputQueue_;
};

}  // namespace daverost
