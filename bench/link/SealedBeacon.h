/*
 * Builds one complete beacon datagram: the clear header is filled first, since parts of it feed
 * the nonce and the authenticated data, then the sealed body is appended.
 */
#pragma once

// A beacon as a paired phone seals it, for the benchmark and the fuzz target (the computer
// itself never sends beacons).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "link/DiscoveryBeacon.h"
#include "platform/Crypto.h"

namespace daverost::beacon {

inline Bytes sealLikeAPhone(platform::crypto::Aead cipher, const Bytes& key, std::uint64_t nonceCounter,
                            std::uint64_t timestampMs, std::string_view plaintext) {
    Bytes datagram(bodyOffset, 0);
    std::memcpy(datagram.data(), "QRVN\x01", 5);
    // Copied in the machine's own byte order; any nonce bytes past these eight stay zero, so a key
    // needs a new counter for each beacon.
    std::memcpy(datagram.data() + nonceOffset, &nonceCounter, sizeof nonceCounter);
    // Big-endian: i = 0 shifts by 56 for the top byte, i = 7 by 0 for the lowest.
    for (int i = 0; i < 8; ++i)
        datagram[timestampOffset + i] = static_cast<std::uint8_t>(timestampMs >> (56 - 8 * i));
    // Binds the five leading bytes and the timestamp to the tag, so changing either makes opening
    // fail.
    Bytes aad(13);
    std::memcpy(aad.data(), datagram.data(), 5);
    std::memcpy(aad.data() + 5, datagram.data() + timestampOffset, 8);
    const Bytes nonce(datagram.data() + nonceOffset, datagram.data() + nonceOffset + nonceLength);
    const auto sealed =
        platform::crypto::seal(cipher, key, nonce, Bytes(plaintext.begin(), plaintext.end()), aad);
    if (!sealed) std::abort();
    datagram.resize(bodyOffset + sealed->size());
    std::memcpy(datagram.data() + bodyOffset, sealed->data(), sealed->size());
    return datagram;
}

}  // namespace daverost::beacon
