// The phone drive in the whole application: a phone that becomes active is mounted on its own,
// follows the phone to a new port, silence unmounts it, and quitting unmounts it before the
// process ends. davfs2 mounts for real
// (root and /dev/fuse, as CI has), through the loopback bridge and the tunnel to the fake
// phone, which relays to lighttpd over a temporary folder.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include "TrayAppFixture.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"

namespace daverost::testing {
namespace {

namespace fs = std::filesystem;

const QColor green(0x28, 0xCD, 0x41);

bool canMount() {
    return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 && fs::exists("/usr/sbin/mount.davfs");
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process of the test's own whose working folder is `folder` (as a shell there, or a file manager
// showing it, holds a mount); ended with the object.
class SittingIn {
  public:
    explicit SittingIn(const fs::path& folder) : pid_(::fork()) {
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) == 0) ::execl("/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
    }
    ~SittingIn() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    SittingIn(const SittingIn&) = delete;
    SittingIn& operator=(const SittingIn&) = delete;
    fs::path folder() const {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid_) + "/cwd", error);
    }

  private:
    const pid_t pid_;
};

class PhoneDrive : public TrayApp {
  protected:
    void SetUp() override {
        if (!canMount()) GTEST_SKIP() << "davfs2 mounts need root and /dev/fuse";
        root_ = session.home() / "phone-storage";
        fs::create_directories(root_);
        writeKey(key_);
        phone_ = startPhone("phone-log.jsonl", phonePort_);
        ASSERT_TRUE(phone_) << "the fake phone did not start";
        mountPoint_ = session.home() / "Daverost" / "Pixel Testowy";
    }
    // The phone's app serving the storage folder with the key and token, logging to `log` in the
    // home; nothing when it did not start.
    std::unique_ptr<LoggedProcess> startPhone(const std::string& log, std::uint16_t& port) {
        return serveStorage(root_, key_, token_, log, port);
    }
    void TearDown() override {
        if (HasFailure() && appStarted_) std::cerr << "app said:\n" << joined() << "\n";
        if (beacons_) beacons_->stop();
        // A mount left behind by a failed test must not outlive it. mount.davfs runs on as a
        // daemon of its own: the app ends first (its quit unmounts), then a mount that was still
        // being made when it ended is waited for and taken down.
        if (appStarted_) {
            const pid_t pid = session.app().pid();
            ::kill(pid, SIGTERM);
            session.waitFor([&] { return appExited(pid); }, 8s);
            session.app().stop();
        }
        if (!mountPoint_.empty()) {
            const std::string mounting = "pgrep -f 'mount[.]davfs.*" + session.home().path().string() + "'";
            session.waitFor([&] { return session.run(mounting).empty() || isMounted(); }, 10s);
            if (isMounted()) session.run("umount -l '" + mountPoint_.string() + "'");
        }
        if (phone_) phone_->stop();
    }

    bool isMounted() const {
        return !session.run("findmnt -n -o TARGET --mountpoint '" + mountPoint_.string() + "'").empty();
    }
    void startBeacons() { beacons_ = sendBeacons(platform::base64Encode(key_), phonePort_, token_); }
    std::string panelText() {
        const auto panel = session.panelGeometry();
        return panel ? session.readText(*panel) : std::string();
    }
    bool appExited(pid_t pid) const {
        // Still our child until reaped: gone or a zombie counts as ended.
        const std::string state = session.run("ps -o stat= -p " + std::to_string(pid));
        return state.empty() || state[0] == 'Z';
    }

    // A fresh key: beacons of another run of this test on the same machine can't reach this app.
    const Bytes key_ = platform::crypto::randomBytes(32).value();
    const std::string token_ = "drive-token-7";
    fs::path root_;
    fs::path mountPoint_;
    std::uint16_t phonePort_ = 0;
    bool appStarted_ = false;
    std::unique_ptr<LoggedProcess> phone_;
    std::unique_ptr<LoggedProcess> beacons_;
};

