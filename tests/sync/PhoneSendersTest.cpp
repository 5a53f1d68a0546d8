// Registration, file notices and files sent to the fake phone, through the tunnel and over the
// cable in plain HTTP.
#include <gtest/gtest.h>

#include <future>

#include "sync/PlainPhoneClient.h"
#include "sync/SenderFixture.h"
#include "sync/UserNotifications.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const Json okScript = {{"routes",
                        {{{"method", "PUT"}, {"path", "/Download/*"}, {"status", 201}},
                         {{"method", "POST"}, {"path", "/mirel-api/*"}, {"status", 200}}}}};

class PhoneSenders : public SenderFixture {
  protected:
    Json only(const PhoneApi& phone, const std::string& path, std::size_t expected = 1) {
        for (const auto& entry : phone.waitForRequests(expected))
            if (entry.value("path", "") == path) return entry;
        ADD_FAILURE() << "no request for " << path;
        return Json::object();
    }
    std::size_t countOf(const PhoneApi& phone, const std::string& path) {
        std::size_t n = 0;
        for (const auto& entry : phone.waitForRequests(0, 0ms)) n += entry.value("path", "") == path;
        return n;
    }
    const TransferTaskItem& sendAndWait(const std::filesystem::path& file) {
        manager->sendFileToPhone(file);
        EXPECT_TRUE(pumpUntil([&] { return appState.hasEnded(1); }));
        return appState.transfers.front();
    }
};

TEST_F(PhoneSenders, RegistrationTellsThePhoneTheWifiAddressThroughTheTunnel) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript, "127.0.0.2");
    DiscoveredDevice device;
    device.ipAddress = "127.0.0.2";
    device.port = phone.port();
    device.authToken = token;

    manager->registerMacIPOnPhone(device);
    EXPECT_EQ(manager->currentToken(), token);
    const Json entry = only(phone, "/mirel-api/register-mac");
    EXPECT_EQ(entry.value("transport", ""), "tunnel");
    EXPECT_EQ(entry.value("method", ""), "POST");
    EXPECT_EQ(PhoneApi::header(entry, "Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(PhoneApi::header(entry, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Json::parse(phone.body(entry)), (Json{{"ip", "192.0.2.7"}}));
}

TEST_F(PhoneSenders, RegistrationOverTheCableGoesToTheForwardedPort) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript);
    appState.usbTunnelActive = true;
    forwardPort = static_cast<std::uint16_t>(phone.port());
    DiscoveredDevice device;
    device.ipAddress = "198.51.100.9";  // not reachable: the forward must be used
    device.port = 8080;
    device.authToken = token;

    manager->registerMacIPOnPhone(device);
    EXPECT_EQ(Json::parse(phone.body(only(phone, "/mirel-api/register-mac"))), (Json{{"ip", "192.0.2.7"}}));
}

TEST_F(PhoneSenders, RegistrationWithoutWifiAddressSendsNothingYetAcceptsTheToken) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript);
    activate("127.0.0.1", phone.port());
    wifiAddress = std::nullopt;

    manager->registerMacIPOnPhone(*appState.device);
    EXPECT_EQ(manager->currentToken(), token);
    EXPECT_TRUE(phone.waitForRequests(1, 1500ms).empty());
}

// Without a key the token and the data would travel in clear: only the cable's forward at
// 127.0.0.1 gets plain HTTP, a phone on the network gets nothing.
TEST_F(PhoneSenders, WithoutKeyPlainRequestsGoOnlyOverTheCable) {
    struct Case {
        const char* host;
        bool usb;
        bool delivered;
    };
    for (const Case& c : {Case{"127.0.0.1", true, true}, Case{"127.0.0.2", false, false}}) {
        SCOPED_TRACE(c.host);
        const auto folder = home / c.host;
        std::filesystem::create_directories(folder);
        PhoneApi phone(folder, "plain", std::nullopt, token, okScript, c.host);
        activate(c.host, phone.port());
        appState.usbTunnelActive = c.usb;
        forwardPort = static_cast<std::uint16_t>(phone.port());

        manager->registerMacIPOnPhone(*appState.device);
        manager->sendClipboardToPhone("schowek");
        if (c.delivered) {
            const auto entries = phone.waitForRequests(2);
            ASSERT_EQ(entries.size(), 2u);
            for (const auto& entry : entries) {
                EXPECT_EQ(entry.value("transport", ""), "plain");
                EXPECT_EQ(PhoneApi::header(entry, "Authorization"), std::string("Bearer ") + token);
            }
        } else {
            EXPECT_TRUE(phone.waitForRequests(1, 1500ms).empty());
        }
    }
}

