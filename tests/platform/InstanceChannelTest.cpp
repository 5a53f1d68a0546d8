#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <fstream>
#include <future>

#include "platform/qt/InstanceChannel.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

namespace fs = std::filesystem;

class InstanceChannelTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home;
    fs::path runtime = home / "run";
    int argc = 1;
    char name[16] = "test";
    char* argv[1] = {name};
    std::unique_ptr<QCoreApplication> app;
    const char* previousRuntime = std::getenv("XDG_RUNTIME_DIR");

    void SetUp() override {
        fs::create_directories(runtime);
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
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the user may open the socket";
    ASSERT_EQ(::stat(socket->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::vector<std::string> files{"/tmp/a b.txt", "/tmp/zażółć.pdf", "/tmp/line\nbreak"};
    auto sent = std::async(std::launch::async, [&] { return InstanceChannel::sendToRunning(files); });
    EXPECT_TRUE(pumpUntilReady(sent));
    for (int i = 0; i < 20 && received.empty(); ++i) QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], files);

    InstanceChannel second;
    EXPECT_FALSE(second.listen([](const std::vector<std::string>&) {})) << "one instance listens at a time";
}

TEST_F(InstanceChannelTest, NothingRunningMeansNothingSent) {
    EXPECT_FALSE(InstanceChannel::sendToRunning({"/tmp/x"}, std::chrono::milliseconds(300)));
}

TEST_F(InstanceChannelTest, AStaleSocketOfADeadInstanceIsReplaced) {
    {
        InstanceChannel first;
        ASSERT_TRUE(first.listen([](const std::vector<std::string>&) {}));
    }
    // Leave a dead socket file behind as a crash would.
    const auto socket = *InstanceChannel::socketPath();
    { std::ofstream(socket.string()) << ""; }
    InstanceChannel next;
    EXPECT_TRUE(next.listen([](const std::vector<std::string>&) {}));
}

TEST_F(InstanceChannelTest, AFolderOthersCanEnterIsRefused) {
    fs::create_directories(runtime / "daverost");
    fs::permissions(runtime / "daverost", fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(InstanceChannel::socketPath().has_value());
}

TEST(InstanceChannelProtocol, EncodeDecode) {
    const std::vector<std::string> paths{"/a", "/b/c d", "/ę"};
    EXPECT_EQ(InstanceChannel::decode(InstanceChannel::encode(paths)), paths);
    EXPECT_TRUE(InstanceChannel::decode(InstanceChannel::encode({})).empty());
    EXPECT_TRUE(InstanceChannel::decode("garbage\0/a\0\0").empty());
    EXPECT_EQ(InstanceChannel::decode(InstanceChannel::encode({"", "/x"})), std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace daverost::platform