TEST_F(PhoneDrive, AnActivePhoneIsMountedSilenceUnmountsItAndQuittingUnmountsIt) {
    std::ofstream(root_ / "z telefonu.txt") << "bajty z telefonu";
    session.startApp();
    appStarted_ = true;
    const auto icon = waitForTrayIcon();
    startBeacons();

    ASSERT_TRUE(session.waitFor([&] { return isMounted(); }, 60s)) << "the phone's drive was not mounted";
    // What is on the phone shows in the mount; what is written there lands on the phone.
    EXPECT_EQ(readAll(mountPoint_ / "z telefonu.txt"), "bajty z telefonu");
    std::ofstream(mountPoint_ / "z komputera.txt") << "bajty z komputera";
    ::sync();
    EXPECT_TRUE(
        session.waitFor([&] { return readAll(root_ / "z komputera.txt") == "bajty z komputera"; }, 20s));

    // The panel says so: the header's green "Zamontowany" badge (OCR reads the word only in part
    // at times: a few reads).
    openPanel(icon);
    EXPECT_TRUE(session.waitFor([&] { return badgeShows(green, "drive-mounted.png"); }, 10s));
    std::string mounted;
    EXPECT_TRUE(
        session.waitFor([&] { return (mounted = panelText()).find("amontowan") != std::string::npos; }, 10s))
        << mounted;

    // Silence: the application state drops the phone and unmounts its drive.
    beacons_->stop();
    EXPECT_TRUE(session.waitFor([&] { return !isMounted(); }, 40s)) << "silence did not unmount the drive";
    EXPECT_TRUE(session.waitFor([&] { return badgeShows(orange, "drive-unmounted.png"); }, 10s));
    std::string searching;
    EXPECT_TRUE(
        session.waitFor([&] { return (searching = panelText()).find("Utracono") != std::string::npos; }, 10s))
        << searching;
    EXPECT_EQ(readAll(root_ / "z komputera.txt"), "bajty z komputera");  // nothing lost on the way out

    // The phone again: mounted again on its own; quitting unmounts before the process ends, and a
    // large file written just before the quit (davfs2 still uploading it) reaches the phone whole.
    startBeacons();
    ASSERT_TRUE(session.waitFor([&] { return isMounted(); }, 60s)) << "not mounted again";
    std::string large(24 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    std::ofstream(mountPoint_ / "duzy plik.bin", std::ios::binary) << large;
    const pid_t pid = session.app().pid();
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(session.waitFor([&] { return appExited(pid); }, 90s)) << "the app did not end";
    EXPECT_FALSE(isMounted()) << "quitting left the drive mounted";
    const std::string arrived = readAll(root_ / "duzy plik.bin");
    EXPECT_EQ(arrived.size(), large.size());
    EXPECT_TRUE(arrived == large) << "the file written before the quit arrived changed";
}

// Something sitting in the drive through a silence (a shell in it, or a file manager showing it)
// keeps the old mount busy, so it is detached lazily and its davfs2 daemon ended: when the phone
// is back its drive is back all the same, and reads through to the phone.
TEST_F(PhoneDrive, ADriveHeldThroughASilenceIsMountedAgainWhenThePhoneIsBack) {
    std::ofstream(root_ / "z telefonu.txt") << "bajty z telefonu";
    session.startApp();
    appStarted_ = true;
    waitForTrayIcon();
    startBeacons();
    ASSERT_TRUE(session.waitFor([&] { return isMounted(); }, 60s)) << "the phone's drive was not mounted";

    const SittingIn held(mountPoint_);
    ASSERT_TRUE(session.waitFor([&] { return held.folder() == mountPoint_; }, 5s));
    beacons_->stop();
    ASSERT_TRUE(session.waitFor([&] { return !isMounted(); }, 40s)) << "silence did not unmount the drive";

    std::ofstream(root_ / "po powrocie.txt") << "bajty po powrocie";
    startBeacons();
    ASSERT_TRUE(session.waitFor([&] { return isMounted(); }, 60s)) << "not mounted again";
    EXPECT_EQ(readAll(mountPoint_ / "po powrocie.txt"), "bajty po powrocie");
    EXPECT_EQ(readAll(mountPoint_ / "z telefonu.txt"), "bajty z telefonu");
}

// The phone's app restarted on the same address with another port: its beacons name the new
// port, and the mounted drive reaches the phone there.
TEST_F(PhoneDrive, TheMountedDriveFollowsThePhoneToANewPort) {
    fs::create_directories(root_ / "po restarcie");
    std::ofstream(root_ / "po restarcie" / "nowy.txt") << "bajty spod nowego portu";
    session.startApp();
    appStarted_ = true;
    waitForTrayIcon();
    startBeacons();
    ASSERT_TRUE(session.waitFor([&] { return isMounted(); }, 60s)) << "the phone's drive was not mounted";
    // The mounted drive is opened for the user: in the session's own opener.
    EXPECT_TRUE(session.waitFor(
        [&] {
            const auto asked = session.opener().requests();
            return std::find(asked.begin(), asked.end(), mountPoint_.string()) != asked.end();
        },
        20s));

    std::uint16_t newPort = 0;
    auto restarted = startPhone("phone-log-new-port.jsonl", newPort);
    ASSERT_TRUE(restarted) << "the restarted phone did not start";
    ASSERT_NE(newPort, phonePort_);
    phone_->stop();
    phone_ = std::move(restarted);
    beacons_->stop();
    phonePort_ = newPort;
    startBeacons();
    // A beacon naming the new port has been handled once the app's registration arrives there.
    const auto heardThere = [&] {
        std::ifstream in(session.home() / "phone-log-new-port.jsonl");
        return std::string(std::istreambuf_iterator<char>(in), {}).find("/mirel-api/register-mac") !=
               std::string::npos;
    };
    ASSERT_TRUE(session.waitFor(heardThere, 20s)) << "the app never reached the phone on its new port";

    // A folder first opened now: davfs2 asks the phone for it (a listing it made through the
    // old port just before the switch may answer first: read until a deadline).
    std::string read;
    EXPECT_TRUE(session.waitFor(
        [&] {
            return (read = readAll(mountPoint_ / "po restarcie" / "nowy.txt")) == "bajty spod nowego portu";
        },
        20s))
        << read;
    EXPECT_TRUE(isMounted());
}

}  // namespace
}  // namespace daverost::testing
