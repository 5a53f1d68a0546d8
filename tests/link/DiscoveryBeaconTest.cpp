#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "link/CryptoManager.h"
#include "link/DiscoveryBeacon.h"
#include "platform/Crypto.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes unhex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

const SymmetricKey phoneKey(Bytes(32, 0x11));
const SymmetricKey otherKey(Bytes(32, 0x22));
// A fixed "now" so the clock window is tested to the millisecond.
const TimePoint testNow{std::chrono::milliseconds(1'750'000'000'123)};

// Datagrams sealed by the fake phone, by case name.
std::map<std::string, Bytes> phoneDatagrams() {
    testing::ChildProcess phone(
        {"/usr/bin/python3", (testing::sourceDirectory() / "tests/link/beacon_datagrams.py").string(),
         hex(phoneKey.bytes()), std::to_string(beacon::millisecondsSince1970(testNow)),
         hex(otherKey.bytes())},
        testing::fakePhoneEnvironment());
    std::map<std::string, Bytes> datagrams;
    while (const auto line = phone.readLine()) {
        const auto item = nlohmann::json::parse(*line);
        datagrams[item["name"]] = unhex(item["hex"]);
    }
    EXPECT_EQ(phone.stop(), 0);
    return datagrams;
}

class BeaconOpenerTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home_;
    CryptoManager vault_{home_ / ".local/share"};
};

TEST_F(BeaconOpenerTest, TableOfDatagrams) {
    auto datagrams = phoneDatagrams();
    ASSERT_EQ(datagrams.size(), 14u);
    const auto mutated = [&](const std::string& from, auto change) {
        Bytes data = datagrams.at(from);
        change(data);
        return data;
    };
    datagrams["time altered"] = mutated("chacha", [](Bytes& d) { d[24] ^= 1; });
    datagrams["nonce altered"] = mutated("chacha", [](Bytes& d) { d[6] ^= 1; });
    datagrams["tag altered"] = mutated("aesgcm", [](Bytes& d) { d.back() ^= 0x80; });
    datagrams["41 bytes"] = mutated("one-byte body", [](Bytes& d) { d.pop_back(); });
    datagrams["extra byte"] = mutated("chacha", [](Bytes& d) { d.push_back(0); });
    datagrams["empty"] = {};
    datagrams["header only"] = mutated("chacha", [](Bytes& d) { d.resize(25); });

    struct Case {
        const char* name;
        const SymmetricKey* key;
        bool accepted;
    };
    const Case cases[] = {
        {"chacha", &phoneKey, true},         {"aesgcm", &phoneKey, true},
        {"age 60000", &phoneKey, true},      {"age 60001", &phoneKey, false},
        {"future 60000", &phoneKey, true},   {"future 60001", &phoneKey, false},
        {"other key", &phoneKey, false},     {"other key", &otherKey, true},
        {"version 2", &phoneKey, false},     {"magic QRVX", &phoneKey, false},
        {"one-byte body", &phoneKey, false}, {"array body", &phoneKey, false},
        {"string body", &phoneKey, false},   {"not utf-8", &phoneKey, false},
        {"empty object", &phoneKey, true},   {"time altered", &phoneKey, false},
        {"nonce altered", &phoneKey, false}, {"tag altered", &phoneKey, false},
        {"41 bytes", &phoneKey, false},      {"extra byte", &phoneKey, false},
        {"empty", &phoneKey, false},         {"header only", &phoneKey, false},
    };
    std::size_t acceptedCount = 0;
    for (const auto& c : cases) {
        const Bytes& data = datagrams.at(c.name);
        const auto body = vault_.decryptBeacon(data.data(), data.size(), *c.key, testNow);
        EXPECT_EQ(body.has_value(), c.accepted) << c.name;
        if (body) {
            ++acceptedCount;
            EXPECT_TRUE(body->is_object()) << c.name;
            if (std::string(c.name) != "empty object") {
                EXPECT_EQ((*body)["device_id"], "p1") << c.name;
            }
        }
        // Only accepted beacons enter the replay cache.
        EXPECT_EQ(vault_.replayCacheSize(), acceptedCount) << c.name;
    }
}

