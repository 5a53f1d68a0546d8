// Switching phones in the panel's device switcher with the drive mounted: two fake phones, each
// with its own key, token and files, both paired and both sending beacons. The drive that is
// mounted is the active phone's, under its name; the other phone's drive is gone. davfs2 mounts
// for real (root and /dev/fuse), through the loopback bridge and the tunnel to each fake phone.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <set>

#include "TrayAppFixture.h"
#include "platform/Crypto.h"

namespace daverost::testing {
namespace {

namespace fs = std::filesystem;

const QColor green(0x28, 0xCD, 0x41);

struct Phone {
    std::string id, name, word, token;
    Bytes key;
    fs::path root, mountPoint;
    std::uint16_t port = 0;
    std::unique_ptr<LoggedProcess> server, beacons;
};

class PhoneSwitch : public TrayApp {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 ||
            !fs::exists("/usr/sbin/mount.davfs"))
            GTEST_SKIP() << "davfs2 mounts need root and /dev/fuse";
        preparePhone(alfa_, "alfa", "Alfa");
        preparePhone(beta_, "beta", "Beta");
        // Both paired: the first one's key is the stored one, the second's in its profile.
        writeKey(alfa_.key);
        nlohmann::json profiles = nlohmann::json::array();
        for (const Phone* phone : {&alfa_, &beta_})
            profiles.push_back({{"id", phone->id},
                                {"name", phone->name},
                                {"pskBase64", platform::base64Encode(phone->key)},
                                {"lastSeen", 0.0}});
        const fs::path profileFile = session.home() / ".local/share/Daverost/paired_devices.json";
        std::ofstream(profileFile) << profiles.dump();
        ::chmod(profileFile.c_str(), 0600);
        for (Phone* phone : {&alfa_, &beta_}) {
            phone->server = std::make_unique<LoggedProcess>(
                std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "fakephone.webdav", "--root",
                                         phone->root.string(), "--psk", platform::base64Encode(phone->key),
                                         "--token", phone->token, "--log",
                                         (session.home() / (phone->id + "-log.jsonl")).string()},
                fakePhoneEnvironment());
            const auto first = phone->server->firstLine(20s);
            ASSERT_TRUE(first) << phone->name << " did not start";
            phone->port = nlohmann::json::parse(*first).at("port").get<std::uint16_t>();
        }
    }
    void preparePhone(Phone& phone, const std::string& id, const std::string& word) {
        phone.id = id;
        phone.word = word;
        phone.name = "Telefon " + word;
        phone.token = id + "-token";
        phone.key = platform::crypto::randomBytes(32).value();
        phone.root = session.home() / (id + "-storage");
        phone.mountPoint = session.home() / "Daverost" / phone.name;
        fs::create_directories(phone.root);
        std::ofstream(phone.root / (id + ".txt")) << "bajty z telefonu " << id;
    }
    void TearDown() override {
        if (HasFailure() && appStarted_) std::cerr << "app said:\n" << joined() << "\n";
        for (Phone* phone : {&alfa_, &beta_})
            if (phone->beacons) phone->beacons->stop();
        // The app's quit unmounts; a mount still being made when it ended is waited for and
        // taken down.
        if (appStarted_) {
            const pid_t pid = session.app().pid();
            ::kill(pid, SIGTERM);
            session.waitFor(
                [&] {
                    const std::string state = session.run("ps -o stat= -p " + std::to_string(pid));
                    return state.empty() || state[0] == 'Z';
                },
                8s);
            session.app().stop();
            const std::string mounting = "pgrep -f 'mount[.]davfs.*" + session.home().path().string() + "'";
            session.waitFor([&] { return session.run(mounting).empty(); }, 10s);
        }
        for (Phone* phone : {&alfa_, &beta_}) {
            if (!phone->mountPoint.empty() && isMounted(*phone))
                session.run("umount -l '" + phone->mountPoint.string() + "'");
            if (phone->server) phone->server->stop();
        }
    }

    bool isMounted(const Phone& phone) const {
        return !session.run("findmnt -n -o TARGET --mountpoint '" + phone.mountPoint.string() + "'").empty();
    }
    void startBeacons(Phone& phone) {
        phone.beacons = std::make_unique<LoggedProcess>(
            fakePhoneCommand({"beacon", "--psk", platform::base64Encode(phone.key), "--port", "42424",
                              "--device-id", phone.id, "--device-name", phone.name, "--service-port",
                              std::to_string(phone.port), "--token", phone.token, "--count", "10000",
                              "--interval", "1"}),
            fakePhoneEnvironment());
    }
    // The names in the phone's mounted drive, but davfs2's own lost+found; empty when it can't be
    // listed.
    std::set<std::string> listing(const Phone& phone) const {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(phone.mountPoint, error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename() != "lost+found") names.insert(it->path().filename().string());
        return names;
    }
    static std::string readAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Clicks the phone's chip in the device switcher as a user does: the panel open, the chip
    // found by its name where it stayed for two readings; until the phone's drive is mounted.
    void switchTo(const Phone& phone, const std::array<int, 4>& icon) {
        for (int attempt = 0; attempt < 3 && !isMounted(phone); ++attempt) {
            const auto panel = session.panelGeometry() ? *session.panelGeometry() : openPanel(icon);
            std::optional<std::array<int, 2>> chip, before;
            session.waitFor(
                [&] {
                    before = chip;
                    chip = session.findWord(panel, phone.word);
                    return chip && before == chip;
                },
                20s);
            if (!chip) continue;
            session.click((*chip)[0], (*chip)[1]);
            session.waitFor([&] { return isMounted(phone); }, 60s);
        }
        session.screenshot("switched-to-" + phone.id + ".png");
    }

    Phone alfa_, beta_;
    bool appStarted_ = false;
};

