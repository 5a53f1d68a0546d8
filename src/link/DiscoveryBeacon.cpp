/*
 * Turns a raw datagram into a description of the phone that sent it, in steps that can each refuse
 * it. parseFrame comes first, because openBody relies on the length it checked; the opened JSON
 * then goes to deviceFromBeacon. The clock check and the replay cache are separate pieces for the
 * caller to combine, and they are tied together: the cache uses the drift limit to work out how
 * long a nonce must be remembered.
 */
#include "link/DiscoveryBeacon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "link/CryptoManager.h"
#include "platform/Crypto.h"

namespace daverost::beacon {

namespace crypto = platform::crypto;

std::optional<Frame> parseFrame(const std::uint8_t* data, std::size_t size) {
    // Tested before any byte is read. It also leaves openBody at least one ciphertext byte, 42 -
    // 25 - 16 = 1; a shorter size would wrap its unsigned subtraction.
    if (size < minimumLength) return std::nullopt;
    if (!std::equal(CryptoManager::magicBytes.begin(), CryptoManager::magicBytes.end(), data))
        return std::nullopt;
    if (data[4] != CryptoManager::protocolVersion) return std::nullopt;
    std::uint64_t timestamp = 0;
    for (std::size_t i = 0; i < 8; ++i) timestamp = (timestamp << 8) | data[timestampOffset + i];
    return Frame{data, size, data + nonceOffset, timestamp};
}

std::uint64_t millisecondsSince1970(TimePoint time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // A clock set before 1970 counts as 0, where a plain cast would wrap to a huge value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool withinClockWindow(std::uint64_t timestampMs, std::uint64_t nowMs, std::uint64_t maxDriftMs) {
    // The values are unsigned, so the smaller is taken from the larger: 100,000 and 160,000 give
    // 60,000 either way round.
    const std::uint64_t difference = nowMs > timestampMs ? nowMs - timestampMs : timestampMs - nowMs;
    return difference <= maxDriftMs;
}

std::optional<nlohmann::json> openBody(const Frame& frame, const std::uint8_t* key, std::size_t keySize) {
    if (keySize != crypto::keyLength) return std::nullopt;
    // The send time travels unencrypted, but as additional data it is covered by the tag, so a
    // changed time makes the open fail. The parts fill the array: 4 + 1 + 8 bytes.
    std::uint8_t aad[13];
    std::memcpy(aad, frame.data, 4);
    aad[4] = 0x01;
    std::memcpy(aad + 5, frame.data + timestampOffset, 8);

    const std::uint8_t* ciphertext = frame.data + bodyOffset;
    const std::size_t ciphertextSize = frame.size - bodyOffset - tagLength;
    const std::uint8_t* tag = frame.data + frame.size - tagLength;
    std::vector<std::uint8_t> plaintext(ciphertextSize);

    // The frame doesn't say which cipher sealed it, so both are tried with the same key.
    for (const auto algorithm : {crypto::Aead::chaCha20Poly1305, crypto::Aead::aes256Gcm}) {
        crypto::AeadCipher cipher(algorithm, key);
        if (!cipher.open(frame.nonce, ciphertext, ciphertextSize, tag, plaintext.data(), aad, sizeof aad))
            continue;
        auto body =
            nlohmann::json::parse(plaintext.begin(), plaintext.end(), nullptr, /*allow_exceptions=*/false);
        // Malformed text parses to a discarded value instead of throwing; that isn't an object
        // either, so the loop moves on to the next cipher.
        if (body.is_object()) return body;
    }
    return std::nullopt;
}

bool ReplayCache::seenRecently(const Nonce& nonce, TimePoint now) {
    if (forgetAt_.size() > 256) prune(now);
    const auto it = forgetAt_.find(nonce);
    // An entry past its time may still sit in the map until a prune, so presence alone doesn't
    // count as seen.
    return it != forgetAt_.end() && now < it->second;
}

void ReplayCache::record(const Nonce& nonce, TimePoint now, std::uint64_t timestampMs) {
    // A send time beyond the clock window never passed the check; capping it keeps the sum below
    // in range.
    const std::uint64_t sent = std::min(timestampMs, millisecondsSince1970(now) + maxClockDriftMs);
    // The clock check compares whole milliseconds, so it refuses the beacon from this moment on.
    const TimePoint refused{std::chrono::milliseconds(sent + maxClockDriftMs + 1)};
    // With now at N ms and a send time of N + 60,000, the clock check refuses from N + 120,001,
    // which outlasts the 65 s window. With N - 60,000 it refuses from N + 1, so the window
    // decides.
    forgetAt_[nonce] = std::max(now + replayWindow, refused);
    if (forgetAt_.size() > 512) prune(now);
}

void ReplayCache::prune(TimePoint now) {
    std::erase_if(forgetAt_, [&](const auto& entry) { return entry.second <= now; });
}

namespace {

std::optional<std::int64_t> integerValue(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {  // 80.0 is integral; 80.5 is not
        const double value = it->get<double>();
        // The bounds stay inside 2^63, about 9.22e18, because casting a double beyond the int64
        // range is undefined.
        if (value == std::trunc(value) && value >= -9.2e18 && value <= 9.2e18)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> stringValue(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<DiscoveredDevice> deviceFromBeacon(const nlohmann::json& body, const std::string& sender,
                                                 TimePoint now) {
    if (!body.is_object()) return std::nullopt;
    auto id = stringValue(body, "device_id");
    auto name = stringValue(body, "device_name");
    const auto port = integerValue(body, "service_port");
    if (!id || !name || !port) return std::nullopt;

    DiscoveredDevice device;
    device.id = std::move(*id);
    device.name = std::move(*name);
    device.ipAddress = sender;
    device.port = *port;
    // The fallback also replaces a value of the wrong kind: 80.5 or the string "80" becomes 100.
    device.batteryPct = integerValue(body, "battery_pct").value_or(100);
    const auto charging = body.find("is_charging");
    device.isCharging = charging != body.end() && charging->is_boolean() && charging->get<bool>();
    device.connectionType =
        stringValue(body, "transport") == "usb" ? ConnectionType::usb : ConnectionType::wifi;
    device.lastSeen = now;
    device.authToken = stringValue(body, "auth_token").value_or("");
    device.carrierName = stringValue(body, "carrier_name").value_or("");
    device.signalLevel = integerValue(body, "signal_level").value_or(-1);
    return device;
}

}  // namespace daverost::beacon
