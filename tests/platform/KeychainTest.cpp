#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/Keychain.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

TEST(Keychain, WithoutASecretServiceEveryItemReadsAsMissing) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = bus ? bus : "";
    // A bus address nobody listens on: the store is absent, reads give nothing, writes fail.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/daverost-test-bus", 1);
    SecretServiceKeychain keychain;
    EXPECT_FALSE(keychain.write("daverost_test_item", "token"));
    EXPECT_FALSE(keychain.read("daverost_test_item").has_value());
    if (bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A real Secret Service (gnome-keyring) on a session bus of the test's own, in a temporary home.
TEST(Keychain, RoundTripThroughARealSecretService) {
    testing::TemporaryHome home;
    const auto runtime = home / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // No service activation: the only Secret Service on this bus is the one started below.
    const auto config = home / "session.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << runtime.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\""
           " eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    testing::ChildProcess bus(
        {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    const auto address = bus.readLine(std::chrono::seconds(10));
    ASSERT_TRUE(address.has_value()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    // The login keyring is made and unlocked with the password on standard input.
    testing::ChildProcess keyring({"/bin/sh", "-c",
                                   "printf daverost-test | exec /usr/bin/gnome-keyring-daemon --foreground "
                                   "--components=secrets --unlock"});

    SecretServiceKeychain keychain;
    bool written = false;
    for (int attempt = 0; attempt < 100 && !written; ++attempt) {
        written = keychain.write("daverost_test_item", "first token");
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(written) << "the Secret Service took no secret";
    EXPECT_EQ(keychain.read("daverost_test_item"), "first token");
    EXPECT_FALSE(keychain.read("daverost_other_item").has_value()) << "items are kept apart by name";

    const std::string secret = "zażółć\x01 token with spaces and \"quotes\" " + std::string(300, 'x');
    ASSERT_TRUE(keychain.write("daverost_test_item", secret));
    EXPECT_EQ(keychain.read("daverost_test_item"), secret) << "a second write replaces the first";
    ASSERT_TRUE(keychain.write("daverost_other_item", "other"));
    EXPECT_EQ(keychain.read("daverost_test_item"), secret);
    EXPECT_EQ(keychain.read("daverost_other_item"), "other");

    // What this store holds is seen by the next program too: the service keeps it.
    SecretServiceKeychain again;
    EXPECT_EQ(again.read("daverost_test_item"), secret);
}

TEST(Keychain, MemoryKeychainReplacesOnWrite) {
    MemoryKeychain keychain;
    EXPECT_FALSE(keychain.read("item").has_value());
    keychain.write("item", "one");
    keychain.write("item", "two");
    EXPECT_EQ(keychain.read("item"), "two");
}

}  // namespace
}  // namespace daverost::platform
