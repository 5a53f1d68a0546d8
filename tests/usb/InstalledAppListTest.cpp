/*
 * Tests the list of launchable apps from its parts up to the whole lookup. The first tests call
 * the parts directly: reply parsing, name order, launcher query parsing, friendly names and the
 * order of endpoints. AppListFlow then runs the complete listing on a worker thread against fake
 * phone servers and the fake adb, while the test thread serves the main queue. Each flow test sets
 * the application state first, and the logs of the servers and of adb then show which source was
 * asked, and in which order.
 */
#include <gtest/gtest.h>

#include "AppsTestSupport.h"
#include "link/CryptoManager.h"
#include "link/FakePhoneRunner.h"
#include "link/LastAuthToken.h"
#include "platform/Base64.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "support/TemporaryHome.h"
#include "usb/AppNameOrder.h"
#include "usb/FriendlyAppName.h"
#include "usb/InstalledAppList.h"

namespace daverost {
namespace {

using nlohmann::json;
using testing::Args;

// Starts like a PNG file but holds no complete picture; an app carrying it is still expected to
// get an icon.
const std::string pngBase64 =
    platform::base64Encode(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});

std::vector<std::string> ids(const std::vector<VirtualAppTask>& apps) {
    std::vector<std::string> result;
    for (const auto& app : apps) result.push_back(app.id);
    return result;
}

TEST(InstalledAppListTest, PhoneApiReplies) {
    struct Case {
        const char* name;
        std::string body;
        // No value means the reply failed as a whole, so that the caller can go on to another
        // source; an empty array counts as such a failure too.
        std::optional<std::vector<std::string>> ids;
        int icons = 0;
    };
    // An element that isn't an object spoils the whole reply, even beside a good one, while an
    // object lacking a field is merely skipped: without its label a.b is left out and c.d/.M
    // remains. A bad icon costs only the icon, so five apps come back with one icon between them.
    const std::vector<Case> cases = {
        {"one app", R"([{"package":"a.b","component":"a.b/.M","label":"B"}])", {{"a.b/.M"}}, 0},
        {"object, not array", R"({"package":"a.b","component":"a.b/.M","label":"B"})", std::nullopt},
        {"array holding a number", R"([{"package":"a.b","component":"a.b/.M","label":"B"}, 3])",
         std::nullopt},
        {"empty array", "[]", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
        {"element missing a label is skipped",
         R"([{"package":"a.b","component":"a.b/.M"},{"package":"c.d","component":"c.d/.M","label":"D"}])",
         {{"c.d/.M"}}},
        {"no usable element", R"([{"package":1,"component":"a/.b","label":"x"}])", std::nullopt},
        {"icons: PNG kept; bad Base64, non-image and non-string dropped",
         R"([{"package":"p.a","component":"p.a/.A","label":"A","icon":")" + pngBase64 +
             R"("},{"package":"p.b","component":"p.b/.B","label":"B","icon":"not base64!"},)"
             R"({"package":"p.c","component":"p.c/.C","label":"C","icon":"aGVsbG8="},)"
             R"({"package":"p.d","component":"p.d/.D","label":"D","icon":5},)"
             R"({"package":"p.e","component":"p.e/.E","label":"E","icon":""}])",
         {{"p.a/.A", "p.b/.B", "p.c/.C", "p.d/.D", "p.e/.E"}},
         1},
        {"sorted by name, case and diacritics aside",
         R"([{"package":"g","component":"g/.G","label":"gamma"},{"package":"b","component":"b/.B","label":"beta"},)"
         R"({"package":"a","component":"a/.A","label":"Alpha"},{"package":"l","component":"l/.L","label":"Étude"},)"
         R"({"package":"m","component":"m/.M","label":"ezel"}])",
         {{"a/.A", "b/.B", "l/.L", "m/.M", "g/.G"}}},
    };
    for (const auto& c : cases) {
        const auto apps = installedapps::appsFromApiReply(c.body);
        ASSERT_EQ(apps.has_value(), c.ids.has_value()) << c.name;
        if (!apps) continue;
        EXPECT_EQ(ids(*apps), *c.ids) << c.name;
        int icons = 0;
        for (const auto& app : *apps) {
            icons += app.iconImage ? 1 : 0;
            // These are apps that could be started, not running tasks, so the task and window
            // fields stay unset.
            EXPECT_FALSE(app.taskId || app.bounds || app.isVisible || app.isFreeform) << c.name;
        }
        EXPECT_EQ(icons, c.icons) << c.name;
    }
    const auto one = installedapps::appsFromApiReply(cases[0].body);
    EXPECT_EQ((*one)[0].packageName, "a.b");
    EXPECT_EQ((*one)[0].displayName, "B");
}

