// The phone drive on a desktop's own road: a session bus that starts gvfs, so the app's
// `gio mount dav://…` succeeds and the share shows inside gvfs's FUSE folder. Mounted, read,
// written and listed there through the loopback bridge and the tunnel to the fake phone (lighttpd
// over a temporary folder); a silence and the phone's return, a new port, and the quit.
#include <unistd.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <set>

#include "TrayAppFixture.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"

namespace daverost::testing {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

class PhoneDriveGvfs : public TrayApp {
  protected:
    void SetUp() override {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "gvfs's FUSE folder needs /dev/fuse";
        if (!session.activateGvfs()) GTEST_SKIP() << "gvfs (gvfs-backends, gvfs-fuse) is not installed";
        root_ = session.home() / "phone-storage";
        fs::create_directories(root_ / "DCIM");
        std::ofstream(root_ / "z telefonu.txt") << "bajty z telefonu";
        std::ofstream(root_ / "DCIM" / "zdjecie.jpg") << "nie całkiem JPEG";
        std::ofstream(root_ / "DCIM" / "drugie.jpg") << "drugie zdjęcie";
        writeKey(key_);
        phone_ = startPhone("phone-log.jsonl", phonePort_);
        ASSERT_TRUE(phone_) << "the fake phone did not start";
    }
    void TearDown() override {
        if (HasFailure() && appRan_) std::cerr << "app said:\n" << joined() << "\n";
        if (HasFailure()) {
            std::error_code ignored;
            fs::copy_file(session.home() / "gvfs.log",
                          DesktopSession::artifactPath(
                              std::string("gvfs-") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"),
                          fs::copy_options::overwrite_existing, ignored);
        }
        if (holder_) holder_->stop();
        if (beacons_) beacons_->stop();
        if (appStarted_) quitApp();
        // A mount of davfs2 the app made instead and left behind; the session ends gvfs and its
        // FUSE folder with itself.
        if (const auto davfs = session.home() / "Daverost" / "Pixel Testowy"; davfsMounted())
            session.run("umount -l '" + davfs.string() + "'");
        if (phone_) phone_->stop();
    }

    // The phone's app serving the storage folder; nothing when it did not start.
    std::unique_ptr<LoggedProcess> startPhone(const std::string& log, std::uint16_t& port) {
        return serveStorage(root_, key_, token_, log, port);
    }
    void startBeacons() { beacons_ = sendBeacons(platform::base64Encode(key_), phonePort_, token_); }
    void startAppWithPhone() {
        session.startApp();
        appStarted_ = appRan_ = true;
        waitForTrayIcon();
        startBeacons();
    }
    // The phone's app restarted on another port; its beacons name the new one. `whileAway` runs
    // between the old one's end and the first beacon naming the new port.
    void movePhoneToNewPort(int move, const std::function<void()>& whileAway) {
        const std::string log = "phone-log-move-" + std::to_string(move) + ".jsonl";
        std::uint16_t newPort = 0;
        auto restarted = startPhone(log, newPort);
        ASSERT_TRUE(restarted) << "the restarted phone did not start";
        ASSERT_NE(newPort, phonePort_);
        phone_->stop();
        phone_ = std::move(restarted);
        beacons_->stop();
        whileAway();
        phonePort_ = newPort;
        startBeacons();
        // A beacon naming the new port has been handled once the app's registration arrives there.
        ASSERT_TRUE(session.waitFor(
            [&] {
                return readAll(session.home() / log).find("/mirel-api/register-mac") != std::string::npos;
            },
            20s))
            << "the app never reached the phone on its new port";
    }
    void quitApp() {
        const pid_t pid = session.app().pid();
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(session.waitFor([&] { return appExited(pid); }, 60s)) << "the app did not end";
        session.app().stop();
        appStarted_ = false;
    }
    bool appExited(pid_t pid) const {
        const std::string state = session.run("ps -o stat= -p " + std::to_string(pid));
        return state.empty() || state[0] == 'Z';
    }

    bool davfsMounted() const {
        return !session
                    .run("findmnt -n -o TARGET --mountpoint '" +
                         (session.home() / "Daverost" / "Pixel Testowy").string() + "'")
                    .empty();
    }
    // The mounts the app reports making or finding.
    int mountsMade() {
        int count = 0;
        for (const auto& line : session.app().lines())
            count += line.find("Zamontowano przez gio") != std::string::npos ||
                     line.find("Wolumin już zamontowany") != std::string::npos ||
                     line.find("mount.davfs kod") != std::string::npos;
        return count;
    }
    // The phone's share inside gvfs's FUSE folder, once gvfs has it.
    std::optional<fs::path> share() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(session.gvfsFolder(), error)) {
            if (entry.path().filename().string().starts_with("dav:")) return entry.path();
        }
        return std::nullopt;
    }
    // Waits for the share and checks the app took the gvfs road to it (and not davfs2's).
    fs::path waitForShare(std::chrono::seconds timeout = 60s) {
        std::optional<fs::path> found;
        EXPECT_TRUE(session.waitFor([&] { return (found = share()).has_value(); }, timeout))
            << "the phone's drive did not show in gvfs's folder";
        if (!found) return {};
        EXPECT_TRUE(session.app().waitForLine("Zamontowano przez gio (gvfs) na " + found->string(), 20s));
        EXPECT_FALSE(davfsMounted()) << "davfs2 mounted the drive as well";
        return *found;
    }

