/*
 * Runs UsbBridgeManager against an installed adb with no phone attached, to see that real replies
 * and exit codes come through as expected. SetUp chooses the port, exports it, starts the server
 * and waits for it before building the manager; that order matters because server and clients both
 * take the port from the environment. TearDown stops the server and clears the variable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <thread>

#include "platform/Socket.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

// Debian's adb, for the commands that need no phone, against an adb server of the test's own
// on a free port (ANDROID_ADB_SERVER_PORT), started and stopped by the test.
class RealAdbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp before the server and manager exist. The test body is then
        // not run, but TearDown is, which is why it checks server for null.
        if (::access("/usr/bin/adb", X_OK) != 0) GTEST_SKIP() << "adb is not installed";
        port = freePort();
        ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
        server = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/adb", "nodaemon", "server"});
        // Until the server listens, a client would start a detached server of its own.
        bool listening = false;
        // A refused local connection returns at once, so the 200 rounds with 50 ms pauses wait
        // about 10 seconds.
        for (int i = 0; i < 200 && !listening; ++i) {
            listening = platform::connectTcp("127.0.0.1", static_cast<std::uint16_t>(port),
                                             std::chrono::milliseconds(200))
                            .valid();
            if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(listening);
        UsbBridgeManager::Configuration configuration;
        // No adb is placed in this directory, so the search moves on to the system path below.
        configuration.executableDirectory = home / "bin";
        configuration.systemAdbPaths = {"/usr/bin/adb"};
        manager = std::make_shared<UsbBridgeManager>(configuration);
    }
    void TearDown() override {
        if (server) server->stop();
        ::unsetenv("ANDROID_ADB_SERVER_PORT");
    }

    // Port 0 lets the system pick an unused port. The listener ends with this function, leaving
    // the port for the adb server to bind.
    static int freePort() {
        platform::TcpListener listener;
        int error = 0;
        EXPECT_TRUE(listener.listen("127.0.0.1", 0, 1, &error)) << error;
        return listener.port();
    }

    testing::TemporaryHome home;
    int port = 0;
    std::unique_ptr<testing::ChildProcess> server;
    std::shared_ptr<UsbBridgeManager> manager;
};

TEST_F(RealAdbTest, DevicesForwardRemovalAndKillServer) {
    const auto adb = manager->findAdbPath();
    // An ASSERT because the optional is dereferenced in the next call.
    ASSERT_EQ(adb, "/usr/bin/adb");
    const auto devices = manager->runAdb(*adb, {"devices"});
    EXPECT_EQ(devices.exitCode, 0);
    // The real command ends its header with line breaks; the expected text has none, so runAdb()
    // must hand back trimmed output.
    EXPECT_EQ(devices.output, "List of devices attached");

    // No such forward was ever set up, so a real adb must refuse, and its complaint has to be in
    // the output.
    const auto removal = manager->runAdb(*adb, {"forward", "--remove", "tcp:48153"});
    EXPECT_NE(removal.exitCode, 0);
    EXPECT_NE(removal.output.find("error"), std::string::npos) << removal.output;

    EXPECT_EQ(manager->setupForward(49152), UsbTunnelStatus::noDevice());
    manager->removeForward();
    manager->shutdownWirelessAdb();
    const auto target = manager->resolveTargetSerial(*adb, "127.0.0.1");
    EXPECT_FALSE(target.serial);

    const auto killed = manager->runAdb(*adb, {"kill-server"});
    EXPECT_EQ(killed.exitCode, 0);
    int status = -1;
    // The server is this process's child, so waitpid() must collect it. It polls for up to 100 *
    // 50 ms = 5 seconds; if the server never ends, status stays -1, which counts as neither exited
    // nor signalled, and the check below fails.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(server->pid(), &status, WNOHANG) == server->pid()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << "the test's server ended";
}

// Debian 12's adb (29.0.6) has no "pair" command: pairing says it is too old rather than
// passing on its complaint. With an adb that can pair, there is nothing to see.
TEST_F(RealAdbTest, PairingWithAnAdbWithoutPairSaysItIsTooOld) {
    const auto adb = manager->findAdbPath();
    ASSERT_EQ(adb, "/usr/bin/adb");
    // Without arguments, an adb that knows the command prints something other than this exact
    // complaint, so the test goes on only with one that lacks it.
    if (manager->runAdb(*adb, {"pair"}).output != "adb: unknown command pair")
        GTEST_SKIP() << "this adb can pair";
    ::unsetenv("ANDROID_HOME");
    // Nothing needs to answer at this address. The expected message lists the search places in
    // order, with the variable's name written out and not its value.
    const auto result = manager->pairWirelessAdb("127.0.0.1:9", "123456");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(
        result.message,
        "Narzędzie adb (/usr/bin/adb) jest za stare do parowania przez Wi-Fi: potrzebne są platform-tools 30 "
        "lub nowsze. Daverost szuka adb kolejno w: " +
            (home / "libexec" / "daverost" / "scrcpy" / "adb").string() + ", " +
            (home / "libexec" / "daverost" / "adb").string() +
            ", $ANDROID_HOME/platform-tools/adb, ~/Android/Sdk/platform-tools/adb, /usr/bin/adb.");
}

}  // namespace
}  // namespace daverost