TEST(InstalledAppListTest, OversizedReplyCountsAsFailed) {
    // The JSON is closed properly, so size is the only thing wrong with it: the icon text alone
    // fills the limit and the rest goes over it.
    std::string body = R"([{"package":"a.b","component":"a.b/.M","label":"B","icon":")";
    body += std::string(installedapps::maxReplyBytes, 'A');
    body += "\"}]";
    EXPECT_FALSE(installedapps::appsFromApiReply(body));
}

TEST(InstalledAppListTest, NamesFollowTheLanguagesOrder) {
    struct Case {
        const char* locale;
        const char* before;
        const char* after;
    };
    // Case-blind, numbers by value, and each language's own letters where it has them.
    const Case cases[] = {
        {"en", "Alpha", "beta"},        {"en", "alpha", "Beta"},  {"en", "App 2", "App 10"},
        {"en", "Zabka", "Żabka"},       {"en", "Żabka", "Zoo"},   {"en", "Étude", "Ezel"},
        {"pl", "Lublin", "Łódź"},       {"pl", "Łódź", "Mapy"},   {"pl", "Zoo", "Żabka"},
        {"pl", "Cyfrowy", "Ćwiczenia"}, {"sv", "Zebra", "Ärlig"}, {"de", "Ärger", "Bahn"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(appNameLess(c.before, c.after, c.locale))
            << c.locale << ": " << c.before << " < " << c.after;
        // Sorting needs a strict order, so the reverse must be false as well. Names that differ
        // only in case are less in neither direction, which makes them equal.
        EXPECT_FALSE(appNameLess(c.after, c.before, c.locale))
            << c.locale << ": " << c.after << " > " << c.before;
    }
    EXPECT_FALSE(appNameLess("alpha", "ALPHA", "en"));
    EXPECT_FALSE(appNameLess("ALPHA", "alpha", "en"));
}

TEST(InstalledAppListTest, EqualNamesKeepTheSourcesOrder) {
    std::vector<VirtualAppTask> apps = {
        {"1", "p1", "Mail", {}, {}, {}, false, false},    {"2", "p2", "mail", {}, {}, {}, false, false},
        {"3", "p3", "Mapy 10", {}, {}, {}, false, false}, {"4", "p4", "MAIL", {}, {}, {}, false, false},
        {"5", "p5", "Mapy 9", {}, {}, {}, false, false},  {"6", "p6", "\xff\xfe", {}, {}, {}, false, false}};
    sortAppsByDisplayName(apps, "pl");
    // Mail, mail and MAIL are equal and keep their order 1, 2, 4. Then 9 sorts before 10, which
    // puts 5 ahead of 3, and the name that isn't valid UTF-8 goes last.
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"1", "2", "4", "5", "3", "6"}));
}

TEST(InstalledAppListTest, LauncherActivitiesOverAdb) {
    // The text mixes good and bad lines: surrounding spaces and the carriage return are stripped,
    // and lines without a slash or with nothing on one side of it are dropped. com.x.y appears
    // twice and only its first activity stays. The result is sorted by display name, hence Chrome,
    // Y, Z.
    const auto apps = installedapps::appsFromLauncherQuery(
        "com.x.y/.A\n  com.x.y/.B\ncom.z/.C\r\nnoslash\ncom.w/\n/only.class\n\n"
        "com.android.chrome/com.google.android.apps.chrome.Main\n");
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"com.android.chrome/com.google.android.apps.chrome.Main",
                                                   "com.x.y/.A", "com.z/.C"}));
    EXPECT_EQ(apps[0].displayName, "Chrome");
    EXPECT_EQ(apps[1].displayName, "Y");
    EXPECT_EQ(apps[2].displayName, "Z");
    for (const auto& app : apps) EXPECT_FALSE(app.iconImage);
}

TEST(InstalledAppListTest, FriendlyNames) {
    // The name is taken from the end of the package, passing over generic parts:
    // com.example.app.ui gives Example. When nothing better is left a generic part is used after
    // all, as with com.android.app. Gmail and Home Assistant can't be formed from their packages,
    // so those names must be known beforehand.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.example.notes", "Notes"},
        {"org.example.wallet", "Wallet"},
        {"com.android.app", "App"},
        {"com.google.android.gm", "Gmail"},
        {"io.homeassistant.companion.android", "Home Assistant"},
        {"com.Android.MAIN", "MAIN"},
        {"pl.mbank", "Mbank"},
        {"com.example.app.ui", "Example"},
    };
    for (const auto& [package, name] : cases) EXPECT_EQ(friendlyAppName(package, ".X"), name) << package;
}

