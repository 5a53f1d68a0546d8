/*
 * Tests the wireless ADB pairing sheet, first alone and then inside the panel window, with adb,
 * the service browser, the main queue and the timer replaced by ones the test controls. Pairing by
 * QR code runs a real session on the fake browser: the test announces a service, resolves it and
 * reads the recorded pairing. Pairing by typed code goes through the real bridge to the fake adb.
 * Tests pump the queue before they check results, and delayed work waits in the fixture until
 * runScheduled() is called. The browser's start and stop counters show whether anything is still
 * listening.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "FakeAdb.h"
#include "FakeServiceBrowser.h"
#include "PanelTestApp.h"
#include "app/PanelWindow.h"
#include "panel/ConnectionHelpSection.h"
#include "panel/MenuBarView.h"
#include "panel/PanelWidgets.h"
#include "panel/WirelessAdbPairSheet.h"
#include "platform/MainQueue.h"

namespace daverost::panel {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;
using Resolution = platform::ServiceBrowser::Resolution;

// The sheet with a browser the test drives, a clock the test reads and, unless a test sets
// another, pairing by code through a bridge on the fake adb.
class WirelessAdbSheetTest : public ::testing::Test {
  protected:
    // The queue is installed before the sheet gets its services or is shown, so that whatever they
    // post to the main queue lands where the test can pump it.
    void SetUp() override {
        platform::MainQueue::install(queue);
        // Each session made is also kept in sessions, so a test can read its payload, service name
        // and password. That reference keeps a session alive after the sheet has let go of it,
        // which is why some tests clear the list.
        services.makeQrSession = [this](WirelessAdbServices::Session::StatusCallback onStatus,
                                        WirelessAdbServices::Session::CompletionCallback onComplete) {
            auto session = WirelessAdbQrPairingSession::create(
                std::move(onStatus), std::move(onComplete), std::make_unique<FakeBrowser>(browser),
                [this](const std::string& hostPort, const std::string& code) {
                    qrPairings.push_back(hostPort + " " + code);
                    return qrAnswer;
                });
            sessions.push_back(session);
            return session;
        };
        services.pair = [this](const std::string& hostPort, const std::string& code) {
            return bridge.pairWirelessAdb(hostPort, code);
        };
        // Nothing waits for real time: the delay is only noted beside its work, so a test can
        // check both the length and the effect.
        services.runLater = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            scheduled.emplace_back(delay, std::move(work));
        };
        sheet.setServices(services);
        // On screen, as the panel shows it: its QR pairing runs only then.
        sheet.resize(368, 420);
        sheet.show();
    }
    // The queue is taken down while the fixture's members still exist, as they are destroyed only
    // after TearDown.
    void TearDown() override { platform::MainQueue::install(nullptr); }

    // Runs what the clock has scheduled so far; their delays.
    std::vector<std::chrono::milliseconds> runScheduled() {
        std::vector<std::chrono::milliseconds> delays;
        // The list is taken out before anything runs. Work that schedules more work then adds to
        // the empty list for the next call, and doesn't disturb the loop.
        auto due = std::move(scheduled);
        // A moved-from vector is valid but its content isn't specified, so it is emptied
        // explicitly.
        scheduled.clear();
        for (auto& [delay, work] : due) {
            delays.push_back(delay);
            work();
        }
        return delays;
    }
    // Acts as a user on the code tab. The texts are passed on untrimmed, so the sheet has to deal
    // with stray spaces itself.
    void typeAndPair(const QString& host, const QString& code) {
        sheet.modeButton(WirelessAdbPairMode::code)->click();
        sheet.hostField()->setText(host);
        // setText() alone doesn't emit textEdited, which Qt keeps for edits by the user, so the
        // signal is sent by hand here and for the code.
        emit sheet.hostField()->textEdited(host);
        sheet.codeField()->setText(code);
        emit sheet.codeField()->textEdited(code);
        sheet.pairButton()->click();
    }
    bool waitForAnswer() {
        // The state is fetched anew at each check, so this follows the sheet's current state. A
        // test that dismisses the sheet during a pairing has to hold on to the earlier state
        // instead.
        return queue->pumpUntil([&] { return !sheet.state()->isPairing; }, 20s);
    }

    // The order of the members matters. The application must exist before any widget, the fake adb
    // before the bridge that takes its configuration, and the sheet comes last so that it is
    // destroyed first, while all that its callbacks use is still there.
    QApplication& app = testing::panelTestApp();
    testing::TemporaryHome home;
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<FakeBrowser::Shared> browser = std::make_shared<FakeBrowser::Shared>();
    testing::FakeAdb adb;
    UsbBridgeManager bridge{adb.configuration()};
    // What pairing after a scan returns: success unless a test replaces it.
    UsbBridgeManager::PairingResult qrAnswer{true, "Sparowano bezprzewodowe ADB!"};
    std::vector<std::string> qrPairings;
    std::vector<std::shared_ptr<WirelessAdbQrPairingSession>> sessions;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    WirelessAdbServices services;
    // Counts the sheet's requests to be closed. The fixture only counts them and doesn't hide the
    // sheet.
    int closes = 0;
    WirelessAdbPairSheet sheet{[this] { ++closes; }};
};

// Checks the code as a phone would see it: the sheet is drawn to a PNG and decoded by zbarimg, and
// the result must equal the session's payload. Without zbarimg installed the decoded text is empty
// and the test fails.
TEST_F(WirelessAdbSheetTest, TheShownQrCodeIsTheWirelessDebuggingText) {
    sheet.presented(std::nullopt);
    queue->pump();
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_TRUE(sheet.qrShown());
    EXPECT_EQ(sheet.statusLabel()->text(), "Oczekiwanie na zeskanowanie kodu QR...");
    const auto shot = testing::artifactPath("wireless-adb-sheet.png");
    ASSERT_TRUE(sheet.grab().save(QString::fromStdString(shot.string())));
    const std::string text = testing::decodeQrCodes(shot);
    EXPECT_EQ(text, sessions[0]->qrPayload());
    EXPECT_TRUE(text.starts_with("WIFI:T:ADB;S:studio-")) << text;
}

// The address is filled in with a colon at its end, ready for the port. An empty address and none
// at all both clear the field, so nothing remains from the presentation before.
TEST_F(WirelessAdbSheetTest, TheActivePhonesAddressIsOffered) {
    sheet.presented(std::string("192.168.1.20"));
    EXPECT_EQ(sheet.hostField()->text(), "192.168.1.20:");
    sheet.presented(std::string());
    EXPECT_EQ(sheet.hostField()->text(), "");
    sheet.presented(std::nullopt);
    EXPECT_EQ(sheet.hostField()->text(), "");
    EXPECT_EQ(sheet.hostField()->placeholderText(), "192.168.1.35:37123");
}

// One row of the pairing table: what is typed, what adb answers and what the sheet must then show.
struct CodeCase {
    const char* name;
    QString host, code;
    nlohmann::json adbAnswer;  // null: adb must not run
    std::string status;
    std::string detail;  // adb's words under a failure
    // A refused row shows an error as a failure does, but adb must not have been called for it.
    enum { success, failure, refused } outcome;
};

// A failure reads as one, in red, with adb's own line under our text; an address adb can't use
// is refused before adb runs, with what to fix.
TEST_F(WirelessAdbSheetTest, PairingByCodeThroughTheFakeAdb) {
    const std::string failed = "Nie udało się sparować ADB";
    ::unsetenv("ANDROID_HOME");
    // The message about an old adb lists the places searched, so its expected text is built from
    // this run's temporary root. $ANDROID_HOME is expected as written, with the variable unset.
    const std::string bundle = (adb.root() / "libexec" / "daverost").string();
    // The first row has spaces around the address and a newline after the code; adb must receive
    // both trimmed.
    const std::vector<CodeCase> cases = {
        {"success",
         " 192.168.1.20:37099 ",
         "123456\n",
         {{"output", "Successfully paired to 192.168.1.20:37099 [guid=adb-X]"}},
         "Sparowano bezprzewodowe ADB!",
         "",
         CodeCase::success},
        {"wrong code",
         "192.168.1.20:37099",
         "000000",
         {{"stderr", "error: protocol fault (couldn't read status message): Success\n"}, {"exit", 1}},
         failed,
         "error: protocol fault (couldn't read status message): Success",
         CodeCase::failure},
        {"adb 29, without pairing",
         "10.255.0.1:1",
         "123456",
         {{"stderr", "adb: unknown command pair\n"}, {"exit", 1}},
         failed,
         "Narzędzie adb (" + bundle +
             "/adb) jest za stare do parowania przez Wi-Fi: potrzebne są platform-tools 30 lub nowsze. "
             "Daverost "
             "szuka adb kolejno w: " +
             bundle + "/scrcpy/adb, " + bundle + "/adb, $ANDROID_HOME/platform-tools/adb, " +
             "~/Android/Sdk/platform-tools/adb.",
         CodeCase::failure},
        {"silent failure", "10.0.0.1:4000", "123456", {{"exit", 1}}, failed, "", CodeCase::failure},
        {"address like an option", "-H10.0.0.1:5037", "123456", nullptr,
         "Podaj adres IP telefonu przed dwukropkiem, np. 192.168.1.35:37123.", "", CodeCase::refused},
        {"no IPv4 address", "999.1.1.1:37099", "123456", nullptr, "Nieprawidłowy adres IP: 999.1.1.1.", "",
         CodeCase::refused},
        {"no port", "127.0.0.1:", "123456", nullptr,
         "Podaj port parowania po dwukropku, np. 192.168.1.35:37123.", "", CodeCase::refused},
        {"port out of range", "127.0.0.1:99999", "123456", nullptr,
         "Port parowania musi być liczbą od 1 do 65535.", "", CodeCase::refused},
    };
    // All rows share one sheet and one fake adb, so the call log, the scheduled work and the close
    // count are reset for each row before it begins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(adb.logPath());
        scheduled.clear();
        closes = 0;
        // A refused row still gets an adb that would succeed. If the sheet ran it by mistake, the
        // status and the call log would both give it away.
        adb.setScenario({{"default", c.adbAnswer.is_null() ? nlohmann::json{{"exit", 0}} : c.adbAnswer}});
        sheet.presented(std::nullopt);
        typeAndPair(c.host, c.code);
        // Checked before the queue is pumped, while the pairing is still under way and the final
        // status hasn't replaced this one.
        if (c.outcome != CodeCase::refused) {
            EXPECT_EQ(sheet.statusLabel()->text(), "Łączenie z telefonem...");
            EXPECT_FALSE(sheet.statusIsError());
        }
        ASSERT_TRUE(waitForAnswer());
        EXPECT_EQ(sheet.statusLabel()->text().toStdString(), c.status);
        EXPECT_EQ(sheet.statusIsSuccess(), c.outcome == CodeCase::success);
        EXPECT_EQ(sheet.statusIsError(), c.outcome != CodeCase::success);
        // The colour of the drawn text is checked too, as the flags alone wouldn't show that the
        // label was repainted.
        EXPECT_EQ(sheet.statusLabel()->palette().color(QPalette::WindowText),
                  color(c.outcome == CodeCase::success ? ColorRole::green : ColorRole::red));
        EXPECT_EQ(sheet.statusDetailLabel()->text().toStdString(), c.detail);
        EXPECT_EQ(sheet.statusDetailLabel()->isHidden(), c.detail.empty());
        EXPECT_EQ(sheet.pairButton()->text(), "Sparuj");
        EXPECT_TRUE(sheet.pairButton()->isEnabled());
        if (c.adbAnswer.is_null()) {
            EXPECT_TRUE(adb.calls().empty());
        } else {
            EXPECT_EQ(adb.calls(),
                      (std::vector<std::vector<std::string>>{
                          {"pair", c.host.trimmed().toStdString(), c.code.trimmed().toStdString()}}));
        }
        // A success closes the sheet 1.2 s later; a failure leaves it open with its fields.
        const bool ok = c.outcome == CodeCase::success;
        // This call also runs the scheduled work, so the close count below is right only after it.
        EXPECT_EQ(runScheduled(), ok ? std::vector<std::chrono::milliseconds>{1200ms}
                                     : std::vector<std::chrono::milliseconds>{});
        EXPECT_EQ(closes, ok ? 1 : 0);
        if (!ok) EXPECT_EQ(sheet.codeField()->text(), c.code);
    }
}

// A code made only of spaces counts as blank, even beside a complete address.
TEST_F(WirelessAdbSheetTest, BlankFieldsAskForBothAndStartNothing) {
    sheet.presented(std::string("192.168.1.20"));
    typeAndPair("192.168.1.20:37099", "   ");
    EXPECT_EQ(sheet.statusLabel()->text(), "Wpisz adres IP:port oraz kod parowania.");
    EXPECT_FALSE(sheet.statusIsSuccess());
    EXPECT_FALSE(sheet.state()->isPairing);
    // Pumping gives a pairing started by mistake its chance to run, so that the empty call log
    // means something.
    queue->pump();
    EXPECT_TRUE(adb.calls().empty());
}

// The fake adb answers late, which leaves time to look at the sheet in the middle of a pairing.
// Only the pair button is blocked then; the QR tab and Cancel stay usable.
TEST_F(WirelessAdbSheetTest, WhilePairingTheButtonWaitsAndClosingDoesNotCancel) {
    adb.setScenario({{"default", {{"output", "Successfully paired"}, {"delay", 1}}}});
    sheet.presented(std::nullopt);
    typeAndPair("10.0.0.5:40000", "111222");
    EXPECT_EQ(sheet.pairButton()->text(), "Parowanie…");
    EXPECT_FALSE(sheet.pairButton()->isEnabled());
    EXPECT_TRUE(sheet.modeButton(WirelessAdbPairMode::qr)->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // The state of this pairing is held here because its result arrives after the sheet has been
    // dismissed.
    const auto first = sheet.state();
    sheet.cancelButton()->click();
    EXPECT_EQ(closes, 1);
    sheet.dismissed();
    ASSERT_TRUE(queue->pumpUntil([&] { return !first->isPairing; }, 20s));
    EXPECT_EQ(first->status, "Sparowano bezprzewodowe ADB!");
    EXPECT_EQ(runScheduled(), std::vector<std::chrono::milliseconds>{1200ms});
    // The first close came from Cancel, the second from the timer that the late success still
    // started.
    EXPECT_EQ(closes, 2);
}

// Follows one round trip between the tabs: leaving the QR tab drops the session and its status,
// and coming back creates a second session with a different payload.
TEST_F(WirelessAdbSheetTest, TabsClearTheStatusAndEachReturnBringsANewCode) {
    sheet.presented(std::nullopt);
    queue->pump();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_FALSE(sheet.statusLabel()->text().isEmpty());
    sheet.modeButton(WirelessAdbPairMode::code)->click();
    queue->pump();
    EXPECT_TRUE(sheet.statusLabel()->isHidden());
    EXPECT_EQ(sheet.state()->qrSession, nullptr);
    EXPECT_GE(browser->stops, 1) << "the QR pairing stops on the code tab";
    EXPECT_FALSE(sheet.qrShown());
    EXPECT_TRUE(sheet.newQrButton()->isHidden());
    EXPECT_FALSE(sheet.pairButton()->isHidden());

    sheet.modeButton(WirelessAdbPairMode::qr)->click();
    queue->pump();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_NE(sessions[1]->qrPayload(), sessions[0]->qrPayload());
    EXPECT_TRUE(sheet.qrShown());
    EXPECT_EQ(sheet.statusLabel()->text(), "Oczekiwanie na zeskanowanie kodu QR...");
}

// Presenting the sheet and clicking twice makes three sessions, of which only the last may listen.
TEST_F(WirelessAdbSheetTest, ANewCodeStopsTheOldPairingFirst) {
    sheet.presented(std::nullopt);
    queue->pump();
    sheet.newQrButton()->click();
    sheet.newQrButton()->click();
    queue->pump();
    ASSERT_EQ(sessions.size(), 3u);
    // The difference is compared, not the counts, so it doesn't matter whether the middle session
    // ever started before it was replaced.
    EXPECT_EQ(browser->starts - browser->stops, 1) << "only the last code is listened for";
    EXPECT_EQ(sheet.state()->qrSession, sessions[2]);
    // An announcement of an older code is not answered.
    browser->callbacks.found(sessions[0]->serviceName());
    EXPECT_TRUE(browser->resolving.empty());
    // The current session's name does lead to a resolve request, which shows that the older one
    // was ignored for its name and not because nothing was listening.
    browser->callbacks.found(sessions[2]->serviceName());
    EXPECT_EQ(browser->resolving, std::vector<std::string>{sessions[2]->serviceName()});
}

// Plays the whole scan: the phone's service is found, then resolved to an address and port, and
// the pairing runs with the session's password.
TEST_F(WirelessAdbSheetTest, ASuccessfulScanClosesTheSheetLater) {
    sheet.presented(std::nullopt);
    queue->pump();
    const auto session = sessions.at(0);
    browser->callbacks.found(session->serviceName());
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x0A000008);  // 10.0.0.8
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
    browser->callbacks.resolved(session->serviceName(),
                                Resolution{"phone.local.", 37001, {Bytes(bytes, bytes + sizeof in)}});
    ASSERT_TRUE(queue->pumpUntil([&] { return sheet.statusIsSuccess(); }, 20s));
    EXPECT_EQ(qrPairings, std::vector<std::string>{"10.0.0.8:37001 " + session->password()});
    // Success alone doesn't close the sheet; that happens only when the scheduled work runs below.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(runScheduled(), std::vector<std::chrono::milliseconds>{1200ms});
    EXPECT_EQ(closes, 1);
}

TEST_F(WirelessAdbSheetTest, AFailedScanLeavesTheSheetOpen) {
    // Set before the scan, because the pairing callback reads it at the moment it is called.
    qrAnswer = {false, "error: wrong password"};
    sheet.presented(std::nullopt);
    queue->pump();
    browser->callbacks.found(sessions.at(0)->serviceName());
    sockaddr_in in{};
    // The IP address stays zero: the answer is fixed in advance, so only the address family has to
    // be set.
    in.sin_family = AF_INET;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
    browser->callbacks.resolved(sessions[0]->serviceName(),
                                Resolution{"phone.local.", 37001, {Bytes(bytes, bytes + sizeof in)}});
    ASSERT_TRUE(queue->pumpUntil([&] { return sheet.statusIsError(); }, 20s));
    EXPECT_EQ(sheet.statusLabel()->text(), "Nie udało się sparować ADB");
    // The sheet's own text and the message from the pairing appear in separate labels.
    EXPECT_EQ(sheet.statusDetailLabel()->text(), "error: wrong password");
    EXPECT_FALSE(sheet.statusIsSuccess());
    // With nothing scheduled, no timer can close the sheet later and hide the error.
    EXPECT_TRUE(scheduled.empty());
}

// The browser is marked unavailable before the sheet is presented, so the first session already
// meets the failure. Pairing by typed code doesn't use the browser and must still succeed.
TEST_F(WirelessAdbSheetTest, WithoutAvahiTheSheetSaysSoAndCodesStillWork) {
    browser->available = false;
    sheet.presented(std::nullopt);
    EXPECT_FALSE(sheet.qrShown()) << "no code before the pairing listens";
    queue->pump();
    EXPECT_NE(sheet.statusLabel()->text().indexOf("niedostępne"), -1);
    EXPECT_TRUE(sheet.statusIsError());
    EXPECT_FALSE(sheet.qrShown()) << "a code no phone could answer is never drawn";
    // Asking for a new code meets the same unavailable browser, so again none may be drawn.
    sheet.newQrButton()->click();
    queue->pump();
    EXPECT_FALSE(sheet.qrShown());
    adb.setScenario({{"default", {{"output", "Successfully paired"}}}});
    typeAndPair("10.0.0.5:40000", "111222");
    ASSERT_TRUE(waitForAnswer());
    EXPECT_TRUE(sheet.statusIsSuccess());
}

// Covers both ways out. Cancel has to stop the listening by itself, since the fixture's close
// callback only counts; dismissed() has to do it without any click.
TEST_F(WirelessAdbSheetTest, CancelAndLeavingTheScreenStopListening) {
    sheet.presented(std::nullopt);
    queue->pump();
    sheet.cancelButton()->click();
    queue->pump();
    EXPECT_EQ(closes, 1);
    // Equal counts mean that every start has been matched by a stop.
    EXPECT_EQ(browser->starts, browser->stops);
    sheet.presented(std::nullopt);
    queue->pump();
    sheet.dismissed();
    queue->pump();
    EXPECT_EQ(browser->starts, browser->stops);
    // A phone that scans the old code is no longer found (the test lets go of the session too).
    const std::string oldName = sessions.back()->serviceName();
    sessions.clear();
    browser->callbacks.found(oldName);
    EXPECT_TRUE(browser->resolving.empty());
}

// The panel presents the sheet from the application state's flag and lowers it to close it.
TEST_F(WirelessAdbSheetTest, ThePanelPresentsTheSheetFromTheFlag) {
    std::vector<bool> flags;
    PanelActions actions;
    actions.setShowingWirelessAdbSheet = [&](bool on) { flags.push_back(on); };
    MenuBarView view(actions);
    view.wirelessAdbSheet()->setServices(services);
    view.show();
    view.connectionHelp()->wirelessAdbTile()->click();
    EXPECT_EQ(flags, std::vector<bool>{true});
    EXPECT_EQ(view.connectionHelp()->wirelessAdbTile()->toolTip(),
              "Sparuj bezprzewodowe debugowanie ADB po Wi-Fi (dla Pulpitu i Aplikacji bez kabla)");

    PanelState state;
    state.activeDevice = DiscoveredDevice{};
    state.activeDevice->ipAddress = "192.168.1.44";
    state.showingWirelessAdbSheet = true;
    view.refresh(state);
    queue->pump();
    EXPECT_TRUE(view.sheetShown());
    EXPECT_EQ(view.wirelessAdbSheet()->hostField()->text(), "192.168.1.44:");
    // The fixture's own sheet is on screen too but was never presented, so this one start belongs
    // to the panel's sheet.
    EXPECT_EQ(browser->starts, 1);
    // The panel has to stay within its height limit with the sheet in it.
    EXPECT_LE(view.panelSize().height(), view.heightLimit());
    view.wirelessAdbSheet()->cancelButton()->click();
    // Cancel also reports only the lowered flag; the sheet goes away with the refresh that
    // follows.
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    state.showingWirelessAdbSheet = false;
    view.refresh(state);
    queue->pump();
    EXPECT_FALSE(view.sheetShown());
    EXPECT_EQ(browser->starts, browser->stops);
}

// The panel in its own window, with the flag the sheet raises and lowers kept as the state keeps it.
class WirelessAdbSheetInPanelTest : public WirelessAdbSheetTest {
  protected:
    // The base class goes first, as the queue and services used here come from it.
    void SetUp() override {
        WirelessAdbSheetTest::SetUp();
        // The base sheet shares the browser and the session list with the panel's sheet, so it is
        // hidden to leave the counts to the panel's.
        sheet.hide();
        // Closes the loop that the application would: each change of the flag is stored and sent
        // straight back to the view. The pointer is read at the call, so the callback can be set
        // up before the view exists, but must not be called until then.
        actions.setShowingWirelessAdbSheet = [this](bool on) {
            state.showingWirelessAdbSheet = on;
            view->refresh(state);
        };
        view = new MenuBarView(actions);
        view->wirelessAdbSheet()->setServices(services);
        // The window comes last because its size callback reads the view.
        window = std::make_unique<PanelWindow>(view, [this] { return view->panelSize(); });
    }
    void TearDown() override {
        // The window goes first, while the main queue is still installed for anything its closing
        // posts.
        window.reset();
        WirelessAdbSheetTest::TearDown();
    }
    // Pumps after the key, so what the key set off has taken effect when the test goes on.
    void press(Qt::Key key) {
        testing::keystroke(window.get(), key);
        queue->pump();
    }
    // True while at least one browser start has no matching stop.
    bool listening() const { return browser->starts > browser->stops; }

    PanelActions actions;
    PanelState state;
    MenuBarView* view = nullptr;
    std::unique_ptr<PanelWindow> window;
};

// The wizard raises the sheet with the panel closed: nothing listens for a scan until the sheet
// is on screen, and each closing of the panel stops it.
TEST_F(WirelessAdbSheetInPanelTest, TheQrPairingRunsOnlyWhileTheSheetIsOnScreen) {
    actions.setShowingWirelessAdbSheet(true);
    queue->pump();
    // The flag is already set and the queue pumped, so a zero here shows that the flag alone
    // starts nothing.
    EXPECT_EQ(browser->starts, 0);
    EXPECT_TRUE(sessions.empty());

    window->open(std::nullopt);
    queue->pump();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(listening());
    EXPECT_TRUE(view->wirelessAdbSheet()->qrShown());

    window->close();
    queue->pump();
    EXPECT_FALSE(listening());
    // A phone that scans the code no longer on screen is not answered (the test lets go of the
    // session too).
    const std::string oldName = sessions[0]->serviceName();
    const std::string oldCode = sessions[0]->qrPayload();
    sessions.clear();
    browser->callbacks.found(oldName);
    EXPECT_TRUE(browser->resolving.empty());

    window->open(std::nullopt);
    queue->pump();
    // The list was emptied above, so this one session was made by the reopening.
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(view->wirelessAdbSheet()->state()->qrSession, sessions[0]);
    EXPECT_TRUE(view->wirelessAdbSheet()->qrShown());
    EXPECT_NE(sessions[0]->qrPayload(), oldCode);
    EXPECT_EQ(view->wirelessAdbSheet()->statusLabel()->text(), "Oczekiwanie na zeskanowanie kodu QR...");

    // In the code tab the panel's closing and reopening starts nothing.
    view->wirelessAdbSheet()->modeButton(WirelessAdbPairMode::code)->click();
    window->close();
    window->open(std::nullopt);
    queue->pump();
    // Still the one session from the opening before; the code tab added none.
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(view->wirelessAdbSheet()->state()->qrSession, nullptr);
}

// Escape closes the sheet, wherever the focus is in it, and leaves the panel open; the sheet
// doesn't come back with the next opening.
TEST_F(WirelessAdbSheetInPanelTest, EscapeClosesTheSheetNotThePanel) {
    // Two rounds, as a focused text field receives the key before the sheet does and could swallow
    // it.
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField ? "focus in the address field" : "focus on the sheet");
        actions.setShowingWirelessAdbSheet(true);
        window->open(std::nullopt);
        queue->pump();
        ASSERT_TRUE(view->sheetShown());
        if (inField) {
            view->wirelessAdbSheet()->modeButton(WirelessAdbPairMode::code)->click();
            view->wirelessAdbSheet()->hostField()->setFocus();
        }
        press(Qt::Key_Escape);
        // The stored flag has to be lowered as well as the sheet hidden, or the next opening would
        // bring the sheet back.
        EXPECT_FALSE(state.showingWirelessAdbSheet);
        EXPECT_FALSE(view->sheetShown());
        EXPECT_TRUE(window->isVisible()) << "the panel under the sheet stays";
        EXPECT_FALSE(listening());
        window->close();
        window->open(std::nullopt);
        EXPECT_FALSE(view->sheetShown());
        // With no sheet, Escape closes the panel.
        press(Qt::Key_Escape);
        // The panel ends each round closed with the flag down, which is where the next round has
        // to start.
        EXPECT_FALSE(window->isVisible());
    }
}

}  // namespace
}  // namespace daverost::panel
