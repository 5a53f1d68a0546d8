#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "link/DeviceModels.h"
#include "platform/Bytes.h"

namespace daverost::beacon {

// Datagram: "QRVN" | version 1 | nonce (12) | send time, ms since 1970, u64 big-endian (8)
//           | ciphertext (at least 1 byte) | tag (16).
// Additional data: the magic, the byte 01 and the time bytes.
constexpr std::size_t nonceOffset = 5;
constexpr std::size_t nonceLength = 12;
constexpr std::size_t timestampOffset = 17;
constexpr std::size_t bodyOffset = 25;
constexpr std::size_t tagLength = 16;
constexpr std::size_t minimumLength = bodyOffset + 1 + tagLength;  // 42
// A beacon passes the clock check while its send time is at most this far from the computer's
// clock, in either direction.
constexpr std::uint64_t maxClockDriftMs = 60'000;
// The least time a nonce is remembered after its beacon was accepted.
constexpr std::chrono::seconds replayWindow{65};

using Nonce = std::array<std::uint8_t, nonceLength>;

// The parts of a datagram that passed the frame checks (length, magic, version). Points into
// the caller's buffer.
struct Frame {
    const std::uint8_t* data;
    std::size_t size;
    const std::uint8_t* nonce;
    std::uint64_t timestampMs;
};

std::optional<Frame> parseFrame(const std::uint8_t* data, std::size_t size);

// Milliseconds since 1970, truncated as the sender's clock is compared.
std::uint64_t millisecondsSince1970(TimePoint time);

// True when the send time is at most `maxDriftMs` away from now, in either direction.
bool withinClockWindow(std::uint64_t timestampMs, std::uint64_t nowMs, std::uint64_t maxDriftMs);

// Opens the body with ChaCha20-Poly1305, then AES-256-GCM; the plaintext must be a JSON object.
std::optional<nlohmann::json> openBody(const Frame& frame, const std::uint8_t* key, std::size_t keySize);

// Nonces of accepted beacons, each kept for as long as its beacon could pass the clock check
// again (a phone whose clock runs ahead sends beacons that stay fresh for up to twice the drift),
// and never less than the replay window after it was accepted. Pruning drops only entries past
// that moment, so a full cache never forgets a nonce that could still be replayed; only beacons
// that opened with a key enter it. Not thread-safe: the vault guards it with its nonceLock.
class ReplayCache {
  public:
    // True when the nonce is still remembered at `now`. Prunes forgotten entries first when the
    // cache holds more than 256.
    bool seenRecently(const Nonce& nonce, TimePoint now);
    // Records the nonce of a beacon sent at `timestampMs` and accepted at `now`; prunes forgotten
    // entries when the cache then holds more than 512.
    void record(const Nonce& nonce, TimePoint now, std::uint64_t timestampMs);
    std::size_t size() const { return forgetAt_.size(); }

  private:
    void prune(TimePoint now);
    std::map<Nonce, TimePoint> forgetAt_;  // from when each nonce may be forgotten
};

// The phone a decoded beacon describes, or nothing when device_id, device_name or an integral
// service_port is missing. Optional keys fall back to their defaults.
std::optional<DiscoveredDevice> deviceFromBeacon(const nlohmann::json& body, const std::string& sender,
                                                 TimePoint now);

}  // namespace daverost::beacon