TEST(InstalledAppListTest, EndpointOrder) {
    DiscoveredDevice phone;
    phone.ipAddress = "192.168.1.20";
    phone.port = 49152;
    phone.authToken = "tok";
    DiscoveredDevice loopbackPhone = phone;
    loopbackPhone.ipAddress = "127.0.0.1";
    using E = installedapps::Endpoint;
    struct Case {
        const char* name;
        std::optional<DiscoveredDevice> device;
        bool tunnel, cable;
        std::vector<E> endpoints;
    };
    // An active tunnel puts the forwarded port before the phone's address, while a cable alone
    // puts it after. The phone's own token wins over the saved one, which serves only when there
    // is no phone. A phone at a loopback address adds no endpoint of its own, so without tunnel or
    // cable nothing is left to try.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, false, false, {}},
        {"cable, no phone", std::nullopt, false, true, {{"127.0.0.1", 48153, "saved"}}},
        {"tunnel, no phone", std::nullopt, true, false, {{"127.0.0.1", 48153, "saved"}}},
        {"tunnel first", phone, true, true, {{"127.0.0.1", 48153, "tok"}, {"192.168.1.20", 49152, "tok"}}},
        {"cable after the address",
         phone,
         false,
         true,
         {{"192.168.1.20", 49152, "tok"}, {"127.0.0.1", 48153, "tok"}}},
        {"Wi-Fi only", phone, false, false, {{"192.168.1.20", 49152, "tok"}}},
        {"loopback phone alone", loopbackPhone, false, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installedapps::candidateEndpoints(c.device, c.tunnel, c.cable, "saved", 48153), c.endpoints)
            << c.name;
    }
    std::vector<E> endpoints = {{"192.168.1.20", 49152, "tok"}};
    installedapps::insertForwardedPortFirst(endpoints, "tok", 48153);
    EXPECT_EQ(endpoints.front(), (E{"127.0.0.1", 48153, "tok"}));
    // The same address and port with another token adds no second entry, so the token doesn't
    // count when looking for a duplicate.
    installedapps::insertForwardedPortFirst(endpoints, "other", 48153);
    EXPECT_EQ(endpoints.size(), 2u);
}

