/*
 * Converts the link layer's value types to and from their stored, sent and displayed forms: JSON
 * objects, a pairing URL and Polish status lines. Profile timestamps pass through one pair of
 * functions, so toJson and fromJson agree on seconds counted from 2001. Reading a profile back
 * checks each key it uses and yields nothing if one is unusable. No state is shared, so call order
 * doesn't matter.
 */
#include "link/DeviceModels.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/PercentEncoding.h"

namespace daverost {

namespace {

// 2001-01-01 00:00:00 UTC since 1970. Kept apart from the double so fractions survive.
constexpr std::chrono::seconds referenceDate{978'307'200};

// Every byte outside the unreserved set of RFC 3986 becomes %XX, so a value can never end its
// query parameter early (&), add one (=), start a fragment (#) or read as a space (+).
std::string percentEncodeQueryValue(const std::string& text) {
    return platform::percentEncode(text, platform::unreservedMarks);
}

}  // namespace

double secondsSinceReferenceDate(TimePoint time) {
    // The difference is taken in whole clock ticks and only then becomes a double. A time
    // 978,307,200.5 s after 1970 gives 0.5, and one before 2001 comes out negative.
    return std::chrono::duration<double>(time.time_since_epoch() - referenceDate).count();
}

TimePoint fromSecondsSinceReferenceDate(double seconds) {
    // NaN needs the isfinite test: it compares false with everything and would slip past the
    // magnitude check.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        return TimePoint(referenceDate);  // out of range
    const auto sinceReference =
        std::chrono::round<TimePoint::duration>(std::chrono::duration<double>(seconds));
    return TimePoint(referenceDate + sinceReference);
}

std::string rawValue(ConnectionType type) {
    return type == ConnectionType::usb ? "USB-C (High Speed)" : "Wi-Fi LAN";
}

// Has to accept exactly the strings rawValue returns, so a text changed there must change here
// too.
std::optional<ConnectionType> connectionTypeFromRawValue(const std::string& raw) {
    if (raw == "Wi-Fi LAN") return ConnectionType::wifi;
    if (raw == "USB-C (High Speed)") return ConnectionType::usb;
    return std::nullopt;
}

std::string ConnectionStatus::displayText() const {
    switch (kind_) {
        case Kind::connecting:
            return "Łączenie z " + payload_ + "...";
        case Kind::connected:
            return "Połączono z " + payload_;
        case Kind::mounted:
            return payload_ + " zamontowany";
        case Kind::error:
            return "Błąd: " + payload_;
        case Kind::idle:
            return "Gotowy";
        case Kind::searching:
            return "Wyszukiwanie telefonu...";
    }
    return {};
}

std::string PairingPayload::toUriString() const {
    // Base64 can contain +, / and =, so the key is encoded like the names: "ab+/=" becomes
    // "ab%2B%2F%3D". hostId isn't part of the URL; toJson carries it.
    return "daverost://pair?v=" + std::to_string(version) + "&key=" + percentEncodeQueryValue(pskBase64) +
           "&ip=" + percentEncodeQueryValue(localIp) + "&name=" + percentEncodeQueryValue(hostName);
}

nlohmann::json PairingPayload::toJson() const {
    return {{"version", version},
            {"hostId", hostId},
            {"hostName", hostName},
            {"pskBase64", pskBase64},
            {"localIp", localIp}};
}

nlohmann::json PairedDeviceProfile::toJson() const {
    nlohmann::json object = {{"id", id}, {"name", name}, {"pskBase64", pskBase64}};
    // An unknown address leaves the key out; fromJson reads an absent key and a null alike.
    if (lastIp) object["lastIp"] = *lastIp;
    object["lastSeen"] = secondsSinceReferenceDate(lastSeen);
    return object;
}

std::optional<PairedDeviceProfile> PairedDeviceProfile::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    // Yields a pointer into `object`, or null when the key is absent or not a string, so no text
    // is copied until the required keys have passed.
    const auto text = [&](const char* key) -> const nlohmann::json* {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* idValue = text("id");
    const auto* nameValue = text("name");
    const auto* pskValue = text("pskBase64");
    const auto seen = object.find("lastSeen");
    if (!idValue || !nameValue || !pskValue || seen == object.end() || !seen->is_number())
        return std::nullopt;

    PairedDeviceProfile profile;
    profile.id = idValue->get<std::string>();
    profile.name = nameValue->get<std::string>();
    profile.pskBase64 = pskValue->get<std::string>();
    if (const auto ip = object.find("lastIp"); ip != object.end()) {
        if (ip->is_string()) {
            profile.lastIp = ip->get<std::string>();
        } else if (!ip->is_null()) {
            // A lastIp of another type, such as a number, rejects the whole profile although the
            // key is optional.
            return std::nullopt;
        }
    }
    profile.lastSeen = fromSecondsSinceReferenceDate(seen->get<double>());
    return profile;
}

}  // namespace daverost
