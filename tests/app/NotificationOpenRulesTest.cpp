// Which package a notification opens, what the phone is asked when there is none, and the wait
// for the phone desktop before an app is opened on it.
#include "app/NotificationOpenRules.h"

#include <gtest/gtest.h>

#include "app/DesktopStartWait.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;
using Text = std::optional<std::string>;

// Key and package stay optional, because a notification that lacks one must not be treated as one
// that has it empty.
PhoneNotificationItem item(const std::string& app, Text key, Text package) {
    PhoneNotificationItem notification;
    notification.app = app;
    notification.notifKey = std::move(key);
    notification.packageName = std::move(package);
    return notification;
}

TEST(NotificationOpenRules, PackageOfTheFirstMatchingNotification) {
    // The order matters: the first "Wiadomości" has no package and the second has one, so a search
    // by name that skipped items without a package would answer "com.example.sms". The last item
    // has an empty name, there to be found if an empty search name were compared at all.
    const std::vector<PhoneNotificationItem> recent = {
        item("Wiadomości", "k1", std::nullopt),
        item("Poczta", "k2", "com.example.mail"),
        item("Wiadomości", "k3", "com.example.sms"),
        item("", std::nullopt, "com.example.blank"),
    };
    struct Case {
        const char* name;
        Text key, app, package;
    };
    // A key that matches ends the search even when its item has no package: "k1" with "Poczta"
    // gives nothing, although the name alone would give "com.example.mail". The name is used only
    // when the key is absent or matches no item.
    const std::vector<Case> cases = {
        {"key", "k2", std::nullopt, "com.example.mail"},
        {"key matching an item without a package", "k1", "Poczta", std::nullopt},
        {"name ignoring case, first in list order", std::nullopt, "wiadomości", std::nullopt},
        {"name when the key matches nothing", "k9", "POCZTA", "com.example.mail"},
        {"key compared exactly", "K2", std::nullopt, std::nullopt},
        {"empty key and name match nothing, not an empty app", "", "", std::nullopt},
        {"nothing given", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(notificationPackage(recent, c.key, c.app), c.package) << c.name;
}

TEST(NotificationOpenRules, RequestBodyHoldsWhatIsKnown) {
    struct Case {
        Text key, app, body;
    };
    // Bodies are compared as text, so the order of the fields counts too, "app" before "notifKey".
    // An empty value is left out like an absent one, and when neither is left there is no body at
    // all.
    const std::vector<Case> cases = {
        {"k1", "Poczta", R"({"app":"Poczta","notifKey":"k1"})"},
        {"k1", "", R"({"notifKey":"k1"})"},
        {std::nullopt, "Poczta \"2\"", R"({"app":"Poczta \"2\""})"},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openNotificationBody(c.key, c.app), c.body) << c.key.value_or("-") << c.app.value_or("-");
}

TEST(DesktopStartWait, ChecksEveryQuarterSecondThenSettles) {
    const auto checksOnly = [](int count) { return std::vector<std::chrono::milliseconds>(count, 250ms); };
    auto allChecksThenSettle = checksOnly(25);
    allChecksThenSettle.push_back(700ms);
    struct Case {
        int runningAtCheck;  // 0: never
        std::vector<std::chrono::milliseconds> pauses;
    };
    // Each check comes after a pause, so a desktop found running at check 3 costs three pauses of
    // 250 ms and then the 700 ms one. The settling pause is left out when the desktop never came
    // up.
    const std::vector<Case> cases = {
        {1, {250ms, 700ms}},
        {3, {250ms, 250ms, 250ms, 700ms}},
        {25, allChecksThenSettle},
        {0, checksOnly(25)},  // about 6.25 s, then on without it
    };
    for (const auto& c : cases) {
        std::vector<std::chrono::milliseconds> pauses;
        int checks = 0;
        // Pausing and checking are both passed in, so no real time goes by here. The counter is
        // raised before it is compared and is at least 1, which is why 0 can stand for a desktop
        // that never runs.
        DesktopStartWait::run([&](std::chrono::milliseconds time) { pauses.push_back(time); },
                              [&] { return ++checks == c.runningAtCheck; });
        EXPECT_EQ(pauses, c.pauses) << c.runningAtCheck;
        EXPECT_EQ(checks, c.runningAtCheck ? c.runningAtCheck : 25) << c.runningAtCheck;
    }
}

}  // namespace
}  // namespace daverost