// The whole list against fake phones and the fake adb.
class AppListFlow : public ::testing::Test {
  protected:
    // The queue and the key belong to the whole process, so they are set before a manager exists.
    // The fake phones get the same key, which lets both ends understand each other.
    void SetUp() override {
        platform::MainQueue::install(main_);
        CryptoManager::shared().setManualPSK(psk_);
        adb_.setScenario({{"rules",
                           {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
                            {{"prefix", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
                             {"output", "com.z/.C\ncom.x.y/.A\n"}}}},
                          {"default", {{"output", ""}, {"exit", 0}}}});
    }
    void TearDown() override {
        // Detached work (the phone's preparation) holds its manager until done; it must end
        // before the temporary home and its environment go away.
        main_->pumpUntil([&] {
            // The fixture keeps weak pointers only, so they expire once the test's own pointer and
            // the detached work have let go; a strong one here would make this wait in vain.
            return std::all_of(managers_.begin(), managers_.end(),
                               [](const auto& weak) { return weak.expired(); });
        });
        platform::MainQueue::install(nullptr);
    }

    std::shared_ptr<UsbBridgeManager> manager(int forwardPort,
                                              std::shared_ptr<LastAuthToken> savedToken = nullptr) {
        auto configuration = adb_.configuration();
        configuration.apiForwardPort = forwardPort;
        configuration.savedToken = std::move(savedToken);
        configuration.appState = &state_;
        auto bridge = std::make_shared<UsbBridgeManager>(configuration);
        managers_.push_back(bridge);
        return bridge;
    }
    std::vector<VirtualAppTask> list(UsbBridgeManager& bridge) {
        // The listing blocks and also needs reads served on the main thread. Called straight from
        // the test thread, it would wait for a queue that nobody is pumping.
        return testing::runWithMainQueue(*main_, [&] { return bridge.listAllLauncherApps(); });
    }
    std::unique_ptr<testing::FakePhoneServer> phone(const json& reply, const std::string& host,
                                                    const std::string& name) {
        const auto folder = home_ / name;
        std::filesystem::create_directories(folder);
        json route = {{"method", "POST"}, {"path", "/mirel-api/apps"}};
        // The reply's status and body are merged into the route, so a test states only what its
        // phone answers. Different loopback hosts let one server play the forwarded port and
        // another the phone's network address.
        route.update(reply);
        return std::make_unique<testing::FakePhoneServer>(psk_, "tok", json{{"routes", {route}}}, folder,
                                                          host);
    }
    static double requestTime(const testing::FakePhoneServer& server) {
        const auto log = server.waitForLog(1);
        return log.empty() ? -1 : log[0].value("time", -1.0);
    }
    std::size_t adbShellRuns() const {
        std::size_t count = 0;
        // A listing run is "-s", serial, "shell", query, so the query is the fourth argument;
        // shorter calls such as "devices" are ruled out by the size check before the index is
        // used.
        for (const auto& call : adb_.calls())
            count += call.size() > 3 && call[3] == installedapps::launcherQueryLine;
        return count;
    }

    testing::TemporaryHome home_;
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    testing::FakeAdb adb_;
    testing::BridgeAppState state_;
    Bytes psk_ = Bytes(32, 0x42);
    std::vector<std::weak_ptr<UsbBridgeManager>> managers_;
};

const json appsWithIcon = {
    {"status", 200},
    {"body_json", {{{"package", "a.b"}, {"component", "a.b/.M"}, {"label", "B"}, {"icon", pngBase64}}}}};
const json appsWithoutIcon = {{"status", 200},
                              {"body_json", {{{"package", "c.d"}, {"component", "c.d/.N"}, {"label", "D"}}}}};

TEST_F(AppListFlow, TunnelFirstThenThePhonesAddressAndTheCacheAfterwards) {
    // The forwarded port answers 500, so the list has to come from the second candidate, and the
    // request times show that the tunnel was still asked first.
    const auto forwarded = phone({{"status", 500}}, "127.0.0.1", "forwarded");
    const auto wifi = phone(appsWithIcon, "127.0.0.2", "wifi");
    state_.device = DiscoveredDevice{};
    state_.device->ipAddress = "127.0.0.2";
    state_.device->port = wifi->port();
    state_.device->authToken = "tok";
    state_.usbTunnelActive = true;
    auto bridge = manager(forwarded->port());

    const auto apps = list(*bridge);
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"a.b/.M"}));
    ASSERT_TRUE(apps[0].iconImage);
    EXPECT_LT(requestTime(*forwarded), requestTime(*wifi));
    const auto entry = wifi->waitForLog(1)[0];
    EXPECT_EQ(entry["path"], "/mirel-api/apps");
    EXPECT_EQ(entry["authorized"], true);

    // Icons came with it: answered from memory.
    EXPECT_EQ(ids(list(*bridge)), (std::vector<std::string>{"a.b/.M"}));
    // Waits a while for a second request that must not come: the log still holding one entry shows
    // that the second listing asked nobody.
    EXPECT_EQ(wifi->waitForLog(2, std::chrono::milliseconds(300)).size(), 1u);
    EXPECT_EQ(forwarded->waitForLog(2, std::chrono::milliseconds(300)).size(), 1u);
    // With the tunnel already active and a phone that answered, neither a forward nor the adb
    // listing was needed.
    EXPECT_TRUE(adb_.calls().empty());
}

TEST_F(AppListFlow, CableOnlyTriesThePhonesAddressBeforeTheForwardedPort) {
    const auto forwarded = phone(appsWithoutIcon, "127.0.0.1", "forwarded");
    // Status 200 with an object in place of an array isn't a usable list, so the lookup moves on
    // to the forwarded port.
    const auto wifi = phone({{"status", 200}, {"body_json", json::object()}}, "127.0.0.2", "wifi");
    state_.device = DiscoveredDevice{};
    state_.device->ipAddress = "127.0.0.2";
    state_.device->port = wifi->port();
    state_.device->authToken = "tok";
    state_.usbConnected = true;
    auto bridge = manager(forwarded->port());

    EXPECT_EQ(ids(list(*bridge)), (std::vector<std::string>{"c.d/.N"}));
    EXPECT_LT(requestTime(*wifi), requestTime(*forwarded));
    // The forward was set up towards the phone's port before the candidates were tried.
    bool forwardAsked = false;
    for (const auto& call : adb_.calls()) {
        forwardAsked = forwardAsked || std::find(call.begin(), call.end(), "forward") != call.end();
    }
    EXPECT_TRUE(forwardAsked);

    // Without icons the list isn't reused: the phone is asked again.
    list(*bridge);
    EXPECT_EQ(forwarded->waitForLog(2).size(), 2u);
}