TEST_F(BeaconOpenerTest, ReplayIsRefusedUntilTheTimestampExpires) {
    const auto datagrams = phoneDatagrams();
    const Bytes& data = datagrams.at("chacha");
    // A forged or wrongly keyed attempt does not block the genuine beacon.
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), otherKey, testNow));
    EXPECT_TRUE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow));
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow));
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow + 30s));
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow + 66s));  // stale by now

    // Each beacon is judged by its own nonce: another one is accepted once, then refused too.
    const Bytes& old = datagrams.at("age 60000");
    EXPECT_TRUE(vault_.decryptBeacon(old.data(), old.size(), phoneKey, testNow - 60s));
    EXPECT_FALSE(vault_.decryptBeacon(old.data(), old.size(), phoneKey, testNow - 60s + 1ms));
}

TEST(BeaconReplayCache, PrunesOnlyWhenFull) {
    beacon::ReplayCache cache;
    const TimePoint now = testNow;
    for (int i = 0; i < 300; ++i) {
        beacon::Nonce nonce{};
        nonce[0] = static_cast<std::uint8_t>(i);
        nonce[1] = static_cast<std::uint8_t>(i >> 8);
        cache.record(nonce, i < 100 ? now - 66s : now - 10s);
    }
    EXPECT_EQ(cache.size(), 300u);
    EXPECT_FALSE(cache.seenRecently(beacon::Nonce{0xEE, 0xEE, 0xEE}, now));
    EXPECT_EQ(cache.size(), 200u);

    // An entry exactly 65 s old counts as expired.
    beacon::ReplayCache edge;
    edge.record(beacon::Nonce{1}, now - 65s);
    EXPECT_FALSE(edge.seenRecently(beacon::Nonce{1}, now));
    EXPECT_TRUE(edge.seenRecently(beacon::Nonce{1}, now - 1ms));
}

TEST(BeaconFields, RequiredKeysDefaultsAndTypes) {
    const nlohmann::json full = {{"device_id", "p1"}, {"device_name", "Pixel"}, {"service_port", 8080},
                                 {"battery_pct", 55}, {"is_charging", true},    {"carrier_name", "Orange"},
                                 {"signal_level", 3}, {"transport", "usb"},     {"auth_token", "tok"}};
    const auto device = beacon::deviceFromBeacon(full, "192.168.1.50", testNow);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (DiscoveredDevice{"p1", "Pixel", "192.168.1.50", 8080, 55, true, ConnectionType::usb,
                                         testNow, "tok", "Orange", 3}));

    const nlohmann::json minimal = {{"device_id", "p1"}, {"device_name", "Pixel"}, {"service_port", 8080}};
    EXPECT_EQ(*beacon::deviceFromBeacon(minimal, "10.0.0.2", testNow),
              (DiscoveredDevice{"p1", "Pixel", "10.0.0.2", 8080, 100, false, ConnectionType::wifi, testNow,
                                "", "", -1}));

    struct Change {
        const char* key;
        nlohmann::json value;  // null: remove the key
        bool accepted;
        std::function<bool(const DiscoveredDevice&)> check;
    };
    const Change changes[] = {
        {"device_id", nullptr, false, {}},
        {"device_name", 5, false, {}},
        {"service_port", nullptr, false, {}},
        {"service_port", "8080", false, {}},
        {"service_port", 8080.5, false, {}},
        {"service_port", 8080.0, true, [](const auto& d) { return d.port == 8080; }},
        {"battery_pct", "80", true, [](const auto& d) { return d.batteryPct == 100; }},
        {"battery_pct", 80.5, true, [](const auto& d) { return d.batteryPct == 100; }},
        {"transport", "USB", true, [](const auto& d) { return d.connectionType == ConnectionType::wifi; }},
        {"transport", 1, true, [](const auto& d) { return d.connectionType == ConnectionType::wifi; }},
        {"is_charging", 1, true, [](const auto& d) { return !d.isCharging; }},
        {"signal_level", "3", true, [](const auto& d) { return d.signalLevel == -1; }},
        {"auth_token", nullptr, true, [](const auto& d) { return d.authToken.empty(); }},
        {"ip_address", "1.2.3.4", true, [](const auto& d) { return d.ipAddress == "192.168.1.50"; }},
    };
    for (const auto& change : changes) {
        auto body = full;
        if (change.value.is_null()) {
            body.erase(change.key);
        } else {
            body[change.key] = change.value;
        }
        const auto result = beacon::deviceFromBeacon(body, "192.168.1.50", testNow);
        EXPECT_EQ(result.has_value(), change.accepted) << change.key << " = " << change.value.dump();
        if (result && change.check) {
            EXPECT_TRUE(change.check(*result)) << change.key << " = " << change.value.dump();
        }
    }
}

}  // namespace
}  // namespace daverost