TEST_F(PhoneSwitch, TheDriveIsTheChosenPhonesUnderItsNameAndTheOtherOneIsGone) {
    session.startApp();
    appStarted_ = true;
    const auto icon = waitForTrayIcon();
    startBeacons(alfa_);
    ASSERT_TRUE(session.waitFor([&] { return isMounted(alfa_); }, 60s)) << "the first phone was not mounted";
    EXPECT_EQ(listing(alfa_), (std::set<std::string>{"alfa.txt"}));
    // The second phone is heard too; the first one stays active while it sends beacons.
    startBeacons(beta_);
    const auto panel = openPanel(icon);
    ASSERT_TRUE(session.waitFor([&] { return session.findWord(panel, beta_.word).has_value(); }, 30s))
        << "no chip for the second phone";

    // Written just before the switch: it reaches the first phone, not the second.
    std::ofstream(alfa_.mountPoint / "przed zmiana.txt") << "do pierwszego telefonu";
    switchTo(beta_, icon);
    ASSERT_TRUE(isMounted(beta_)) << "the second phone's drive was not mounted under its name";
    EXPECT_TRUE(session.waitFor([&] { return !isMounted(alfa_); }, 30s)) << "the first phone's drive stayed";
    EXPECT_TRUE(session.waitFor([&] { return listing(beta_) == std::set<std::string>{"beta.txt"}; }, 20s))
        << "the second phone's drive lists: " << ::testing::PrintToString(listing(beta_));
    EXPECT_EQ(readAll(beta_.mountPoint / "beta.txt"), "bajty z telefonu beta");
    EXPECT_EQ(readAll(alfa_.root / "przed zmiana.txt"), "do pierwszego telefonu");
    EXPECT_FALSE(fs::exists(beta_.root / "przed zmiana.txt"));
    // What is written now lands on the second phone.
    std::ofstream(beta_.mountPoint / "po zmianie.txt") << "do drugiego telefonu";
    ::sync();
    EXPECT_TRUE(session.waitFor(
        [&] { return readAll(beta_.root / "po zmianie.txt") == "do drugiego telefonu"; }, 20s));
    // The header says the drive is mounted.
    if (!session.panelGeometry()) openPanel(icon);
    EXPECT_TRUE(session.waitFor([&] { return badgeShows(green, "switched-mounted.png"); }, 10s));

    // And back: the first phone's files under its name again, the second drive gone.
    switchTo(alfa_, icon);
    ASSERT_TRUE(isMounted(alfa_)) << "the first phone's drive was not mounted again";
    EXPECT_TRUE(session.waitFor([&] { return !isMounted(beta_); }, 30s)) << "the second phone's drive stayed";
    EXPECT_TRUE(session.waitFor(
        [&] {
            return listing(alfa_) == std::set<std::string>{"alfa.txt", "przed zmiana.txt"};
        },
        20s))
        << "the first phone's drive lists: " << ::testing::PrintToString(listing(alfa_));
    EXPECT_EQ(readAll(alfa_.mountPoint / "alfa.txt"), "bajty z telefonu alfa");
}

}  // namespace
}  // namespace daverost::testing
