/*
 * Checks the observable application state: what it loads and stores, how its status line follows
 * its sources, how the transfer list changes, and how services and the cable switch reach it. Most
 * tests build an AppState, assign to its properties or call its methods, and read the properties
 * back. Notifications leave through Qt's event loop, so a test that counts them must run the loop
 * first. Settings, CryptoManager and MacSyncManager are shared by the process, so tests put known
 * values there before relying on them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <poll.h>

#include <fstream>

#include "app/AppState.h"
#include "app/ConnectionLifecycle.h"
#include "link/AppStateServices.h"
#include "link/CryptoManager.h"
#include "link/LastAuthToken.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"
#include "platform/Socket.h"
#include "platform/qt/QtMainQueue.h"
#include "support/TemporaryHome.h"
#include "sync/MacSyncManager.h"
#include "usb/UsbAutoSwitch.h"

namespace daverost {
namespace {

using testing::TemporaryHome;

// Qt allows one QCoreApplication at a time and keeps references to argc and argv, so all of them
// are static. The object is never deleted, which leaves it usable for every test in the process
// and avoids tearing Qt down during static destruction.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "app_state_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

class AppStateTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    // Runs the event loop until the queued change emitted have gone out.
    static void settle() {
        // Three passes rather than one, so that events posted while others are being handled get
        // their turn too.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    static TransferTaskItem item(const char* name, std::int64_t total = 0,
                                 TransferState status = TransferState::inProgress) {
        // The id comes from the item's own construction, so a test copies it from the returned
        // item to address the transfer later.
        TransferTaskItem t;
        t.fileName = name;
        t.totalBytes = total;
        t.status = status;
        t.direction = TransferDirection::toMac;
        t.transport = "Wi-Fi";
        return t;
    }

    // gtest builds a new fixture object for each test, so each test gets a home of its own. As a
    // member it exists before SetUp runs and outlasts every AppState made in the test body.
    TemporaryHome home;
};

TEST_F(AppStateTest, FirstLaunchDefaults) {
    ::setenv("LANGUAGE", "pl_PL", 1);
    // The language is chosen while the state is being built, so LANGUAGE has to be set before this
    // line. No language is stored yet, so pl_PL decides, and the first status text is Polish as
    // well.
    AppState state;
    EXPECT_TRUE(state.clipboardSyncEnabled);
    EXPECT_TRUE(state.notificationsEnabled);
    EXPECT_TRUE(state.audioSyncEnabled);
    EXPECT_FALSE(state.autoSwitchToUSB);
    EXPECT_TRUE(state.autoMount);
    EXPECT_EQ(state.appLanguage.get(), AppLanguage::pl);
    EXPECT_EQ(state.statusMessage.get(), "Inicjalizacja...");
    EXPECT_EQ(state.connectionStatus.get(), ConnectionStatus::searching());
    EXPECT_TRUE(state.pairedDeviceProfiles->empty());
    // Creating the state writes no setting.
    EXPECT_FALSE(platform::Defaults::standard().contains("daverost_clipboard_sync"));
    EXPECT_FALSE(platform::Defaults::standard().contains("daverost_app_language"));
    // The services object answers from this state's own value, here the default.
    EXPECT_EQ(state.services().clipboardSyncEnabled(), true);
}

TEST_F(AppStateTest, SettingsArePersistedAndRestored) {
    auto& defaults = platform::Defaults::standard();
    defaults.setString("daverost_clipboard_sync", "no");  // not a Boolean: reads as on
    defaults.setBoolean("daverost_notif_sync", false);
    {
        // The scope destroys the first state, so the one built after it can know the new values
        // only from the stored settings.
        AppState state;
        EXPECT_TRUE(state.clipboardSyncEnabled);
        EXPECT_FALSE(state.notificationsEnabled);
        state.clipboardSyncEnabled = false;
        state.audioSyncEnabled = false;
        state.autoSwitchToUSB = true;
        state.autoMount = false;
        state.notificationsEnabled = false;  // an equal value is stored too
    }
    EXPECT_EQ(defaults.boolean("daverost_clipboard_sync"), false);
    EXPECT_EQ(defaults.boolean("daverost_audio_sync"), false);
    EXPECT_EQ(defaults.boolean("daverost_auto_usb"), true);
    AppState restarted;
    EXPECT_FALSE(restarted.clipboardSyncEnabled);
    EXPECT_FALSE(restarted.notificationsEnabled);
    EXPECT_FALSE(restarted.audioSyncEnabled);
    EXPECT_TRUE(restarted.autoSwitchToUSB);
    // It was set to false above and comes back as true: autoMount starts from its default in every
    // new state.
    EXPECT_TRUE(restarted.autoMount);  // not kept
}

TEST_F(AppStateTest, LanguageToggleAndTexts) {
    platform::Defaults::standard().setString("daverost_app_language", "en");
    AppState state;
    EXPECT_EQ(state.appLanguage.get(), AppLanguage::en);
    // The first argument is the Polish text and the second the English one; which is returned
    // follows appLanguage at the time of the call.
    EXPECT_EQ(state.t("Tak", "Yes"), "Yes");
    state.toggleLanguage();
    EXPECT_EQ(state.t("Tak", "Yes"), "Tak");
    EXPECT_EQ(platform::Defaults::standard().string("daverost_app_language"), "pl");
    state.toggleLanguage();
    EXPECT_EQ(platform::Defaults::standard().string("daverost_app_language"), "en");
}

TEST_F(AppStateTest, DamagedPairedDeviceFileGivesNoProfiles) {
    const auto file = CryptoManager::shared().profilesFileURL;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the broken text is on disk
    // before the state below reads the file.
    std::ofstream(file) << "{not json";
    AppState state;
    EXPECT_TRUE(state.pairedDeviceProfiles->empty());
}

TEST_F(AppStateTest, StatusLineMirror) {
    using Line = std::optional<std::string>;
    // The order matters: the check after the steps uses ">= phoneLeft" to mean either of the last
    // two events.
    enum Target { transfer, desktop, clear, phoneLeft, windowsClosed };
    // Two sources feed one line, and the last non-empty text wins. An empty or missing text leaves
    // the line alone: "a", then "b", then an empty transfer text still shows "b". When the phone
    // leaves or its windows close, the line goes only if the desktop source wrote it last; in that
    // case both sources are emptied, so an older transfer text does not come back.
    const struct {
        const char* name;
        std::vector<std::pair<Target, Line>> steps;
        Line latest;
    } cases[] = {
        {"transfer text", {{transfer, "a"}}, "a"},
        {"desktop text", {{desktop, "b"}}, "b"},
        {"last non-empty wins", {{transfer, "a"}, {desktop, "b"}, {transfer, ""}}, "b"},
        {"nothing leaves it",
         {{transfer, "a"}, {desktop, "b"}, {transfer, ""}, {transfer, std::nullopt}},
         "b"},
        {"clear empties all", {{transfer, "a"}, {clear, std::nullopt}}, std::nullopt},
        {"clear then empty", {{desktop, "a"}, {clear, std::nullopt}, {desktop, ""}}, std::nullopt},
        {"after clear", {{desktop, "a"}, {clear, std::nullopt}, {transfer, "c"}}, "c"},
        {"the phone leaves: its desktop's line goes",
         {{transfer, "a"}, {desktop, "Pulpit 1180×750 (Wi-Fi)"}, {phoneLeft, std::nullopt}},
         std::nullopt},
        {"the windows close: their line goes",
         {{desktop, "Otwarto „Notatki”"}, {windowsClosed, std::nullopt}},
         std::nullopt},
        {"the windows close: a later line stays",
         {{desktop, "Otwarto „Notatki”"}, {transfer, "c"}, {windowsClosed, std::nullopt}},
         "c"},
        {"the phone leaves: a later line stays",
         {{desktop, "Pulpit 1180×750 (Wi-Fi)"}, {transfer, "c"}, {phoneLeft, std::nullopt}},
         "c"},
    };
    for (const auto& c : cases) {
        AppState state;
        for (const auto& [target, text] : c.steps) {
            if (target == transfer) state.lastTransferStatus = text;
            if (target == desktop) state.desktopStatusMessage = text;
            if (target == clear) state.clearSystemMessage();
            // setActiveDevice belongs to the lifecycle's Host interface, which the same services
            // object also implements. Casting to a reference throws std::bad_cast if that ever
            // stops being so, instead of skipping the step.
            if (target == phoneLeft)
                dynamic_cast<ConnectionLifecycle::Host&>(state.services()).setActiveDevice(std::nullopt);
            if (target == windowsClosed) state.services().phoneWindowsClosed();
        }
        EXPECT_EQ(state.latestSystemMessage.get(), c.latest) << c.name;
        // Where the last step emptied the line, the sources behind it must be empty too. Cases
        // whose line survives are left out, since their source still holds its text.
        if (c.steps.back().first == clear || (c.steps.back().first >= phoneLeft && !c.latest)) {
            EXPECT_FALSE(state.lastTransferStatus.get()) << c.name;
            EXPECT_FALSE(state.desktopStatusMessage.get()) << c.name;
        }
    }
}

TEST_F(AppStateTest, ChangesAreCoalescedAndEqualValuesStillNotify) {
    AppState state;
    // Sends out whatever building the state queued, so that the count below starts from zero.
    settle();
    int emitted = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++emitted; });
    std::vector<std::optional<std::string>> seen;
    state.latestSystemMessage.subscribe([&](const auto& value) { seen.push_back(value); });

    state.lastTransferStatus = "x";
    state.isMounted = true;
    state.statusMessage = "y";
    // The three assignments above only queue a notification; nothing is emitted until the event
    // loop runs, and then it is once for all three.
    EXPECT_EQ(emitted, 0);
    settle();
    EXPECT_EQ(emitted, 1);

    state.lastTransferStatus = "x";  // the same text as shown: still a change
    settle();
    EXPECT_EQ(emitted, 2);
    // One entry per assignment to lastTransferStatus, equal text included. Subscribing delivers no
    // current value, or the list would start with an empty entry, and statusMessage does not feed
    // this line.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"x", "x"}));
}

TEST_F(AppStateTest, TransferListOperations) {
    AppState state;
    std::vector<Uuid> ids;
    for (int i = 0; i < 16; ++i) {
        auto t = item(("f" + std::to_string(i)).c_str(), 100);
        ids.push_back(t.id);
        state.registerTransfer(t);
    }
    // The list holds 15 items with the newest in front, so registering the sixteenth drops the
    // oldest, f0.
    ASSERT_EQ(state.transfers->size(), 15u);
    EXPECT_EQ(state.transfers->front().fileName, "f15");
    EXPECT_EQ(state.transfers->back().fileName, "f1");

    // The rows build on each other on one transfer registered with a total of 100. The first sets
    // the total to 50, the next two pass 0 and -1 and must still see 50, and the last lowers it to
    // 45. Only a positive total counts as known.
    const struct {
        const char* name;
        std::int64_t transferred, total;
        std::int64_t expectedTransferred, expectedTotal;
    } updates[] = {
        {"positive total replaces", 10, 50, 10, 50},
        {"zero total keeps", 20, 0, 20, 50},
        {"negative total keeps", 30, -1, 30, 50},
        {"smaller total replaces", 40, 45, 40, 45},
    };
    for (const auto& u : updates) {
        state.updateTransfer(ids[15], u.transferred, u.total);
        EXPECT_EQ(state.transfers->front().transferredBytes, u.expectedTransferred) << u.name;
        EXPECT_EQ(state.transfers->front().totalBytes, u.expectedTotal) << u.name;
    }
    const auto before = state.transfers.get().size();
    // An id that belongs to no listed transfer must neither add an entry nor fail.
    state.updateTransfer(Uuid(), 1, 1);
    EXPECT_EQ(state.transfers->size(), before);
}

TEST_F(AppStateTest, FinishingTransfers) {
    // Completing lifts the byte count to the total when there is one, so 40 of 100 becomes 100.
    // Without a size the 40 stays and progress is still 1.0. Any other ending keeps the bytes
    // moved, giving 40 / 100 = 0.4, and with a total of 0 progress is 0.0 rather than a division
    // by zero.
    const struct {
        const char* name;
        std::int64_t total, moved;
        TransferState ending;
        std::int64_t expectedMoved;
        double progress;
    } cases[] = {
        {"completed with size", 100, 40, TransferState::completed, 100, 1.0},
        {"completed without size", 0, 40, TransferState::completed, 40, 1.0},
        {"failed keeps bytes", 100, 40, TransferState::failed, 40, 0.4},
        {"cancelled keeps bytes", 100, 25, TransferState::cancelled, 25, 0.25},
        {"failed without size", 0, 40, TransferState::failed, 40, 0.0},
    };
    for (const auto& c : cases) {
        AppState state;
        auto t = item(c.name, c.total);
        state.registerTransfer(t);
        // The total of 0 means unknown here and keeps the size given at registration.
        state.updateTransfer(t.id, c.moved, 0);
        state.finishTransfer(t.id, c.ending, std::filesystem::path("/x/" + std::string(c.name)));
        const auto& done = state.transfers->front();
        EXPECT_EQ(done.status, c.ending) << c.name;
        EXPECT_EQ(done.transferredBytes, c.expectedMoved) << c.name;
        EXPECT_DOUBLE_EQ(done.progress(), c.progress) << c.name;
        EXPECT_EQ(done.localURL, std::filesystem::path("/x/" + std::string(c.name))) << c.name;
        // Finishing again without a location must not erase the one already recorded.
        state.finishTransfer(t.id, TransferState::failed, std::nullopt);
        EXPECT_EQ(state.transfers->front().localURL, std::filesystem::path("/x/" + std::string(c.name)))
            << c.name;
    }
}

TEST_F(AppStateTest, TransferProgressClearsWhenNothingRuns) {
    AppState state;
    auto a = item("a", 10);
    auto b = item("b", 10);
    state.registerTransfer(a);
    state.registerTransfer(b);
    state.transferProgress = 0.5;
    state.finishTransfer(Uuid(), TransferState::completed, std::nullopt);
    EXPECT_EQ(state.transferProgress.get(), 0.5);
    // b is still running, so the shared progress value stays; it is cleared when the last running
    // transfer ends, whether that one succeeds or fails.
    state.finishTransfer(a.id, TransferState::completed, std::nullopt);
    EXPECT_EQ(state.transferProgress.get(), 0.5);
    state.finishTransfer(b.id, TransferState::failed, std::nullopt);
    EXPECT_FALSE(state.transferProgress.get());

    // An unknown id leaves it, even when nothing runs.
    state.transferProgress = 0.3;
    state.finishTransfer(Uuid(), TransferState::completed, std::nullopt);
    EXPECT_EQ(state.transferProgress.get(), 0.3);
}

TEST_F(AppStateTest, CancelAndClear) {
    AppState state;
    auto running = item("running", 10);
    auto done = item("done", 10);
    state.registerTransfer(done);
    state.registerTransfer(running);
    state.finishTransfer(done.id, TransferState::completed, std::nullopt);

    state.clearCompletedTransfers();
    ASSERT_EQ(state.transfers->size(), 1u);
    // A second call finds nothing completed and must leave the running transfer alone.
    state.clearCompletedTransfers();
    EXPECT_EQ(state.transfers->size(), 1u);

    // Cancelling has three effects checked below: the item's state, the status text, and the mark
    // in MacSyncManager that the transfer itself can look up.
    state.cancelTransfer(running.id);
    EXPECT_EQ(state.transfers->front().status, TransferState::cancelled);
    EXPECT_EQ(state.lastTransferStatus.get(), "Anulowano transfer pliku");
    EXPECT_EQ(state.latestSystemMessage.get(), "Anulowano transfer pliku");
    EXPECT_TRUE(MacSyncManager::shared().isTransferCancelled(running.id));

    const Uuid unknown;
    // Emptied first, so that the text checked below can only come from cancelling the unknown id.
    state.lastTransferStatus = std::nullopt;
    state.cancelTransfer(unknown);
    EXPECT_TRUE(MacSyncManager::shared().isTransferCancelled(unknown));
    EXPECT_EQ(state.lastTransferStatus.get(), "Anulowano transfer pliku");
    // Clearing removes cancelled entries as well as completed ones; only running transfers are
    // kept.
    state.clearCompletedTransfers();
    EXPECT_TRUE(state.transfers->empty());
}

TEST_F(AppStateTest, ServicesReachTheStateThroughTheBridge) {
    AppState state;
    AppStateServices* services = &state.services();
    ASSERT_NE(services, nullptr);
    services->setLastTransferStatus("Odebrano: a.txt");
    EXPECT_EQ(state.latestSystemMessage.get(), "Odebrano: a.txt");
    services->setNotificationCounts({{"a", 2}});
    services->setTotalNotificationCount(2);
    EXPECT_EQ(state.totalNotificationCount.get(), 2);
    state.isUSBTunnelActive = true;
    // The bridge works in both directions: the tests above write through it, and this reads a
    // value set on the state.
    EXPECT_TRUE(services->isUSBTunnelActive());
}

TEST_F(AppStateTest, CableActivationHandsTheLastTokenToTheReceiver) {
    // The token lives in the keychain; a copy in the settings file is not a source.
    auto keychain = std::make_shared<platform::MemoryKeychain>();
    platform::Defaults::standard().setString("daverost_last_auth_token", "settings-token");
    AppState::Dependencies dependencies;
    dependencies.savedToken = std::make_shared<LastAuthToken>(keychain);
    AppState state(std::move(dependencies));
    state.autoMount = false;
    // The receiver is shared by the process, so its token is set to a known value before checking
    // that it stays.
    MacSyncManager::shared().updateToken("before");
    state.usbAutoSwitch().activateUSBTunnel(48153, "Pixel");
    EXPECT_EQ(MacSyncManager::shared().currentToken(), "before");
    // Written after the state was built and after one activation found nothing, so the token must
    // be read afresh at each activation.
    keychain->write("daverost_last_auth_token", "saved-token");
    state.usbAutoSwitch().activateUSBTunnel(48153, "Pixel");
    EXPECT_EQ(MacSyncManager::shared().currentToken(), "saved-token");
}

// The phone's port is 64-bit on the wire: one that doesn't fit 0–65535 reaches nothing, even
// when its low 32 bits name a listening phone.
TEST_F(AppStateTest, AReplyToAPortOutOfRangeReachesNothing) {
    // The reply's outcome comes back through the main queue, so a queue driven by Qt's loop has to
    // be installed before the state is used.
    auto mainQueue = std::make_shared<platform::QtMainQueue>();
    platform::MainQueue::install(mainQueue);
    CryptoManager::shared().setManualPSK(*platform::crypto::randomBytes(32));
    platform::TcpListener phone;
    ASSERT_TRUE(phone.listen("127.0.0.1", 0, 4));
    {
        AppState state;
        DiscoveredDevice device;
        device.id = "p1";
        device.name = "Pixel";
        device.ipAddress = "127.0.0.1";
        // If the listener got port 40000, this is 4295007296. Cut to 32 bits it would be 40000
        // again and would reach the listener, so the range must be checked on the full value.
        device.port = (std::int64_t(1) << 32) + phone.port();
        device.authToken = "token";
        state.activeDevice = device;
        state.sendQuickReply("r1", "Cześć");
        // The deadline only keeps a missing answer from hanging the test; the loop ends as soon as
        // a status text appears.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!state.lastTransferStatus.get() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(state.lastTransferStatus.get(), "Nie udało się wysłać odpowiedzi");
    }
    // A listening socket becomes readable when a connection waits to be accepted, so a poll with
    // no timeout returning 0 shows that none arrived.
    pollfd pending{phone.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "a connection reached the phone";
    platform::MainQueue::install(nullptr);
}

}  // namespace
}  // namespace daverost
