// The discovery beacon opener: datagrams from anyone on the network, opened with a known key,
// then read for the phone's fields.
//
// Input: the first byte picks the mode.
//   even: the rest is a datagram as it arrives (frame checks, clock window, both ciphers).
//   odd:  the second byte picks the cipher, the rest is a plaintext that a holder of the key
//         seals into a fresh beacon, so the JSON body reader is reached too. Such a beacon must
//         open exactly when the plaintext is a JSON object.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../bench/link/SealedBeacon.h"
#include "link/CryptoManager.h"
#include "link/DiscoveryBeacon.h"
#include "platform/Crypto.h"

using namespace daverost;

namespace {

CryptoManager& vault() {
    static CryptoManager* instance = [] {
        char pattern[] = "/tmp/beacon-fuzz-XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (!folder) std::abort();
        return new CryptoManager(folder);
    }();
    return *instance;
}

const SymmetricKey key(Bytes(32, 0x5A));
const TimePoint baseTime{std::chrono::milliseconds(1'750'000'000'000)};

void readFields(const nlohmann::json& body, TimePoint now) {
    if (const auto device = beacon::deviceFromBeacon(body, "192.0.2.1", now)) {
        if (device->id.empty() && device->name.empty() && device->port == 0) return;  // keep the result used
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static std::uint64_t counter = 0;
    if ((data[0] & 1) == 0) {
        if (const auto body = vault().decryptBeacon(data + 1, size - 1, key, baseTime))
            readFields(*body, baseTime);
        return 0;
    }
    if (size < 2) return 0;
    ++counter;
    const TimePoint now = baseTime + std::chrono::seconds(counter);  // lets the replay cache prune
    const Bytes datagram = beacon::sealLikeAPhone(
        data[1] & 1 ? platform::crypto::Aead::aes256Gcm : platform::crypto::Aead::chaCha20Poly1305,
        key.bytes(), counter, beacon::millisecondsSince1970(now),
        std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    const auto body = vault().decryptBeacon(datagram.data(), datagram.size(), key, now);
    const bool isObject =
        size > 2 &&
        nlohmann::json::parse(data + 2, data + size, nullptr, /*allow_exceptions=*/false).is_object();
    if (body.has_value() != isObject) std::abort();
    if (body) readFields(*body, now);
    // The same beacon again is a replay.
    if (body && vault().decryptBeacon(datagram.data(), datagram.size(), key, now)) std::abort();
    return 0;
}
