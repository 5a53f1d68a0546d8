/*
 * Runs PhoneScreenStream against a fake phone process over loopback TCP, and PacketBudget by
 * itself. A test starts the receiver, then spins the Qt event loop with waitUntil until a sink
 * field or isStreaming shows the state it needs, and only then compares what the sink recorded.
 * The sinks stand where the decoder would: RecordingSink notes calls and can hold packets back,
 * while ViewSink passes them to a real H264DisplayView. What the phone saw is read from the log of
 * the fake process. The fixture encodes one short clip per test, and its helper sends that clip as
 * the first segment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FakeScreenPhone.h"
#include "ScreenTestSupport.h"
#include "platform/Socket.h"
#include "screen/H264DisplayView.h"
#include "screen/PacketBudget.h"
#include "screen/PhoneScreenStream.h"
#include "screen/ScreenInputEvents.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakePhoneProcess;
using testing::waitUntil;

// The fields have no lock: the stream's calls are expected on the thread that spins the event
// loop, which is also the thread that reads them.
struct RecordingSink : PhoneScreenStreamSink {
    void setVideoDimensions(int width, int height) override {
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
        order.push_back(calls.back());
    }
    void resetDecoder() override {
        calls.push_back("reset");
        order.push_back(calls.back());
    }
    void enqueueAnnexBFrame(const Bytes&, bool isConfig, std::shared_ptr<const void> inFlight) override {
        // Configuration packets are counted apart, so `frames` can be compared directly with the
        // number of pictures in the clip.
        ++(isConfig ? configs : frames);
        // Packets, size, packets gives three entries however many packets each run had, so a test
        // can compare the order without knowing packet counts.
        if (order.empty() || order.back() != "packets") order.push_back("packets");
        // When packets are not held, the share dies on return, which tells the stream that the
        // packet is done with.
        if (holdPackets) held.push_back(std::move(inFlight));
    }
    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> calls;
    std::vector<std::string> order;  // the calls with each run of packets as one entry
    std::vector<std::string> statuses;
    int frames = 0;
    int configs = 0;
    bool holdPackets = false;  // as a decoder that never gets to them
    std::vector<std::shared_ptr<const void>> held;
};

// Hands the stream to a real display view, as the phone desktop window does; keeps the share of
// the last packet, so a test sees when the decoder is done with everything received.
struct ViewSink : PhoneScreenStreamSink {
    explicit ViewSink(H264DisplayView& view) : view(view) {}
    void setVideoDimensions(int width, int height) override { view.setVideoDimensions(width, height); }
    void resetDecoder() override { view.resetDecoder(); }
    void enqueueAnnexBFrame(const Bytes& data, bool isConfig, std::shared_ptr<const void> inFlight) override {
        // Has to come before the move below, which empties `inFlight`. A weak pointer watches the
        // share without keeping the packet in flight.
        last = inFlight;
        if (!isConfig) ++frames;
        view.enqueueAnnexBFrame(data, isConfig, std::move(inFlight));
    }
    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    // Only a reference, so the view must be declared before the sink and outlive it.
    H264DisplayView& view;
    // Also reads as expired before the first packet, so it says something only once the stream is
    // known to have ended.
    std::weak_ptr<const void> last;
    std::vector<std::string> statuses;
    int frames = 0;
};

class ScreenStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because it installs the main queue that background work is posted to.
        testing::screenTestApp();
        // 12 frames with a keyframe every 6 put keyframes at frames 0 and 6, which is where the
        // two configuration packets expected below come from.
        video = testing::makeTestStream(home.path(), "phone", 216, 468, 12, 6);
        // makeTestStream clears the path when ffmpeg fails, so a machine without a working ffmpeg
        // stops here and not in a later time-out.
        ASSERT_FALSE(video.file.empty());
    }
    // Extra arguments follow the defaults, so a further "--segment" is sent after the clip. `name`
    // picks the log file: two phones in one test need different names to keep their entries apart.
    std::unique_ptr<FakePhoneProcess> phone(std::vector<std::string> extra,
                                            const std::string& name = "screen") {
        std::vector<std::string> arguments{
            "screen", "--token", "tok-1", "--segment", video.file.string() + ":216:468", "--fps", "60"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<FakePhoneProcess>(arguments, home / (name + ".jsonl"));
    }
    testing::TemporaryHome home;
    testing::TestStream video;
    // Being a fixture member, it outlives the streams that test bodies declare and that refer to
    // it.
    RecordingSink sink;
};

TEST_F(ScreenStreamTest, AuthenticatesReadsHeaderAndPacketsThenReportsTheEnd) {
    const auto fake = phone({"--end", "close", "--params", "config"});
    PhoneScreenStream stream(sink);
    stream.sendInputJSON(screeninput::tap(0.1, 0.1));  // nothing connected yet: dropped
    stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
    EXPECT_TRUE(stream.isStreaming());
    // The status text is the last thing a run delivers, so the exact comparisons below need no
    // further waiting.
    ASSERT_TRUE(waitUntil([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses, std::vector<std::string>{"Rozłączono"});
    EXPECT_FALSE(stream.isStreaming());
    // The start of a run resets the decoder before the size from the header is set; a size change
    // in mid-stream goes the other way round.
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
        // PORT stands for the port number, which is known only at run time. An empty list means
        // that the run ends without telling the user anything.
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
            // Closing the listener leaves the port with nobody behind it, so connecting is refused
            // at once and does not time out.
            listener.reset();
        }
        PhoneScreenStream stream(local);
        stream.startTcpReceiver("127.0.0.1", port, "tok-1");
        ASSERT_TRUE(waitUntil([&] { return !stream.isStreaming(); }));
        // isStreaming may turn false while a status text is still queued. One more pass delivers
        // it, so an unexpected text is caught too.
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
    // Both phones live outside the loop, since the log of the held one is read after its stream
    // has gone.
    const auto held = phone({"--behaviour", "hold"}, "held");
    const auto deaf = phone({"--behaviour", "never_read", "--end", "linger"}, "deaf");
    for (const auto* fake : {held.get(), deaf.get()}) {
        RecordingSink local;
        PhoneScreenStream stream(local);
        stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
        // A recorded size means that the header was read, so the receiver is past connecting and
        // goes on to wait for packets when input starts.
        ASSERT_TRUE(
            waitUntil([&] { return !local.calls.empty() && local.calls.back().starts_with("size"); }));
        // Far more than the socket buffers hold: the calls return and whole lines are dropped.
        const std::string text(4000, 'x');
        // 2000 lines of a little over 4000 bytes come to about 8 MB for each phone. A call that
        // waited for room would hang the test here.
        for (int i = 0; i < 2000; ++i) stream.sendInputJSON(screeninput::text(text));
        stream.stopStream();
        // The status arrives only if stopping got the receiver out of its read, as neither phone
        // ends the connection by itself.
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
    // Makes sure the first run is connected and authenticated before it is replaced; otherwise
    // there might be no older run to end late.
    ASSERT_TRUE(waitUntil([&] { return held->entries("auth").size() == 1; }));
    // Started without stopStream, so the older run ends while the newer one is already active.
    // That end must neither report a status nor clear isStreaming.
    stream.startTcpReceiver("127.0.0.1", live->port(), "tok-1");
    ASSERT_TRUE(waitUntil([&] { return sink.frames == 12; }));
    EXPECT_TRUE(stream.isStreaming());
    EXPECT_TRUE(sink.statuses.empty());

    stream.sendInputJSON(screeninput::key("enter"));
    const auto input = live->waitFor(1, "input");
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0]["json"], (nlohmann::json{{"type", "key"}, {"key", "enter"}}));
    // Input belongs to the newest connection: the key press reached the live phone and must not
    // show up at the held one as well.
    EXPECT_TRUE(held->entries("input").empty());
}

TEST_F(ScreenStreamTest, SizeChangesSetTheSizeThenResetTheDecoderAndOnesInARowBecomeOne) {
    // Three segments, the middle one empty: two size changes in a row before the last frames.
    const auto wide = testing::makeTestStream(home.path(), "wide", 320, 144, 4, 4);
    // A segment without frames still announces its size, which puts 100x100 directly before
    // 320x144 with no packet between them.
    const auto empty = home.path() / "empty.h264";
    std::ofstream(empty).close();
    const auto fake = phone({"--segment", empty.string() + ":100:100", "--segment",
                             wide.file.string() + ":320:144", "--end", "close"});
    PhoneScreenStream stream(sink);
    stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
    // The main thread is held until all was sent, as a busy one would be: the receiver has read
    // both size changes before the first of them is carried out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A plain sleep on purpose: waitUntil would run the event loop and carry out the first size
    // change before the second was read.
    while (fake->entries("sent").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "sent" is logged by the phone, so the last bytes may still be in the socket; this gives the
    // receiver time to read them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return !sink.statuses.empty(); }));
    // 100x100 is missing because 320x144 replaced it before it was carried out. The new size is
    // set before the reset, and both come after the old packets and before the new ones.
    EXPECT_EQ(sink.order, (std::vector<std::string>{"reset", "size 216x468", "packets", "size 320x144",
                                                    "reset", "packets"}));
    EXPECT_EQ(sink.frames, 12 + 4);
}

TEST_F(ScreenStreamTest, FramesAreShownUnlessFarLargerThanARealAnnouncedSize) {
    struct Case {
        const char* name;
        const char* header;  // the size the phone announces for its 216 x 468 frames
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no size", "0:0", true},
        {"the frames' own size", "216:468", true},
        {"a real size far smaller than the frames", "100:46", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the sink and the stream, so it is destroyed after both.
        H264DisplayView view;
        view.resize(216, 468);
        view.show();
        ViewSink viewSink(view);
        FakePhoneProcess fake({"screen", "--token", "tok-1", "--segment",
                               video.file.string() + ":" + c.header, "--fps", "60", "--end", "close"},
                              home / (std::string(c.header) + ".jsonl"));
        PhoneScreenStream stream(viewSink);
        stream.startTcpReceiver("127.0.0.1", fake.port(), "tok-1");
        // The stream ended and the decoder is through with its last packet.
        ASSERT_TRUE(waitUntil([&] { return !viewSink.statuses.empty(); }));
        // Decoding goes on after the stream has ended. Only when the last share is gone is the
        // count of converted frames final, which matters most where it must be 0.
        ASSERT_TRUE(waitUntil([&] { return viewSink.last.expired(); }));
        // The packets arrive in every case, so a missing picture in the last one is the view's
        // decision and not the receiver's.
        EXPECT_EQ(viewSink.frames, 12);
        EXPECT_EQ(view.framesConverted() > 0, c.shown) << view.framesConverted() << " frames shown";
    }
}

TEST_F(ScreenStreamTest, TheReceiverStopsReadingWhileItsPacketsWaitToBeDecoded) {
    // A phone that sends as fast as it can, to a decoder that never gets to the packets.
    const auto fake = phone({"--fps", "0", "--end", "loop"}, "fast");
    sink.holdPackets = true;
    PhoneScreenStream stream(sink);
    stream.startTcpReceiver("127.0.0.1", fake->port(), "tok-1");
    // Configuration packets take a place in the budget like frames do, so both are counted.
    const auto received = [&] { return static_cast<std::size_t>(sink.frames + sink.configs); };
    ASSERT_TRUE(waitUntil([&] { return received() >= PhoneScreenStream::maxPacketsInFlight; }));
    // The condition never holds, so this just runs the event loop for half a second and gives a
    // surplus packet the chance to arrive.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(received(), PhoneScreenStream::maxPacketsInFlight);
    // Decoded at last: the receiver reads on.
    sink.held.clear();
    EXPECT_TRUE(waitUntil([&] { return received() >= 2 * PhoneScreenStream::maxPacketsInFlight; }));
    stream.stopStream();
}

TEST(PacketBudget, ATakeWaitsUntilThePacketFitsAndStoppingEndsTheWait) {
    struct Case {
        const char* name;
        std::vector<std::size_t> out;  // packets taken and held, in bytes
        std::size_t next;
        bool waits;
    };
    // 100 bytes and 3 packets.
    const std::vector<Case> cases = {
        {"fits", {40}, 60, false},
        {"bytes full", {60}, 41, true},
        {"packets full", {1, 1, 1}, 1, true},
        {"larger than the budget with nothing out", {}, 500, false},
        {"larger than the budget with one out", {1}, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto budget = PacketBudget::create(100, 3);
        std::vector<PacketBudget::Share> held;
        // These takes run on the test thread, so the `out` packets of a case must fit together or
        // the test itself would block.
        for (const auto bytes : c.out) held.push_back(budget->take(bytes));
        auto next = std::async(std::launch::async, [&] { return budget->take(c.next); });
        // A take that should wait is given 200 ms to prove it. One that should not has up to 5 s,
        // but wait_for returns as soon as it is done, so only a failure is slow.
        EXPECT_EQ(
            next.wait_for(std::chrono::milliseconds(c.waits ? 200 : 5000)) == std::future_status::timeout,
            c.waits);
        held.clear();  // given back: the waiting take goes on
        const bool ready = next.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // The destructor of a future from std::async waits for its task. Without the stop, a
        // failing ASSERT would leave the scope and hang there.
        if (!ready) budget->stop();
        ASSERT_TRUE(ready);
        EXPECT_TRUE(next.get());
    }
    // With room for one packet, the second take waits on the packet count, although 10 + 10 bytes
    // are far below 100.
    const auto budget = PacketBudget::create(100, 1);
    auto held = budget->take(10);
    auto next = std::async(std::launch::async, [&] { return budget->take(10); });
    // The other thread may or may not have reached its take yet; in both orders it has to come
    // back with an empty share.
    budget->stop();
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(next.get());
    // `held` still fills the only place, so this returns at once only because a stopped budget no
    // longer waits.
    EXPECT_FALSE(budget->take(1));
}

}  // namespace
}  // namespace daverost
