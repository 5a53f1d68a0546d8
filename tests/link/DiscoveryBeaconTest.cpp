/*
 * Checks the path of a discovery beacon from sealed datagram to device entry. A Python script
 * plays the phone and seals datagrams for a fixed moment; the vault opens them with a given key
 * and a given "now", so clock limits and replays are tested without waiting. The replay cache is
 * then tested alone, for how long it remembers a nonce and what it drops when full. The last test
 * takes bodies that are already open and checks which fields are required and which fall back to
 * defaults.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "link/CryptoManager.h"
#include "link/DiscoveryBeacon.h"
#include "platform/Crypto.h"
#include "support/ChildProcess.h"
#include "support/HexBytes.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

using testing::hex;
using testing::unhex;

// Two different keys of the right length: one the datagrams are normally sealed with, one for the
// wrong-key cases.
const SymmetricKey phoneKey(Bytes(32, 0x11));
const SymmetricKey otherKey(Bytes(32, 0x22));
// A fixed "now" so the clock window is tested to the millisecond.
const TimePoint testNow{std::chrono::milliseconds(1'750'000'000'123)};

// Datagrams sealed by the fake phone, by case name.
std::map<std::string, Bytes> phoneDatagrams() {
    // The script gets the key, the moment to seal for in milliseconds and the second key. Passing
    // testNow in keeps its send times in step with the clock the tests hand to the vault.
    testing::ChildProcess phone(
        {"/usr/bin/python3", (testing::sourceDirectory() / "tests/link/beacon_datagrams.py").string(),
         hex(phoneKey.bytes()), std::to_string(beacon::millisecondsSince1970(testNow)),
         hex(otherKey.bytes())},
        testing::fakePhoneEnvironment());
    std::map<std::string, Bytes> datagrams;
    // One JSON object per line, with a case name and the datagram in hex, until readLine has no
    // more to give.
    while (const auto line = phone.readLine()) {
        const auto item = nlohmann::json::parse(*line);
        datagrams[item["name"]] = unhex(item["hex"]);
    }
    // Catches a script that failed after it had already printed some of its datagrams.
    EXPECT_EQ(phone.stop(), 0);
    return datagrams;
}

// The vault is made anew for each test, so its replay cache starts empty.
class BeaconOpenerTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home_;
    CryptoManager vault_{home_ / ".local/share"};
};

TEST_F(BeaconOpenerTest, TableOfDatagrams) {
    auto datagrams = phoneDatagrams();
    // Checked before the altered datagrams are added below; it notices a script that gained or
    // lost a case.
    ASSERT_EQ(datagrams.size(), 15u);
    // Works on a copy, so the genuine datagram stays in the map for its own case.
    const auto mutated = [&](const std::string& from, auto change) {
        Bytes data = datagrams.at(from);
        change(data);
        return data;
    };
    // Byte 24 is the last of the 25-byte header and byte 6 lies in the nonce. Both travel in the
    // open, and a change of one bit there must still make the datagram unacceptable.
    datagrams["time altered"] = mutated("chacha", [](Bytes& d) { d[24] ^= 1; });
    datagrams["nonce altered"] = mutated("chacha", [](Bytes& d) { d[6] ^= 1; });
    datagrams["tag altered"] = mutated("aesgcm", [](Bytes& d) { d.back() ^= 0x80; });
    // The smallest datagram with a body has 25 header bytes, 1 body byte and a 16-byte tag, 42 in
    // all. One byte less leaves no room for a body.
    datagrams["41 bytes"] = mutated("one-byte body", [](Bytes& d) { d.pop_back(); });
    datagrams["extra byte"] = mutated("chacha", [](Bytes& d) { d.push_back(0); });
    datagrams["empty"] = {};
    datagrams["header only"] = mutated("chacha", [](Bytes& d) { d.resize(25); });

    struct Case {
        const char* name;
        const SymmetricKey* key;
        bool accepted;
    };
    // The order matters, as the cases share one vault. "other key" is first refused under the
    // wrong key and then accepted under its own, which works only if a refusal leaves no trace in
    // the replay cache.
    const Case cases[] = {
        {"chacha", &phoneKey, true},        {"aesgcm", &phoneKey, true},
        {"age 60000", &phoneKey, true},     {"age 60001", &phoneKey, false},
        {"future 60000", &phoneKey, true},  {"future 60001", &phoneKey, false},
        {"future 55000", &phoneKey, true},  {"other key", &phoneKey, false},
        {"other key", &otherKey, true},     {"version 2", &phoneKey, false},
        {"magic QRVX", &phoneKey, false},   {"one-byte body", &phoneKey, false},
        {"array body", &phoneKey, false},   {"string body", &phoneKey, false},
        {"not utf-8", &phoneKey, false},    {"empty object", &phoneKey, true},
        {"time altered", &phoneKey, false}, {"nonce altered", &phoneKey, false},
        {"tag altered", &phoneKey, false},  {"41 bytes", &phoneKey, false},
        {"extra byte", &phoneKey, false},   {"empty", &phoneKey, false},
        {"header only", &phoneKey, false},
    };
    std::size_t acceptedCount = 0;
    for (const auto& c : cases) {
        const Bytes& data = datagrams.at(c.name);
        const auto body = vault_.decryptBeacon(data.data(), data.size(), *c.key, testNow);
        EXPECT_EQ(body.has_value(), c.accepted) << c.name;
        if (body) {
            ++acceptedCount;
            EXPECT_TRUE(body->is_object()) << c.name;
            // The empty object is a valid beacon body but has no device_id, and reading a missing
            // key from a const JSON value is not allowed.
            if (std::string(c.name) != "empty object") {
                EXPECT_EQ((*body)["device_id"], "p1") << c.name;
            }
        }
        // Only accepted beacons enter the replay cache.
        EXPECT_EQ(vault_.replayCacheSize(), acceptedCount) << c.name;
    }
}

TEST_F(BeaconOpenerTest, ReplayIsRefusedWhileTheTimestampCouldPassTheClockCheck) {
    const auto datagrams = phoneDatagrams();
    const Bytes& data = datagrams.at("chacha");
    // A forged or wrongly keyed attempt does not block the genuine beacon.
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), otherKey, testNow));
    EXPECT_TRUE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow));
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow));
    // Half a minute later the send time would still pass the clock check, so the refusal must come
    // from the remembered nonce.
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow + 30s));
    EXPECT_FALSE(vault_.decryptBeacon(data.data(), data.size(), phoneKey, testNow + 66s));  // stale by now

    // Each beacon is judged by its own nonce: another one is accepted once, then refused too.
    const Bytes& old = datagrams.at("age 60000");
    // Judged at the very moment it was sent, so its age is 0 and it is fresh; 1 ms later just the
    // nonce can refuse it.
    EXPECT_TRUE(vault_.decryptBeacon(old.data(), old.size(), phoneKey, testNow - 60s));
    EXPECT_FALSE(vault_.decryptBeacon(old.data(), old.size(), phoneKey, testNow - 60s + 1ms));

    // From a phone whose clock runs 55 s ahead the beacon stays fresh until 115 s after it was
    // accepted, long past the replay window; its last fresh moment included.
    const Bytes& ahead = datagrams.at("future 55000");
    EXPECT_TRUE(vault_.decryptBeacon(ahead.data(), ahead.size(), phoneKey, testNow));
    // 66 s is past the 65 s minimum. At 115 s the beacon's age is 115 - 55 = 60 s, which the clock
    // check still accepts, so the cache must refuse it.
    for (const auto later : {66s, 90s, 115s}) {
        EXPECT_FALSE(vault_.decryptBeacon(ahead.data(), ahead.size(), phoneKey, testNow + later))
            << later.count() << " s later";
    }
}

// Spreads the number over two bytes so that more than 256 nonces stay distinct: 299 gives 0x2B and
// 0x01. The other bytes are zero.
beacon::Nonce numberedNonce(int i) {
    beacon::Nonce nonce{};
    nonce[0] = static_cast<std::uint8_t>(i);
    nonce[1] = static_cast<std::uint8_t>(i >> 8);
    return nonce;
}

// A nonce is kept until its beacon's send time can no longer pass the clock check, and never less
// than 65 s after it was accepted.
TEST(BeaconReplayCache, RemembersANonceWhileItsBeaconCouldBeAcceptedAgain) {
    // The longer of two limits counts: less than 65 s after acceptance, or up to and including 60
    // s after the send time. A clock 30 s behind gains nothing from the second, 5 s ahead gives 5
    // + 60 = 65 s inclusive, and 55 s ahead gives 115 s.
    const struct {
        const char* clock;
        std::chrono::milliseconds sentAfterAcceptance, lastRemembered;
    } cases[] = {
        {"in step", 0s, 65s - 1ms}, {"30 s behind", -30s, 65s - 1ms}, {"5 s ahead", 5s, 65s},
        {"55 s ahead", 55s, 115s},  {"60 s ahead", 60s, 120s},
    };
    for (const auto& c : cases) {
        beacon::ReplayCache cache;
        cache.record(beacon::Nonce{1}, testNow,
                     beacon::millisecondsSince1970(testNow + c.sentAfterAcceptance));
        EXPECT_TRUE(cache.seenRecently(beacon::Nonce{1}, testNow + c.lastRemembered)) << c.clock;
        // One millisecond past the last remembered moment the nonce must be forgotten, which pins
        // the limit from both sides.
        EXPECT_FALSE(cache.seenRecently(beacon::Nonce{1}, testNow + c.lastRemembered + 1ms)) << c.clock;
        EXPECT_FALSE(cache.seenRecently(beacon::Nonce{2}, testNow)) << c.clock;
    }
}

TEST(BeaconReplayCache, PruningWhenFullDropsOnlyNoncesThatCanNoLongerBeReplayed) {
    beacon::ReplayCache cache;
    const TimePoint now = testNow;
    // One second beyond the 65 s minimum, so a nonce accepted then survives only if its send time
    // was ahead.
    const TimePoint accepted = now - 66s;
    // Three groups of a hundred: expired, accepted equally long ago but sent by a fast clock, and
    // recent.
    for (int i = 0; i < 300; ++i) {
        if (i < 100) {
            cache.record(numberedNonce(i), accepted, beacon::millisecondsSince1970(accepted));
        } else if (i < 200) {  // sent by a clock 55 s ahead: replayable for 49 s more
            cache.record(numberedNonce(i), accepted, beacon::millisecondsSince1970(accepted + 55s));
        } else {
            cache.record(numberedNonce(i), now - 10s, beacon::millisecondsSince1970(now - 10s));
        }
    }
    EXPECT_EQ(cache.size(), 300u);
    // The lookup is what prunes the full cache, bringing it from 300 entries to 200. The nonce
    // asked for has a nonzero third byte, so it matches none of the numbered ones.
    EXPECT_FALSE(cache.seenRecently(beacon::Nonce{0xEE, 0xEE, 0xEE}, now));
    EXPECT_EQ(cache.size(), 200u);
    std::array<int, 3> remembered{};  // of the stale, the ahead and the recent hundred
    // i / 100 picks the group, so the totals show which hundred was dropped and not just how many
    // entries.
    for (int i = 0; i < 300; ++i) remembered[i / 100] += cache.seenRecently(numberedNonce(i), now) ? 1 : 0;
    EXPECT_EQ(remembered, (std::array<int, 3>{0, 100, 100}));
}

TEST(BeaconFields, RequiredKeysDefaultsAndTypes) {
    const nlohmann::json full = {{"device_id", "p1"}, {"device_name", "Pixel"}, {"service_port", 8080},
                                 {"battery_pct", 55}, {"is_charging", true},    {"carrier_name", "Orange"},
                                 {"signal_level", 3}, {"transport", "usb"},     {"auth_token", "tok"}};
    // The address is passed in by the caller; an ip_address inside the body has no effect, as the
    // last change below confirms.
    const auto device = beacon::deviceFromBeacon(full, "192.168.1.50", testNow);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (DiscoveredDevice{"p1", "Pixel", "192.168.1.50", 8080, 55, true, ConnectionType::usb,
                                         testNow, "tok", "Orange", 3}));

    // Just the three required keys. The missing ones become 100 percent, not charging, Wi-Fi,
    // empty texts and a signal level of -1.
    const nlohmann::json minimal = {{"device_id", "p1"}, {"device_name", "Pixel"}, {"service_port", 8080}};
    EXPECT_EQ(*beacon::deviceFromBeacon(minimal, "10.0.0.2", testNow),
              (DiscoveredDevice{"p1", "Pixel", "10.0.0.2", 8080, 100, false, ConnectionType::wifi, testNow,
                                "", "", -1}));

    struct Change {
        const char* key;
        nlohmann::json value;  // null: remove the key
        bool accepted;
        // Left empty where the body is refused or nothing more is to be checked; an empty function
        // tests as false and is skipped.
        std::function<bool(const DiscoveredDevice&)> check;
    };
    // A required key that is missing or of the wrong type refuses the beacon, while an optional
    // one falls back to its default. The port may be written as 8080.0, being a whole number, but
    // not as 8080.5; a battery level of 80.5 just gives the default 100.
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
        // Starts again from the full body, so a result can be traced to the one key that was
        // changed.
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