    const Bytes key_ = platform::crypto::randomBytes(32).value();
    const std::string token_ = "drive-token-gvfs";
    fs::path root_;
    std::uint16_t phonePort_ = 0;
    bool appStarted_ = false;
    bool appRan_ = false;
    std::unique_ptr<LoggedProcess> phone_;
    std::unique_ptr<LoggedProcess> beacons_;
    std::unique_ptr<LoggedProcess> holder_;
};

TEST_F(PhoneDriveGvfs, TheDriveMountsThroughGvfsServesTheUserAloneAndQuittingUnmountsIt) {
    startAppWithPhone();
    const fs::path point = waitForShare();
    ASSERT_FALSE(point.empty());
    EXPECT_EQ(point.parent_path(), session.gvfsFolder());

    EXPECT_EQ(namesIn(point), (std::set<std::string>{"DCIM", "z telefonu.txt"}));
    EXPECT_EQ(namesIn(point / "DCIM"), (std::set<std::string>{"drugie.jpg", "zdjecie.jpg"}));
    EXPECT_EQ(readAll(point / "z telefonu.txt"), "bajty z telefonu");
    EXPECT_EQ(readAll(point / "DCIM" / "zdjecie.jpg"), "nie całkiem JPEG");
    std::ofstream(point / "z komputera.txt") << "bajty z komputera";
    EXPECT_TRUE(
        session.waitFor([&] { return readAll(root_ / "z komputera.txt") == "bajty z komputera"; }, 20s));
    fs::create_directory(point / "Nowy folder");
    EXPECT_TRUE(fs::is_directory(root_ / "Nowy folder"));

    // Another account reaches none of it: neither through the share nor at the bridge itself.
    if (::geteuid() == 0) {
        EXPECT_NE(session.run("setpriv --reuid=65534 --regid=65534 --clear-groups ls '" + point.string() +
                              "' >/dev/null 2>&1; echo $?"),
                  "0\n");
        const std::string status = session.run(
            "setpriv --reuid=65534 --regid=65534 --clear-groups curl -s -o /dev/null -w '%{http_code}' "
            "-X PROPFIND -H 'Depth: 1' 'http://127.0.0.1:48152/Pixel%20Testowy/'");
        EXPECT_EQ(status, "401");
    }

    quitApp();
    EXPECT_FALSE(share().has_value()) << "quitting left the share mounted";
    EXPECT_EQ(session.run("gio mount -l | grep -c dav://"), "0\n");
}

// Silence with a process in the share holding a file open (gvfs then keeps the share: it is
// busy): once the phone is back, its drive is back and reads, and it is that share again.
TEST_F(PhoneDriveGvfs, AfterASilenceWithAProcessInTheShareThePhonesReturnMountsItAgain) {
    startAppWithPhone();
    const fs::path point = waitForShare();
    ASSERT_FALSE(point.empty());
    holder_ = std::make_unique<LoggedProcess>(
        std::vector<std::string>{
            "/bin/sh", "-c",
            "cd \"$0\"/DCIM && exec 3<zdjecie.jpg && dd bs=1 count=1 <&3 >/dev/null 2>&1 && echo in && "
            "exec sleep 600",
            point.string()},
        session.environment());
    ASSERT_TRUE(holder_->waitForLine("in"));

    beacons_->stop();
    ASSERT_TRUE(session.app().waitForLine("Brak sygnału telefonu", 40s)) << "the silence went unnoticed";

    std::ofstream(root_ / "po powrocie.txt") << "telefon wrócił";
    startBeacons();
    EXPECT_TRUE(session.waitFor([&] { return readAll(point / "po powrocie.txt") == "telefon wrócił"; }, 60s))
        << "the drive did not come back with the phone";
    // gvfs's FUSE part keeps one handle per path: the file held open stays the old one's.
    EXPECT_EQ(readAll(point / "DCIM" / "drugie.jpg"), "drugie zdjęcie");
    // The app has the drive again too: the share, not a second mount of the phone beside it.
    EXPECT_TRUE(session.waitFor([&] { return mountsMade() == 2; }, 30s)) << joined();
    EXPECT_FALSE(davfsMounted()) << "davfs2 mounted the phone beside its share";
}

// The phone's app restarted on other ports, a few times, with the share mounted: each time the
// share's root and a folder first entered after the move list and read through the new port.
TEST_F(PhoneDriveGvfs, TheShareFollowsThePhoneToEachNewPort) {
    startAppWithPhone();
    const fs::path point = waitForShare();
    ASSERT_FALSE(point.empty());
    EXPECT_EQ(readAll(point / "z telefonu.txt"), "bajty z telefonu");

    // As a file manager showing the share does: it looks again while the phone is away (and
    // finds nothing then).
    const auto lookWhileAway = [&] {
        std::error_code ignored;
        fs::directory_iterator root(point, ignored);
        fs::directory_iterator photos(point / "DCIM", ignored);
    };
    for (int move = 1; move <= 4; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        const std::string folder = "po przeniesieniu " + std::to_string(move);
        fs::create_directories(root_ / folder);
        std::ofstream(root_ / folder / "nowy.txt") << "bajty po przeniesieniu " << move;
        movePhoneToNewPort(move, lookWhileAway);
        if (HasFatalFailure()) return;
        std::error_code error;
        fs::directory_iterator root(point, error);
        EXPECT_FALSE(error) << "entering the share: " << error.message();
        EXPECT_TRUE(namesIn(point).contains(folder));
        EXPECT_EQ(namesIn(point / "DCIM"), (std::set<std::string>{"drugie.jpg", "zdjecie.jpg"}));
        EXPECT_EQ(readAll(point / folder / "nowy.txt"), "bajty po przeniesieniu " + std::to_string(move))
            << "read through port " << phonePort_;
    }
}

}  // namespace
}  // namespace daverost::testing
