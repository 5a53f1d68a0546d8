/*
 * Checks how the link's data types turn into text and back: profiles as JSON, connection types and
 * statuses as display texts, and pairing offers as a URL. Profiles are decoded from a fixture
 * file, compared field by field and encoded again, then decoded once more with one key spoiled at
 * a time. The remaining tests build values directly and pin the exact strings and the meaning of
 * equality.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "link/DeviceModels.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// The path starts at the source tree, so the test does not depend on the working directory. A
// missing file leaves the text empty, and parse then throws, which fails the test.
nlohmann::json loadFixture() {
    std::ifstream file(testing::sourceDirectory() / "tests/link/fixtures/paired_devices.json");
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

TEST(PairedDeviceProfileJson, DecodesFixtureAndWritesTheSameKeysBack) {
    const auto fixture = loadFixture();
    ASSERT_EQ(fixture.size(), 3u);

    const auto a = PairedDeviceProfile::fromJson(fixture[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, "phone-a");
    EXPECT_EQ(a->name, "Pixel 8");
    EXPECT_EQ(a->pskBase64, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    EXPECT_EQ(a->lastIp, "192.168.1.23");
    // 765432100.25 s after 2001-01-01 is 1743739300.25 s after 1970.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(a->lastSeen.time_since_epoch()).count(),
              1'743'739'300'250);

    const auto b = PairedDeviceProfile::fromJson(fixture[1]);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "Galaxy Ś");
    EXPECT_FALSE(b->lastIp);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(b->lastSeen), 978'307'200);  // the reference date itself

    const auto c = PairedDeviceProfile::fromJson(fixture[2]);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->lastIp);  // null reads as absent

    // Written back: the same keys and values, unknown keys dropped, no lastIp when absent.
    auto expectedA = fixture[0];
    // "model" is a key the profile does not know, so it is lost on the way through and has to
    // leave the expected value too.
    expectedA.erase("model");
    EXPECT_EQ(a->toJson(), expectedA);
    // Compared whole: a profile without an address must be written without the key, not with null.
    EXPECT_EQ(b->toJson(), fixture[1]);
    EXPECT_FALSE(c->toJson().contains("lastIp"));
    EXPECT_TRUE(c->toJson()["lastSeen"].is_number_float());
    // A negative value is a moment before the 2001 reference date, here 12.5 s earlier, and
    // survives with its sign and fraction.
    EXPECT_DOUBLE_EQ(c->toJson()["lastSeen"].get<double>(), -12.5);
}

TEST(PairedDeviceProfileJson, RefusesMissingOrMistypedKeys) {
    const auto good = loadFixture()[0];
    // One wrong type per case. Digits in a string are not accepted as a time, and lastIp, though
    // optional, must be a string when it holds anything but null.
    const std::vector<std::pair<std::string, nlohmann::json>> cases = {
        {"id", nullptr},       {"name", 5},    {"pskBase64", nullptr}, {"lastSeen", "765432100"},
        {"lastSeen", nullptr}, {"lastIp", 17}, {"lastIp", false},      {"id", nlohmann::json::array()},
    };
    for (const auto& [key, value] : cases) {
        // A fresh copy, so one key is wrong at a time. After the check with a wrong value the same
        // key is removed, which is an error for all but lastIp.
        auto broken = good;
        broken[key] = value;
        EXPECT_FALSE(PairedDeviceProfile::fromJson(broken)) << key << " = " << value.dump();
        broken.erase(key);
        if (key != "lastIp") {
            EXPECT_FALSE(PairedDeviceProfile::fromJson(broken)) << "without " << key;
        }
    }
    EXPECT_FALSE(PairedDeviceProfile::fromJson(nlohmann::json::array()));
}

TEST(PairedDeviceProfileJson, LastSeenKeepsFractionsOfASecond) {
    const auto now = std::chrono::system_clock::now();
    const PairedDeviceProfile profile{"id", "n", "k", std::nullopt, now};
    const auto decoded = PairedDeviceProfile::fromJson(nlohmann::json::parse(profile.toJson().dump()));
    ASSERT_TRUE(decoded);
    // The time travels as seconds in a double. At around 800 million seconds since 2001
    // neighbouring doubles lie about 0.12 microseconds apart, so exact equality can't be asked
    // for, but a microsecond can.
    EXPECT_LT(std::chrono::abs(decoded->lastSeen - now), std::chrono::microseconds(1));
}

TEST(ConnectionTypeRaw, OnlyTheDisplayTextsAreRawValues) {
    EXPECT_EQ(rawValue(ConnectionType::wifi), "Wi-Fi LAN");
    EXPECT_EQ(rawValue(ConnectionType::usb), "USB-C (High Speed)");
    EXPECT_EQ(connectionTypeFromRawValue("USB-C (High Speed)"), ConnectionType::usb);
    EXPECT_EQ(connectionTypeFromRawValue("Wi-Fi LAN"), ConnectionType::wifi);
    // Matching is exact: short words, another letter case and an empty string give no type. The
    // beacon's "usb" is thus not a raw value.
    for (const char* word : {"usb", "wifi", "wi-fi lan", ""})
        EXPECT_FALSE(connectionTypeFromRawValue(word)) << word;
}

TEST(ConnectionStatusText, DisplayTextsAndEquality) {
    EXPECT_EQ(ConnectionStatus::connecting("Pixel").displayText(), "Łączenie z Pixel...");
    EXPECT_EQ(ConnectionStatus::connected("Pixel").displayText(), "Połączono z Pixel");
    EXPECT_EQ(ConnectionStatus::mounted("Pixel").displayText(), "Pixel zamontowany");
    EXPECT_EQ(ConnectionStatus::error("brak sieci").displayText(), "Błąd: brak sieci");
    EXPECT_EQ(ConnectionStatus::idle().displayText(), "Gotowy");
    EXPECT_EQ(ConnectionStatus::searching().displayText(), "Wyszukiwanie telefonu...");

    // Equality takes in both the kind of status and its text, as the pairs below show by changing
    // one at a time.
    EXPECT_NE(ConnectionStatus::idle(), ConnectionStatus::searching());
    EXPECT_EQ(ConnectionStatus::connected("A"), ConnectionStatus::connected("A"));
    EXPECT_NE(ConnectionStatus::connected("A"), ConnectionStatus::mounted("A"));
    EXPECT_NE(ConnectionStatus::connected("A"), ConnectionStatus::connected("B"));
}

TEST(DiscoveredDeviceEquality, LastSeenCounts) {
    const auto now = std::chrono::system_clock::now();
    const DiscoveredDevice a{"id", "n", "10.0.0.2", 8080, 90, false, ConnectionType::wifi, now, "t", "", -1};
    auto b = a;
    EXPECT_EQ(a, b);
    // The copy differs by a single millisecond in lastSeen, which is enough to make the devices
    // unequal.
    b.lastSeen += std::chrono::milliseconds(1);
    EXPECT_NE(a, b);
}

TEST(PairingUrl, EncodesKeyAndKeepsTheLayout) {
    const PairingPayload payload{1, "host", "Mój Mac",
                                 "ab+/Cd09xyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdef=", "127.0.0.1"};
    // The Base64 signs are escaped (+ as %2B, / as %2F, = as %3D) because a plain + may be read as
    // a space in a query. ó becomes its two UTF-8 bytes, %C3%B3. The host id is left out of the
    // URL and appears in the JSON.
    EXPECT_EQ(payload.toUriString(),
              "daverost://pair?v=1&key=ab%2B%2FCd09xyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdef%3D&ip=127.0.0.1"
              "&name=M%C3%B3j%20Mac");
    const auto json = payload.toJson();
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["hostId"], "host");
    EXPECT_EQ(json["localIp"], "127.0.0.1");
}

}  // namespace
}  // namespace daverost
