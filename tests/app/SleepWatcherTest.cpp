/*
 * Runs the sleep watcher against a throwaway D-Bus daemon, so the outcome doesn't depend on the
 * machine's own logind. The bus object has to exist before the watcher starts, because it hands
 * over its address through the process environment. One test emits mock signals with an external
 * command and pumps the Qt event loop until the callback runs. The other offers a bus without
 * logind and expects the start to fail.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "ShellTestApp.h"
#include "platform/qt/SleepWatcher.h"
#include "support/ChildProcess.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

// A private bus standing in for the system bus, optionally with a mock logind on it.
class PrivateSystemBus {
  public:
    explicit PrivateSystemBus(bool withLogind)
        : bus_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
        // The daemon writes its address to descriptor 1, as --print-address=1 asks; if no line
        // comes within ten seconds the address stays empty.
        address_ = bus_.readLine(10s).value_or("");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        if (!withLogind) return;
        logind_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                     "logind"},
            std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}});
        // The mock needs time to claim its name, so it is pinged up to 100 times, 50 ms apart,
        // until one call succeeds.
        for (int i = 0; i < 100 && !call("org.freedesktop.DBus.Peer.Ping"); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~PrivateSystemBus() {
        // The mock is ended first, while its bus is still running; bus_ is destroyed only after
        // this body.
        logind_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // Calls a method of the mock's manager object; true on success.
    bool call(const std::string& method, const std::string& arguments = "") const {
        // A shell parses this line, so arguments must bring their own quoting, as announce does
        // with the double quotes around its array.
        const std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + address_ +
                                    "' gdbus call --system --dest org.freedesktop.login1 --object-path "
                                    "/org/freedesktop/login1 --method " +
                                    method + " " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

  private:
    testing::ChildProcess bus_;
    std::string address_;
    std::unique_ptr<testing::ChildProcess> logind_;
};

TEST(SleepWatcher, ReportsTheWakeButNotTheSleep) {
    testing::shellTestApp();
    PrivateSystemBus bus(true);
    platform::SleepWatcher watcher;
    int wakes = 0;
    ASSERT_TRUE(watcher.start([&] { ++wakes; }));
    const auto announce = [&](const char* sleeping) {
        return bus.call(
            "org.freedesktop.DBus.Mock.EmitSignal",
            std::string("org.freedesktop.login1.Manager PrepareForSleep b \"[<") + sleeping + ">]\"");
    };
    ASSERT_TRUE(announce("true"));
    ASSERT_TRUE(announce("false"));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (wakes == 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Ten more rounds after the first wake give a second callback the chance to show up, so the
    // check means exactly one.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(wakes, 1);
}

TEST(SleepWatcher, AbsentWithoutLogind) {
    testing::shellTestApp();
    PrivateSystemBus bus(false);
    platform::SleepWatcher watcher;
    EXPECT_FALSE(watcher.start([] {}));
}

}  // namespace
}  // namespace daverost
