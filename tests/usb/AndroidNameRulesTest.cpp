/*
 * Puts one table of texts through both of UsbBridgeManager's name checks, so that each row also
 * shows whether a name of one kind passes as the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

struct NameCase {
    std::string text;
    bool package;
    bool component;
};

TEST(AndroidNameRulesTest, AcceptOnlyNamesThatCantChangeAShellLine) {
    // The long rows pin the upper limits from both sides: a package passes at 128 characters and
    // fails at 129, and a component passes at 100 + 1 + 99 = 200 and fails at 201. "-s" must fail
    // because adb would read it as an option.
    const std::vector<NameCase> cases = {
        {"com.example", true, false},
        {"a.b/.M", false, true},
        {"com.example/com.example.Main$Inner", false, true},
        {"ab", true, false},
        {"a", false, false},
        {"a/", false, false},  // two characters: too short for a component
        {"a/b", false, true},
        {std::string(128, 'a'), true, false},
        {std::string(129, 'a'), false, false},
        {std::string(100, 'a') + "/" + std::string(99, 'b'), false, true},
        {std::string(100, 'a') + "/" + std::string(100, 'b'), false, false},
        {"com.example app", false, false},
        {"com.example'x", false, false},
        {"com.example;reboot", false, false},
        {"com.example/.A;reboot", false, false},
        {"com.example/.A$(id)", false, false},
        {"com.exämple", false, false},
        {"com.example\n", false, false},
        {"com.example/.A b", false, false},
        {"-s", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsbBridgeManager::isValidAndroidPackageName(c.text), c.package) << c.text;
        EXPECT_EQ(UsbBridgeManager::isValidAndroidComponent(c.text), c.component) << c.text;
    }
}

}  // namespace
}  // namespace daverost