TEST_F(PhoneSenders, FileGoesThroughTheTunnelWithProgressThenTheNotice) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript, "127.0.0.2");
    activate("127.0.0.2", phone.port());
    const auto file = makeFile("zdjęcie 1.bin", 200'000);

    const auto& item = sendAndWait(file);
    EXPECT_EQ(item.status, TransferState::completed);
    EXPECT_EQ(item.fileName, "zdjęcie 1.bin");
    EXPECT_EQ(item.direction, TransferDirection::toPhone);
    EXPECT_EQ(item.transport, "Wi-Fi");
    EXPECT_EQ(item.totalBytes, 200'000);
    EXPECT_EQ(item.transferredBytes, 200'000);
    EXPECT_EQ(item.localURL, file);
    EXPECT_GE(appState.updates, 1);
    ASSERT_FALSE(appState.progress.empty());
    EXPECT_EQ(appState.progress.front(), 0.0);
    EXPECT_EQ(appState.progress.back(), 1.0);  // the last block always gets through
    ASSERT_GE(appState.statuses.size(), 3u);
    EXPECT_EQ(appState.statuses.front(), "Wysyłanie zdjęcie 1.bin (Wi-Fi)...");
    EXPECT_EQ(appState.statuses[appState.statuses.size() - 2], "zdjęcie 1.bin • 100% (0.2/0.2 MB)");
    EXPECT_EQ(appState.statuses.back(), "Wysłano zdjęcie 1.bin do Download (Wi-Fi)");

    const Json put = only(phone, "/Download/zdj%C4%99cie%201.bin", 2);
    EXPECT_EQ(put.value("method", ""), "PUT");
    EXPECT_EQ(put.value("body_length", 0), 200'000);
    EXPECT_TRUE(put.value("complete", false));
    EXPECT_EQ(PhoneApi::header(put, "Content-Type"), "application/octet-stream");
    const Json notice = only(phone, "/mirel-api/notify-file", 2);
    EXPECT_EQ(Json::parse(phone.body(notice)), (Json{{"name", "zdjęcie 1.bin"}}));
}

TEST_F(PhoneSenders, OverTheCableTheFileIsLabelledUsbAndGoesToTheForward) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript);
    activate("198.51.100.9", 8080);
    appState.usbTunnelActive = true;
    forwardPort = static_cast<std::uint16_t>(phone.port());

    const auto& item = sendAndWait(makeFile("a.txt", 0));
    EXPECT_EQ(item.status, TransferState::completed);
    EXPECT_EQ(item.transport, "USB-C");
    EXPECT_EQ(appState.updates, 0);  // an empty file shows no progress
    EXPECT_EQ(appState.statuses.back(), "Wysłano a.txt do Download (USB-C)");
    EXPECT_EQ(only(phone, "/Download/a.txt", 2).value("body_length", -1), 0);
}

TEST_F(PhoneSenders, ThePhonesReplyDecidesTheOutcome) {
    struct Case {
        const char* name;
        Json reply;
        TransferState state;
    };
    const std::vector<Case> cases = {
        {"201", {{"status", 201}}, TransferState::completed},
        {"300", {{"status", 300}}, TransferState::failed},
        {"404", {{"status", 404}}, TransferState::failed},
        {"cut without reply", {{"drop", true}}, TransferState::failed},
        {"reset", {{"drop", true}, {"reset", true}}, TransferState::failed},
    };
    storeKey();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = home / c.name;
        std::filesystem::create_directories(folder);
        Json route = c.reply;
        route["method"] = "PUT";
        route["path"] = "/Download/*";
        PhoneApi phone(folder, "tunnel", key, token, Json{{"routes", {route}}});
        activate("127.0.0.1", phone.port());
        appState.transfers.clear();
        appState.statuses.clear();

        const auto& item = sendAndWait(makeFile("plik.bin", 100'000));
        EXPECT_EQ(item.status, c.state);
        const bool sent = c.state == TransferState::completed;
        EXPECT_EQ(appState.statuses.back(),
                  sent ? "Wysłano plik.bin do Download (USB-C)" : "Błąd wysyłania plik.bin");
        pumpFor(300ms);
        EXPECT_EQ(countOf(phone, "/mirel-api/notify-file"), sent ? 1u : 0u);
    }
}

// Cancelled at the first progress report: the rest of the file is not sent, and no notice.
TEST_F(PhoneSenders, CancelStopsAnUploadMidwayAndNoNoticeFollows) {
    constexpr std::size_t size = 64u << 20;
    for (const bool tunnel : {false, true}) {  // without a key first: storing one is for good
        SCOPED_TRACE(tunnel ? "tunnel" : "plain over the cable");
        const auto folder = home / (tunnel ? "tunnel" : "plain");
        std::filesystem::create_directories(folder);
        if (tunnel) storeKey();
        PhoneApi phone(folder, tunnel ? "tunnel" : "plain", key, token, okScript);
        activate("198.51.100.9", 8080);
        appState.usbTunnelActive = true;
        forwardPort = static_cast<std::uint16_t>(phone.port());
        appState.transfers.clear();
        appState.updates = 0;

        manager->sendFileToPhone(makeFile("duzy.bin", size));
        ASSERT_TRUE(pumpUntil([&] { return appState.updates > 0; }));
        manager->cancelTransfer(appState.transfers.front().id);

        ASSERT_TRUE(pumpUntil([&] { return appState.hasEnded(1); }));
        EXPECT_EQ(appState.transfers.front().status, TransferState::cancelled);
        EXPECT_EQ(appState.statuses.back(), "Anulowano: duzy.bin");
        for (const auto& entry : phone.waitForRequests(1, 3s)) {
            EXPECT_NE(entry.value("path", ""), "/mirel-api/notify-file");
            EXPECT_LT(entry.value("body_length", 0), static_cast<std::int64_t>(size));
        }
        EXPECT_EQ(manager->activeUploadCount(), 0u);
    }
}

TEST_F(PhoneSenders, PlainUploadOverTheCableCompletesWithTheBearerToken) {
    PhoneApi phone(home.path(), "plain", std::nullopt, token, okScript);
    activate("198.51.100.9", 8080);
    appState.usbTunnelActive = true;
    forwardPort = static_cast<std::uint16_t>(phone.port());

    const auto& item = sendAndWait(makeFile("notatka.txt", 70'000));
    EXPECT_EQ(item.status, TransferState::completed);
    EXPECT_EQ(appState.progress.back(), 1.0);
    const Json put = only(phone, "/Download/notatka.txt", 2);
    EXPECT_EQ(put.value("transport", ""), "plain");
    EXPECT_EQ(put.value("body_length", 0), 70'000);
    EXPECT_EQ(PhoneApi::header(put, "Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(Json::parse(phone.body(only(phone, "/mirel-api/notify-file", 2))),
              (Json{{"name", "notatka.txt"}}));
}

// The phone takes the whole file but never answers: the upload ends at its overall limit rather
// than waiting for the status as long as a single read may.
TEST_F(PhoneSenders, APlainUploadWaitingForTheStatusEndsAtItsOverallLimit) {
    const Json silent = {{"routes", {{{"method", "PUT"}, {"path", "/Download/*"}, {"hang", true}}}}};
    PhoneApi phone(home.path(), "plain", std::nullopt, token, silent);
    sync::PlainUpload upload("127.0.0.1", phone.port(), "/Download/cisza.bin", token,
                             makeFile("cisza.bin", 100'000),
                             {std::chrono::seconds(300), std::chrono::seconds(2)});
    auto running = std::async(std::launch::async, [&] { return upload.run({}); });
    const bool ended = running.wait_for(60s) == std::future_status::ready;
    if (!ended) upload.cancel();
    ASSERT_TRUE(ended) << "still waiting for the phone's status";
    const auto outcome = running.get();
    EXPECT_FALSE(outcome.status);
    EXPECT_EQ(outcome.error, "przekroczony czas");
    EXPECT_EQ(only(phone, "/Download/cisza.bin").value("body_length", 0), 100'000);
}

// Progress of a plain upload is reported at a pace the panel can follow, not once per block; the
// last report says all of it went.
TEST_F(PhoneSenders, PlainUploadProgressIsThrottled) {
    PhoneApi phone(home.path(), "plain", std::nullopt, token, okScript);
    activate("198.51.100.9", 8080);
    appState.usbTunnelActive = true;
    forwardPort = static_cast<std::uint16_t>(phone.port());
    constexpr std::size_t size = 32u << 20;  // 512 blocks of 64 KiB

    const auto& item = sendAndWait(makeFile("seria.bin", size));
    EXPECT_EQ(item.status, TransferState::completed);
    EXPECT_LT(appState.updates, 128);
    EXPECT_EQ(appState.progress.back(), 1.0);
}

TEST_F(PhoneSenders, WithoutKeyAFileForAPhoneOnTheNetworkFailsAndNothingIsSent) {
    PhoneApi phone(home.path(), "plain", std::nullopt, token, okScript, "127.0.0.2");
    activate("127.0.0.2", phone.port());

    const auto& item = sendAndWait(makeFile("tajne.txt", 1000));
    EXPECT_EQ(item.status, TransferState::failed);
    EXPECT_EQ(appState.statuses.back(), "Błąd wysyłania tajne.txt");
    EXPECT_TRUE(phone.waitForRequests(1, 1s).empty());
}

TEST_F(PhoneSenders, WithoutAnActivePhoneOnlyTheStatusSaysSo) {
    manager->sendFileToPhone(makeFile("x.txt", 10));
    EXPECT_TRUE(appState.transfers.empty());
    EXPECT_EQ(appState.statuses, std::vector<std::string>{"Brak połączonego telefonu"});
    EXPECT_FALSE(manager->currentPhoneEndpoint());
}

}  // namespace
}  // namespace daverost::testing

namespace daverost::testing {
namespace {

// A port past 65535 that would name the phone's real port if cut to 32 bits.
TEST_F(PhoneSenders, APortOutOfRangeReachesNothingEvenWhenItsLowBitsNameThePhone) {
    storeKey();
    PhoneApi phone(home.path(), "tunnel", key, token, okScript, "127.0.0.2");
    const std::int64_t wrapped = phone.port() + (std::int64_t(1) << 32);
    DiscoveredDevice device;
    device.ipAddress = "127.0.0.2";
    device.port = wrapped;
    device.authToken = token;
    manager->registerMacIPOnPhone(device);

    activate("127.0.0.2", wrapped);
    const auto& item = sendAndWait(makeFile("daleko.txt", 1000));
    EXPECT_EQ(item.status, TransferState::failed);
    EXPECT_TRUE(phone.waitForRequests(1, 1s).empty());
}

// The category is registered with the notification center the service was given.
TEST(NotificationPermission, IsAskedOfTheGivenCenter) {
    struct RecordingCenter : sync::UserNotificationCenter {
        void registerCategoryAndRequestAuthorization() override { ++registrations; }
        void deliver(const std::string&, const std::string&, const Json&) override {}
        int registrations = 0;
    };
    auto center = std::make_shared<RecordingCenter>();
    MacSyncManager::Dependencies dependencies;
    dependencies.receiverPort = 0;
    dependencies.notificationCenter = center;
    MacSyncManager manager(std::move(dependencies));
    manager.requestNotificationPermission();
    EXPECT_EQ(center->registrations, 1);
}

}  // namespace
}  // namespace daverost::testing