TEST_F(AppListFlow, NoPhoneAndNoCableFallsBackToAdbUncached) {
    // No device, cable or tunnel means no candidate endpoints, so the list comes from adb. Its
    // com.z and com.x.y lines come back in the order of their names, Y before Z.
    auto bridge = manager(1);
    const auto apps = list(*bridge);
    EXPECT_EQ(ids(apps), (std::vector<std::string>{"com.x.y/.A", "com.z/.C"}));
    EXPECT_EQ(adbShellRuns(), 1u);
    list(*bridge);
    EXPECT_EQ(adbShellRuns(), 2u);
    EXPECT_EQ(bridge->inspect().cachedInstalledApps, 0u);
}

TEST_F(AppListFlow, NoPhoneWithCableUsesTheSavedTokenOnTheForwardedPort) {
    auto keychain = std::make_shared<platform::MemoryKeychain>();
    // The saved token equals the one the fake phone expects, so the authorized flag below shows
    // that it was really sent.
    keychain->write("daverost_last_auth_token", "tok");
    const auto forwarded = phone(appsWithIcon, "127.0.0.1", "forwarded");
    state_.usbConnected = true;
    auto bridge = manager(forwarded->port(), std::make_shared<LastAuthToken>(keychain));
    EXPECT_EQ(ids(list(*bridge)), (std::vector<std::string>{"a.b/.M"}));
    EXPECT_EQ(forwarded->waitForLog(1)[0]["authorized"], true);
    // Without a known phone there is no port to read from it, so the forward is expected to aim at
    // 49152.
    bool forwardToDefaultPort = false;
    for (const auto& call : adb_.calls()) {
        for (const auto& word : call) forwardToDefaultPort = forwardToDefaultPort || word == "tcp:49152";
    }
    EXPECT_TRUE(forwardToDefaultPort);
}

TEST_F(AppListFlow, EveryEndpointFailingEndsInTheAdbList) {
    // A successful reply with an empty array still counts as a failure. As the phone's address is
    // loopback, it adds no second candidate, and one request is all the server sees before adb
    // takes over.
    const auto forwarded = phone({{"status", 200}, {"body", "[]"}}, "127.0.0.1", "forwarded");
    state_.device = DiscoveredDevice{};
    state_.device->ipAddress = "127.0.0.1";
    state_.device->authToken = "tok";
    state_.usbTunnelActive = true;
    auto bridge = manager(forwarded->port());
    EXPECT_EQ(ids(list(*bridge)), (std::vector<std::string>{"com.x.y/.A", "com.z/.C"}));
    EXPECT_EQ(forwarded->waitForLog(1).size(), 1u);
}

// An empty list says whether adb reached the phone, over the cable or wireless adb, so the
// launcher can tell a phone without adb from one whose listing came back empty.
TEST_F(AppListFlow, AnEmptyListTellsWhetherAdbReachedThePhone) {
    const struct Case {
        const char* what;
        const char* devices;
        bool reached;
    } cases[] = {
        {"the cable", "List of devices attached\nSER1\tdevice\n", true},
        {"wireless adb", "List of devices attached\n192.168.1.20:5555\tdevice\n", true},
        {"wireless adb found by mDNS", "List of devices attached\nadb-R5C-x._adb-tls-connect._tcp\tdevice\n",
         true},
        {"no device", "List of devices attached\n", false},
        {"a device not yet allowed", "List of devices attached\nSER1\tunauthorized\n", false},
    };
    for (const auto& c : cases) {
        // The launcher query falls to the default and prints nothing, so the list is empty in each
        // case and only the device listing decides the answer. A manager made for each case keeps
        // the previous result from carrying over.
        adb_.setScenario({{"rules", {{{"args", {"devices"}}, {"output", c.devices}}}},
                          {"default", {{"output", ""}, {"exit", 0}}}});
        auto bridge = manager(1);
        EXPECT_TRUE(list(*bridge).empty()) << c.what;
        EXPECT_EQ(bridge->launcherListReachedAdb(), c.reached) << c.what;
    }
}

}  // namespace
}  // namespace daverost
