#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace daverost {

using TimePoint = std::chrono::system_clock::time_point;

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the stored profile timestamps.
double secondsSinceReferenceDate(TimePoint time);
TimePoint fromSecondsSinceReferenceDate(double seconds);

// How a phone is attached. The raw values are the display texts.
enum class ConnectionType { wifi, usb };
std::string rawValue(ConnectionType type);
std::optional<ConnectionType> connectionTypeFromRawValue(const std::string& raw);

// One phone seen on the network or the cable. Set once, never changed; equality compares every
// field, lastSeen included, so "same phone" questions compare `id`.
struct DiscoveredDevice {
    std::string id;
    std::string name;
    std::string ipAddress;
    std::int64_t port = 0;
    std::int64_t batteryPct = 0;
    bool isCharging = false;
    ConnectionType connectionType = ConnectionType::wifi;
    TimePoint lastSeen{};
    std::string authToken;
    std::string carrierName;
    std::int64_t signalLevel = -1;

    bool operator==(const DiscoveredDevice&) const = default;
};

// The connection state shown to the user.
class ConnectionStatus {
  public:
    enum class Kind { connecting, connected, mounted, error, idle, searching };

    static ConnectionStatus connecting(std::string phone) { return {Kind::connecting, std::move(phone)}; }
    static ConnectionStatus connected(std::string phone) { return {Kind::connected, std::move(phone)}; }
    static ConnectionStatus mounted(std::string phone) { return {Kind::mounted, std::move(phone)}; }
    static ConnectionStatus error(std::string text) { return {Kind::error, std::move(text)}; }
    static ConnectionStatus idle() { return {Kind::idle, {}}; }
    static ConnectionStatus searching() { return {Kind::searching, {}}; }

    Kind kind() const { return kind_; }
    // The phone name or error text of the first four cases; empty otherwise.
    const std::string& payload() const { return payload_; }
    std::string displayText() const;

    bool operator==(const ConnectionStatus&) const = default;

  private:
    ConnectionStatus(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// What the computer offers a phone that pairs with it, shown as a QR code of its pairing URL.
struct PairingPayload {
    std::int64_t version = 1;
    std::string hostId;
    std::string hostName;
    std::string pskBase64;
    std::string localIp;

    std::string toUriString() const;
    nlohmann::json toJson() const;
};

// One paired phone, an element of the paired-device file.
struct PairedDeviceProfile {
    std::string id;
    std::string name;
    std::string pskBase64;
    std::optional<std::string> lastIp;
    TimePoint lastSeen{};

    nlohmann::json toJson() const;
    // Nothing when a required key is missing or of the wrong type.
    static std::optional<PairedDeviceProfile> fromJson(const nlohmann::json& object);

    bool operator==(const PairedDeviceProfile&) const = default;
};

}  // namespace daverost
