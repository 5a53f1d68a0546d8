#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeScreenPhone.h"
#include "ScreenTestSupport.h"
#include "platform/Socket.h"
#include "screen/PhoneScreenStream.h"
#include "screen/ScreenInputEvents.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakePhoneProcess;
using testing::waitUntil;

struct RecordingSink : PhoneScreenStreamSink {
    void setVideoDimensions(int width, int height) override {
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void resetDecoder() override { calls.push_back("reset"); }
    void enqueueAnnexBFrame(const Bytes&, bool isConfig) override { ++(isConfig ? configs : frames); }
    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    int frames = 0;
    int configs = 0;
};

class ScreenStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::screenTestApp();
        video = testing::makeTestStream(home.path(), "phone", 216, 468, 12, 6);
        ASSERT_FALSE(video.file.empty());
    }
    std::unique_ptr<FakePhoneProcess> phone(std::vector<std::string> extra,
                                            const std::string& name = "screen") {
        std::vector<std::string> arguments{
            "screen", "--token", "tok-1", "--segment", video.file.string() + ":216:468", "--fps", "60"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<FakePhoneProcess>(arguments, home / (name + ".jsonl"));
    }
    testing::TemporaryHome home;
    testing::TestStream video;
    RecordingSink sink;
};

TEST_F(ScreenStreamTest, AuthenticatesReadsHeaderAndPacketsThenReportsTheEnd) {
    const auto fake = phone({"--end", "close", "--params", "config"});
    PhoneScreenStream stream(sink);
    stream.sendInputJSON(screeninput::tap(0.1, 0.1));  // nothing connected yet: dropped
    stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
    EXPECT_TRUE(stream.isStreaming());
    ASSERT_TRUE(waitUntil([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses, std::vector<std::string>{"Rozłączono"});
    EXPECT_FALSE(stream.isStreaming());
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"reset", "size 216x468"}));
    EXPECT_EQ(sink.frames, 12);
    EXPECT_EQ(sink.configs, 2);  // one per keyframe
    const auto auth = fake->entries("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["line"], "AUTH tok-1\n");
    EXPECT_TRUE(fake->entries("input").empty());
}

TEST_F(ScreenStreamTest, ConnectionFailuresAndForeignStreams) {
    struct Case {
        const char* name;
        std::vector<std::string> phoneArguments;  // empty: nobody listens
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases = {
        {"refused", {}, {"Brak połączenia ze strumieniem (127.0.0.1:PORT)"}},
        {"wrong magic", {"--magic", "dvqs"}, {}},
        {"closed after the auth line", {"--behaviour", "close_after_auth"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink local;
        std::unique_ptr<FakePhoneProcess> fake;
        int port;
        if (!c.phoneArguments.empty()) {
            fake = phone(c.phoneArguments, c.name);
            port = fake->port();
        } else {
            // A port that was free a moment ago, closed again.
            auto listener = std::make_unique<platform::TcpListener>();
            ASSERT_TRUE(listener->listen("127.0.0.1", 0, 1));
            port = listener->port();
            listener.reset();
        }
        PhoneScreenStream stream(local);
        stream.startTcpReceiver("127.0.0.1", port, "tok-1");
        ASSERT_TRUE(waitUntil([&] { return !stream.isStreaming(); }));
        QCoreApplication::processEvents();
        std::vector<std::string> expected;
        for (auto text : c.statuses) {
            if (const auto at = text.find("PORT"); at != std::string::npos)
                text.replace(at, 4, std::to_string(port));
            expected.push_back(text);
        }
        EXPECT_EQ(local.statuses, expected);
        EXPECT_EQ(local.frames, 0);
    }
}

TEST_F(ScreenStreamTest, StoppingWakesABlockedReadAndInputNeverBlocksOnAPhoneThatDoesNotRead) {
    const auto held = phone({"--behaviour", "hold"}, "held");
    const auto deaf = phone({"--behaviour", "never_read", "--end", "linger"}, "deaf");
    for (const auto* fake : {held.get(), deaf.get()}) {
        RecordingSink local;
        PhoneScreenStream stream(local);
        stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
        ASSERT_TRUE(
            waitUntil([&] { return !local.calls.empty() && local.calls.back().starts_with("size"); }));
        // Far more than the socket buffers hold: the calls return and whole lines are dropped.
        const std::string text(4000, 'x');
        for (int i = 0; i < 2000; ++i) stream.sendInputJSON(screeninput::text(text));
        stream.stopStream();
        ASSERT_TRUE(waitUntil([&] { return !local.statuses.empty(); }));
        EXPECT_EQ(local.statuses, std::vector<std::string>{"Rozłączono"});
    }
    // Whatever the held phone read is whole lines.
    for (const auto& entry : held->entries("input")) EXPECT_TRUE(entry["json"].is_object()) << entry.dump();
}

TEST_F(ScreenStreamTest, ALateEndOfAnOlderRunLeavesTheNewerOneAlone) {
    const auto held = phone({"--behaviour", "hold"}, "old");
    const auto live = phone({"--end", "linger"}, "new");
    PhoneScreenStream stream(sink);
    stream.startTcpReceiver("127.0.0.1", held->port(), "tok-1");
    ASSERT_TRUE(waitUntil([&] { return held->entries("auth").size() == 1; }));
    stream.startTcpReceiver("127.0.0.1", live->port(), "tok-1");
    ASSERT_TRUE(waitUntil([&] { return sink.frames == 12; }));
    EXPECT_TRUE(stream.isStreaming());
    EXPECT_TRUE(sink.statuses.empty());

    stream.sendInputJSON(screeninput::key("enter"));
    const auto input = live->waitFor(1, "input");
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0]["json"], (nlohmann::json{{"type", "key"}, {"key", "enter"}}));
    EXPECT_TRUE(held->entries("input").empty());
}

}  // namespace
}  // namespace daverost
