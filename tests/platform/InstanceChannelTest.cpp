/*
 * Checks how a newly started program hands its file paths to one already running, over a socket in
 * the user's runtime folder. The sender waits for an answer that the listener gives from the Qt
 * event loop, so most tests send from another thread while the test's own thread runs that loop.
 * Where the loop is left idle on purpose, the listener stands for an instance that is stuck. A
 * sender learns one of three things: delivered, nothing running, or failed with a reason. The
 * fixture's private runtime folder keeps these sockets away from a real instance.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/qt/InstanceChannel.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = InstanceChannel::HandOff::Outcome;

class InstanceChannelTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home;
    fs::path runtime = home / "run";
    // QCoreApplication keeps references to argc and argv, so they are members declared before app
    // and outlive it.
    int argc = 1;
    char name[16] = "test";
    char* argv[1] = {name};
    std::unique_ptr<QCoreApplication> app;
    // Read while the fixture is built, before SetUp overwrites the variable; null means that it
    // was unset and is to be unset again.
    const char* previousRuntime = std::getenv("XDG_RUNTIME_DIR");

    void SetUp() override {
        fs::create_directories(runtime);
        // Replacing the permissions gives exactly 0700, whatever the umask left.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        app.reset();
        if (previousRuntime)
            ::setenv("XDG_RUNTIME_DIR", previousRuntime, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Alternates waits of 5 ms with a round of events, so a listener on this thread can serve the
    // sender the future belongs to. It has no time limit of its own and ends when the sender
    // returns.
    template <typename T>
    T pumpUntilReady(std::future<T>& future) {
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        return future.get();
    }
};

TEST_F(InstanceChannelTest, SecondStartHandsItsFilesToTheRunningOne) {
    InstanceChannel running;
    std::vector<std::vector<std::string>> received;
    ASSERT_TRUE(running.listen([&](const std::vector<std::string>& paths) { received.push_back(paths); }));

    const auto socket = InstanceChannel::socketPath();
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->parent_path(), runtime / "daverost");
    struct stat info {};
    ASSERT_EQ(::stat(socket->c_str(), &info), 0);
    // The mask 077 picks out the bits for group and others, none of which may be set.
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the user may open the socket";
    ASSERT_EQ(::stat(socket->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A space, letters outside ASCII and a line break are all legal in a file name, so none of
    // them may act as a separator.
    const std::vector<std::string> files{"/tmp/a b.txt", "/tmp/zażółć.pdf", "/tmp/line\nbreak"};
    auto sent = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunning(files); });
    EXPECT_EQ(pumpUntilReady(sent).outcome, Outcome::delivered);
    // That the sender was told of delivery doesn't prove that the callback has run, so a few more
    // rounds of events are allowed for it.
    for (int i = 0; i < 20 && received.empty(); ++i) QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], files);

    InstanceChannel second;
    // Refused because running is still alive; a path left over by a listener that is gone can be
    // taken over.
    EXPECT_FALSE(second.listen([](const std::vector<std::string>&) {})) << "one instance listens at a time";
}

TEST_F(InstanceChannelTest, NothingRunningMeansNothingSent) {
    EXPECT_EQ(InstanceChannel::sendToRunning({"/tmp/x"}, std::chrono::milliseconds(300)).outcome,
              Outcome::noneRunning);
    // A socket left by an instance that died answers nobody.
    {
        // The inner block destroys this listener, and a plain file is then put at its path. The
        // path exists but nobody answers there, which must count as nothing running and not as a
        // failure.
        InstanceChannel first;
        ASSERT_TRUE(first.listen([](const std::vector<std::string>&) {}));
    }
    { std::ofstream(InstanceChannel::socketPath()->string()) << ""; }
    EXPECT_EQ(InstanceChannel::sendToRunning({"/tmp/x"}, std::chrono::milliseconds(300)).outcome,
              Outcome::noneRunning);
}

// A running instance that is stopped (kill -STOP) or stuck on a password prompt takes its
// connections only later: every start made meanwhile waits and hands its files over then, also
// once the queue of waiting connections is full.
TEST_F(InstanceChannelTest, AnInstanceThatAnswersLateStillGetsEveryList) {
    InstanceChannel running;
    std::vector<std::vector<std::string>> received;
    ASSERT_TRUE(running.listen([&](const std::vector<std::string>& paths) { received.push_back(paths); }));

    std::vector<std::future<InstanceChannel::HandOff>> starts;
    for (int i = 0; i < 12; ++i) {
        // The number is captured by value, because the loop changes i while the threads are still
        // starting.
        starts.push_back(std::async(std::launch::async, [i] {
            return InstanceChannel::sendToRunning({"/tmp/file " + std::to_string(i)});
        }));
    }
    // Sleeping runs no events, so the twelve senders have to wait more than six seconds without
    // giving up.
    std::this_thread::sleep_for(std::chrono::seconds(6));  // the instance answers nobody meanwhile
    // Pumping for one future serves the other senders as well, so later ones may be ready by the
    // time their turn comes.
    for (auto& start : starts) {
        const auto handOff = pumpUntilReady(start);
        EXPECT_EQ(handOff.outcome, Outcome::delivered) << handOff.problem;
    }
    for (int i = 0; i < 20 && received.size() < starts.size(); ++i) QCoreApplication::processEvents();
    // The lists may arrive in any order, so they are gathered in a set. The twelve names differ,
    // and a size of twelve shows that none was lost.
    std::set<std::string> files;
    for (const auto& list : received) files.insert(list.begin(), list.end());
    EXPECT_EQ(files.size(), starts.size());
}

// One that never answers is given up on when the wait ends, saying so: never taken for no instance
// at all, which would start a second one.
TEST_F(InstanceChannelTest, AnInstanceThatNeverAnswersIsGivenUpOnPlainly) {
    InstanceChannel running;
    ASSERT_TRUE(running.listen([](const std::vector<std::string>&) {}));
    // Called on the test's own thread, so the listener's events can't run during the call and the
    // 500 ms must run out.
    const auto handOff = InstanceChannel::sendToRunning({"/tmp/x"}, std::chrono::milliseconds(500));
    EXPECT_EQ(handOff.outcome, Outcome::failed);
    EXPECT_NE(handOff.problem.find("nie odpowiedział"), std::string::npos) << handOff.problem;
}

// 30,000 files of a deep folder arrive whole, in their order.
TEST_F(InstanceChannelTest, ALongListArrivesWhole) {
    InstanceChannel running;
    std::vector<std::vector<std::string>> received;
    ASSERT_TRUE(running.listen([&](const std::vector<std::string>& paths) { received.push_back(paths); }));

    // The folder grows to at least 3000 bytes, so a path has over 3200 and the whole list over 96
    // million. That is far more than a socket takes at once, so it must be sent and put together
    // in pieces.
    std::string folder = "/home/user";
    while (folder.size() < 3000) folder += "/głęboko zagnieżdżony folder";
    std::vector<std::string> files;
    for (int i = 0; i < 30000; ++i)
        files.push_back(folder + "/" + std::to_string(i) + " " + std::string(200, 'x') + ".jpg");
    auto sent = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunning(files); });
    const auto handOff = pumpUntilReady(sent);
    EXPECT_EQ(handOff.outcome, Outcome::delivered) << handOff.problem;
    for (int i = 0; i < 20 && received.empty(); ++i) QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);
    // Compared with == so that a failure prints two counts and not 30,000 paths.
    EXPECT_TRUE(received[0] == files) << received[0].size() << " of " << files.size() << " arrived";
}

// A list longer than the instance takes is refused, and the sender hears so.
TEST_F(InstanceChannelTest, AListOverTheLimitIsRefusedWithAReason) {
    // The limit is 65,536 bytes, while 1000 paths of 205 bytes come to 205,000 before any
    // separators.
    InstanceChannel running(nullptr, 64 * 1024);
    bool received = false;
    ASSERT_TRUE(running.listen([&](const std::vector<std::string>&) { received = true; }));
    const std::vector<std::string> files(1000, "/tmp/" + std::string(200, 'x'));
    auto sent = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunning(files); });
    const auto handOff = pumpUntilReady(sent);
    EXPECT_EQ(handOff.outcome, Outcome::failed);
    EXPECT_NE(handOff.problem.find("zbyt długą"), std::string::npos) << handOff.problem;
    // A refused list must not reach the callback in part either.
    EXPECT_FALSE(received);
}

TEST_F(InstanceChannelTest, AStaleSocketOfADeadInstanceIsReplaced) {
    {
        InstanceChannel first;
        ASSERT_TRUE(first.listen([](const std::vector<std::string>&) {}));
    }
    // Leave a dead socket file behind as a crash would.
    const auto socket = *InstanceChannel::socketPath();
    { std::ofstream(socket.string()) << ""; }
    // A file at the socket's path must not keep a new instance from listening once the old one is
    // gone.
    InstanceChannel next;
    EXPECT_TRUE(next.listen([](const std::vector<std::string>&) {}));
}

TEST_F(InstanceChannelTest, AFolderOthersCanEnterIsRefused) {
    fs::create_directories(runtime / "daverost");
    // The folder exists beforehand and is open to all users. It is refused rather than tightened,
    // since others could already have put something in it.
    fs::permissions(runtime / "daverost", fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(InstanceChannel::socketPath().has_value());
}

TEST(InstanceChannelProtocol, EncodeDecode) {
    const std::vector<std::string> paths{"/a", "/b/c d", "/ę"};
    EXPECT_EQ(InstanceChannel::decode(InstanceChannel::encode(paths)), paths);
    EXPECT_TRUE(InstanceChannel::decode(InstanceChannel::encode({})).empty());
    EXPECT_TRUE(InstanceChannel::decode(std::string("DVRT", 4)).empty());
    EXPECT_TRUE(InstanceChannel::decode("garbage\0/a\0\0").empty());
    // An empty path doesn't survive the round trip: it is dropped and the path after it is still
    // read.
    EXPECT_EQ(InstanceChannel::decode(InstanceChannel::encode({"", "/x"})), std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace daverost::platform
