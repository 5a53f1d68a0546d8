#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Keychain.h"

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

TEST(Keychain, MemoryKeychainReplacesOnWrite) {
    MemoryKeychain keychain;
    EXPECT_FALSE(keychain.read("item").has_value());
    keychain.write("item", "one");
    keychain.write("item", "two");
    EXPECT_EQ(keychain.read("item"), "two");
}

}  // namespace
}  // namespace daverost::platform
