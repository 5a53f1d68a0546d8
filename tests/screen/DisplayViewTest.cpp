/*
 * Tests the video view from packet to picture and from pointer to callback. The first fixture
 * feeds tiny handmade packets to a view whose renderer only records, and compares formats, samples
 * and calls. The input fixture builds on it, sends Qt events and compares a text log of the
 * callbacks. The last fixture uses real H.264 made by ffmpeg and compares the pictures with
 * ffmpeg's own decode, waiting on the painted frame's sequence number because pictures arrive
 * later than packets.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ScreenTestSupport.h"
#include "screen/AnnexB.h"
#include "screen/FfmpegVideoRenderer.h"
#include "screen/H264DisplayView.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::screenTestApp;

// Records what the display hands to the platform's renderer.
struct RecordingRenderer : VideoRenderer {
    // Kept outside the renderer because the view takes ownership of that; the test holds the log
    // and can read and change it at any time.
    struct Log {
        std::vector<std::shared_ptr<const VideoFormat>> formats;
        std::vector<VideoSample> samples;
        std::vector<std::string> calls;  // "flush", "flushRemoving", "enqueue"
        bool refuse = false;
        Status status = Status::unknown;
    };
    explicit RecordingRenderer(Log& log) : log(log) {}
    std::shared_ptr<const VideoFormat> makeFormat(const Bytes& sps, const Bytes& pps) override {
        // Plays a platform that rejects the pair. Nothing is logged then, so formats counts
        // accepted pairs alone.
        if (log.refuse) return nullptr;
        auto format = std::make_shared<VideoFormat>();
        format->sps = sps;
        format->pps = pps;
        log.formats.push_back(format);
        return format;
    }
    Status status() const override { return log.status; }
    void flush() override {
        log.calls.push_back("flush");
        // Clears a failure the test has set, so that one flush is enough to go on;
        // flushRemovingDisplayedImage leaves the status alone.
        log.status = Status::unknown;
    }
    void flushRemovingDisplayedImage() override { log.calls.push_back("flushRemoving"); }
    void enqueue(VideoSample sample) override {
        log.calls.push_back("enqueue");
        log.samples.push_back(std::move(sample));
    }
    Log& log;
};

// One four-byte start code followed by two three-byte ones, so the splitter has to cope with both
// lengths in a single packet.
const Bytes kParamsAndSlice{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC};
const Bytes kSps{0, 0, 0, 1, 0x67, 0xAA};
const Bytes kPps{0, 0, 0, 1, 0x68, 0xBB};
const Bytes kSlice{0, 0, 0, 1, 0x41, 0xDD};

// The application exists before any widget member is built.
struct WithScreenApp {
    WithScreenApp() { screenTestApp(); }
};

// Base classes are constructed before members, so the application is there when view is built.
// Creating it in SetUp would be too late, as that runs after the members exist.
class DisplayViewTest : public ::testing::Test, private WithScreenApp {
  protected:
    // Declared before view because the renderer inside view keeps a reference to it; members are
    // destroyed in reverse order, so the log goes last.
    RecordingRenderer::Log log;
    H264DisplayView view{nullptr, std::make_unique<RecordingRenderer>(log)};
};

TEST_F(DisplayViewTest, ParameterSetsBecomeTheFormatAndFramesOneLengthPrefixedSample) {
    view.enqueueAnnexBFrame(kParamsAndSlice, false);
    ASSERT_EQ(log.formats.size(), 1u);
    EXPECT_EQ(log.formats[0]->sps, (Bytes{0x67, 0xAA}));
    EXPECT_EQ(log.formats[0]->pps, (Bytes{0x68, 0xBB}));
    ASSERT_EQ(log.samples.size(), 1u);
    // The start code is replaced by the unit's length in four bytes, highest first: 65 CC is two
    // bytes, hence 0 0 0 2. The parameter sets travel in the format and are left out of the data.
    EXPECT_EQ(log.samples[0].data, (Bytes{0, 0, 0, 2, 0x65, 0xCC}));
    EXPECT_EQ(log.samples[0].format, log.formats[0]);
    EXPECT_TRUE(log.samples[0].displayImmediately);
}

TEST_F(DisplayViewTest, ConfigurationPacketsShowNothing) {
    // The flag marks a configuration packet: its parameter sets are used, but the slice it also
    // carries is not shown.
    view.enqueueAnnexBFrame(kParamsAndSlice, true);
    EXPECT_EQ(log.formats.size(), 1u);
    EXPECT_TRUE(log.samples.empty());
    view.enqueueAnnexBFrame(kSlice, false);
    ASSERT_EQ(log.samples.size(), 1u);
    EXPECT_EQ(log.samples[0].data, (Bytes{0, 0, 0, 2, 0x41, 0xDD}));
}

TEST_F(DisplayViewTest, FramesWithoutAFormatAreDropped) {
    view.enqueueAnnexBFrame(kSlice, false);
    view.enqueueAnnexBFrame(Bytes{0x65, 0x88}, false);  // no start code
    EXPECT_TRUE(log.samples.empty());
    view.enqueueAnnexBFrame(kParamsAndSlice, false);
    // Forgets the format, so the slice after it is dropped like the first one. The single sample
    // counted below comes from the packet before the reset.
    view.resetDecoder();
    view.enqueueAnnexBFrame(kSlice, false);
    EXPECT_EQ(log.samples.size(), 1u);
    EXPECT_FALSE(view.hasFormat());
    EXPECT_EQ(log.calls.back(), "flushRemoving");
}

TEST_F(DisplayViewTest, ParameterSetsFromSeparatePacketsAreKept) {
    view.enqueueAnnexBFrame(kSps, true);
    // An SPS alone gives no format; it is remembered until the PPS arrives in the next packet.
    EXPECT_TRUE(log.formats.empty());
    view.enqueueAnnexBFrame(kPps, true);
    ASSERT_EQ(log.formats.size(), 1u);
    view.enqueueAnnexBFrame(kSlice, false);
    EXPECT_EQ(log.samples.size(), 1u);
}

TEST_F(DisplayViewTest, TheLaterOfTwoSpsWinsAndARefusedPairKeepsTheOldFormat) {
    view.enqueueAnnexBFrame(Bytes{0, 0, 1, 0x67, 1, 0, 0, 1, 0x67, 2, 0, 0, 1, 0x68, 3}, true);
    ASSERT_EQ(log.formats.size(), 1u);
    EXPECT_EQ(log.formats[0]->sps, (Bytes{0x67, 2}));
    log.refuse = true;
    // The new pair is refused, yet the slice in the same packet is still passed on, with the
    // format made before.
    view.enqueueAnnexBFrame(Bytes{0, 0, 1, 0x67, 9, 0, 0, 1, 0x68, 9, 0, 0, 1, 0x41, 7}, false);
    ASSERT_EQ(log.samples.size(), 1u);
    EXPECT_EQ(log.samples[0].format, log.formats[0]);
}

TEST_F(DisplayViewTest, AFailedRendererIsFlushedBeforeTheNextSample) {
    view.enqueueAnnexBFrame(kParamsAndSlice, false);
    log.status = VideoRenderer::Status::failed;
    view.enqueueAnnexBFrame(kSlice, false);
    // The first sample goes in without a flush, as the status was not failed yet; the failure set
    // in between puts one flush before the second.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"enqueue", "flush", "enqueue"}));
}

TEST_F(DisplayViewTest, DimensionsAreAtLeastOne) {
    view.setVideoDimensions(0, -5);
    EXPECT_EQ(view.videoWidth(), 1);
    EXPECT_EQ(view.videoHeight(), 1);
}

// Pointer and keys over a 460 × 814 view showing 1080 × 2340: bars left and right.
class DisplayViewInputTest : public DisplayViewTest {
  protected:
    void SetUp() override {
        view.resize(460, 814);
        // Each callback writes one line of text, so a single vector shows both the order of the
        // events and their values, rounded to three decimals.
        view.onTap = [this](double x, double y) { events.push_back("tap " + fmt(x) + " " + fmt(y)); };
        view.onDrag = [this](double x1, double y1, double x2, double y2, int d) {
            events.push_back("drag " + fmt(x1) + " " + fmt(y1) + " " + fmt(x2) + " " + fmt(y2) + " " +
                             std::to_string(d));
        };
        view.onScroll = [this](double x, double y, double d) {
            events.push_back("scroll " + fmt(x) + " " + fmt(y) + " " + fmt(d));
        };
        view.onRightClick = [this] { events.push_back("right"); };
        view.onTypeText = [this](const std::string& t) { events.push_back("text " + t); };
        view.onSpecialKey = [this](const std::string& k) { events.push_back("key " + k); };
        // Time is a plain variable the test moves forward, so throttling is checked without
        // sleeping and without depending on the machine's speed.
        view.setClock([this] { return now; });
    }
    static std::string fmt(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", v);
        return buffer;
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        // As in Qt's own events, a release names the button that changed but no longer lists it
        // among those held down.
        QMouseEvent event(type, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        // sendEvent delivers before it returns, so events can be compared right after the call.
        QApplication::sendEvent(&view, &event);
    }
    void click(QPointF down, QPointF up) {
        mouse(QEvent::MouseButtonPress, down);
        mouse(QEvent::MouseButtonRelease, up);
    }
    void wheel(QPointF at, QPoint pixelDelta, QPoint angleDelta = {}) {
        QWheelEvent event(at, at, pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&view, &event);
    }
    void key(int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&view, &event);
    }
    // The height fills the view, so the picture is 1080 × 814 / 2340 ≈ 375.7 wide and starts at
    // about (460 - 375.7) / 2 ≈ 42.2.
    double pictureLeft() const { return view.pictureRect()->x; }
    std::vector<std::string> events;
    double now = 100;
};

TEST_F(DisplayViewInputTest, ClicksAndDrags) {
    // Positions are fractions of the picture: (232 - 42.2) / 375.7 ≈ 0.505 and 409 / 814 ≈ 0.502.
    click({230, 407}, {232, 409});                      // under 0.015 apart: a tap at the release point
    click({230, 407}, {230, 407 + 814 * 0.02});         // 0.02 down: a drag
    // The press decides: although the release is inside the picture, no tap is reported.
    click({pictureLeft() - 5, 407}, {230, 407});        // pressed on the bar: nothing
    click({pictureLeft(), 407}, {pictureLeft(), 407});  // the picture's left edge maps to 0
    // Reported on the press, without waiting for a release.
    mouse(QEvent::MouseButtonPress, {230, 407}, Qt::RightButton);
    EXPECT_EQ(events, (std::vector<std::string>{"tap 0.505 0.502", "drag 0.500 0.500 0.500 0.520 95",
                                                "tap 0.000 0.500", "right"}));
}

TEST_F(DisplayViewInputTest, ScrollsAreThrottledScaledAndCentredOffThePicture) {
    // The strength is not proportional to the movement: 80 pixels give 1.000, while the 20 used
    // further down give 0.500.
    wheel({230, 407}, {0, 80});
    now += 0.03;
    wheel({230, 407}, {0, 80});  // within 0.045 s of the last: ignored
    now += 0.05;
    // The clock stands at 100.08 here. Had this event not opened a window, the next one at 100.11
    // would be 0.11 s after the last reported scroll and would get through.
    wheel({230, 407}, {0, 0}, {0, 1});  // below 1: dropped, yet it starts a new window
    now += 0.03;
    wheel({230, 407}, {0, -20});  // still inside that window
    now += 0.05;
    wheel({5, 5}, {0, -20});  // on the bar: reported at the centre
    now += 0.05;
    // 203.5 / 814 is 0.25. No pixel delta is given, so the strength comes from the angle of -120.
    wheel({230, 203.5}, {}, {0, -120});  // one wheel notch is one full step
    EXPECT_EQ(events, (std::vector<std::string>{"scroll 0.500 0.500 1.000", "scroll 0.500 0.500 -0.500",
                                                "scroll 0.500 0.250 -1.000"}));
}

TEST_F(DisplayViewInputTest, KeysBecomeTextOrNamedKeys) {
    // Return and Backspace are reported by name although they carry text, and Control does not
    // change that for Return. Control+V with its control character and the right arrow with no
    // text report nothing.
    key(Qt::Key_Return, Qt::ControlModifier, "\r");
    key(Qt::Key_A, Qt::ShiftModifier, "A");
    key(Qt::Key_V, Qt::ControlModifier, "\x16");
    key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    key(Qt::Key_Right, Qt::NoModifier, "");
    EXPECT_EQ(events, (std::vector<std::string>{"key enter", "text A", "key backspace"}));
}

// Real H.264 from ffmpeg through the view's own decoder.
// A shown 216×468 view that keeps the sequence it painted last.
struct WatchedView {
    H264DisplayView view;
    std::uint64_t painted = 0;
    WatchedView(int videoWidth, int videoHeight) {
        view.resize(216, 468);
        view.setVideoDimensions(videoWidth, videoHeight);
        view.show();
        // The callback captures this, so the object must stay where it was built; the tests bind
        // references to its members instead of copying it.
        view.onFramePainted = [this](std::uint64_t s) { painted = s; };
    }
};

// Compares a picture scaled by the view with ffmpeg's frame scaled by Qt. Scaling filters
// differ most at sharp edges, so only grid points where the reference is flat around are taken.
int scaledDifference(const QImage& shown, const QImage& reference, int gridSteps = 16) {
    const QImage scaled = reference.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The largest difference among the three colour channels, from 0 to 255.
    auto distance = [](QRgb p, QRgb q) {
        return std::max(
            {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    };
    // With 16 steps there are 15 × 15 = 225 grid points. If fewer than 75 of them are flat the
    // result is 256, more than two pixels can differ, so the caller's limit fails.
    int worst = 0, compared = 0;
    for (int i = 1; i < gridSteps; ++i)
        for (int j = 1; j < gridSteps; ++j) {
            // The outermost points stay far enough inside for the 3-pixel neighbourhood: with a
            // height of 97 the rows run from 6 to 90.
            const int x = shown.width() * i / gridSteps, y = shown.height() * j / gridSteps;
            bool flat = true;
            for (int dx = -3; dx <= 3; ++dx)
                for (int dy = -3; dy <= 3; ++dy)
                    flat = flat && distance(scaled.pixel(x, y), scaled.pixel(x + dx, y + dy)) <= 12;
            if (!flat) continue;
            ++compared;
            worst = std::max(worst, distance(shown.pixel(x, y), scaled.pixel(x, y)));
        }
    // A picture with hardly any flat area proves nothing.
    return compared * 3 >= (gridSteps - 1) * (gridSteps - 1) ? worst : 256;
}
// Looser than the 6 allowed where the picture is shown unscaled, because the two sides scale with
// different filters.
constexpr int scaledTolerance = 16;

class DisplayViewDecodeTest : public ::testing::Test {
  protected:
    // Enough here, since the views are built inside the tests, after SetUp.
    void SetUp() override { screenTestApp(); }

    // Feeds the packets one by one and waits for the last one's frame to be painted.
    void play(H264DisplayView& view, const std::vector<Bytes>& packets, std::uint64_t& painted) {
        for (const auto& packet : packets) view.enqueueAnnexBFrame(packet, false);
        // Relies on one frame per packet, numbered from 1. After one packet, a batch of eight
        // waits for number 9. A timeout leaves this helper alone, not the calling test.
        ASSERT_TRUE(testing::waitUntil([&] { return painted >= sequence + packets.size(); }))
            << "painted " << painted;
        sequence += packets.size();
    }
    testing::TemporaryHome home;
    // Packets played so far. It has to match the view's own numbering, which goes on across
    // resetDecoder, so it is set back to 0 only together with a new view.
    std::uint64_t sequence = 0;
};

TEST_F(DisplayViewDecodeTest, SplitterAgreesWithFfmpegsTraceOfTheSameFile) {
    const auto stream = testing::makeTestStream(home.path(), "trace", 216, 468, 12, 5);
    ASSERT_FALSE(stream.file.empty());
    const Bytes data = testing::readFile(stream.file);
    std::vector<int> ours;
    for (const auto& unit : splitAnnexBNalUnits(data)) ours.push_back(nalUnitType(data[unit.offset]));
    const auto theirs = testing::traceNalTypes(stream.file);
    // Two empty lists would agree as well, so ffmpeg's must hold something.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
}

TEST_F(DisplayViewDecodeTest, DecodedFramesMatchFfmpegsDecode) {
    for (const bool repeatHeaders : {true, false}) {
        SCOPED_TRACE(repeatHeaders ? "parameter sets in every keyframe" : "parameter sets once");
        sequence = 0;
        const auto stream = testing::makeTestStream(home.path(), "decode", 216, 468, 20, 8);
        auto packets = testing::probePackets(stream.file);
        // Strips the parameter sets from the packets after the first, so the decoder has to keep
        // using the format it got at the start.
        if (!repeatHeaders)
            for (std::size_t i = 1; i < packets.size(); ++i)
                packets[i] = testing::withoutParameterSets(packets[i]);
        const auto reference = testing::referenceFrames(stream);
        ASSERT_EQ(packets.size(), 20u);
        ASSERT_EQ(reference.size(), 20u);

        WatchedView watched(stream.width, stream.height);
        auto& [view, painted] = watched;
        for (const std::size_t upTo : {1u, 9u, 20u}) {
            // Continues where the previous round stopped, in batches of 1, 8 and 11 packets, and
            // compares the last frame of each batch with its reference.
            play(view, std::vector<Bytes>(packets.begin() + sequence, packets.begin() + upTo), painted);
            EXPECT_LE(testing::largestDifference(view.displayedImage(), reference[upTo - 1]), 6)
                << "frame " << upTo;
        }
    }
}

TEST_F(DisplayViewDecodeTest, ASizeChangeShowsTheNewStreamAfterItsParameterSets) {
    const auto first = testing::makeTestStream(home.path(), "portrait", 216, 468, 6, 30);
    const auto second = testing::makeTestStream(home.path(), "landscape", 320, 144, 6, 30);
    const auto secondPackets = testing::probePackets(second.file);
    ASSERT_EQ(secondPackets.size(), 6u);
    WatchedView watched(first.width, first.height);
    auto& [view, painted] = watched;
    play(view, testing::probePackets(first.file), painted);
    EXPECT_EQ(view.displayedImage().size(), QSize(216, 468));

    view.setVideoDimensions(second.width, second.height);
    view.resetDecoder();
    // The old picture must be gone first, or it could be taken for the new stream's.
    ASSERT_TRUE(testing::waitUntil([&] { return view.displayedImage().isNull(); }));
    play(view, secondPackets, painted);
    // The picture is painted where the input mapping puts it: full width, centred vertically,
    // and converted to that size.
    EXPECT_NEAR(view.pictureRect()->y, (468 - 216 * 144 / 320.0) / 2, 1e-9);
    const QImage shown = view.displayedImage();
    // 216 × 144 / 320 is 97.2, rounded to 97 rows.
    ASSERT_EQ(shown.size(), QSize(216, 97));
    EXPECT_LE(scaledDifference(shown, testing::referenceFrames(second).back()), scaledTolerance);
}

TEST_F(DisplayViewDecodeTest, AResizedViewShowsTheLastFrameAgainAtItsNewSize) {
    // A phone sends nothing while its screen is still: the last frame is converted again.
    const auto stream = testing::makeTestStream(home.path(), "still", 216, 468, 4, 30);
    WatchedView watched(stream.width, stream.height);
    auto& [view, painted] = watched;
    play(view, testing::probePackets(stream.file), painted);
    const auto last = testing::referenceFrames(stream).back();
    EXPECT_LE(testing::largestDifference(view.displayedImage(), last), 6);

    // The first two sizes put bars above and below or left and right, and both halve the picture
    // to 108 × 234; the third enlarges it to 300 × 650 without bars.
    for (const QSize size : {QSize(108, 600), QSize(400, 234), QSize(300, 650)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        view.resize(size);
        const auto rect = *view.pictureRect();
        const QSize expected(static_cast<int>(std::lround(rect.width)),
                             static_cast<int>(std::lround(rect.height)));
        ASSERT_TRUE(testing::waitUntil([&] { return view.displayedImage().size() == expected; }))
            << view.displayedImage().width() << "x" << view.displayedImage().height();
        EXPECT_LE(scaledDifference(view.displayedImage(), last), scaledTolerance);
        // Showing the frame again repeats its old number, so a redraw does not count as a new
        // frame.
        EXPECT_EQ(painted, sequence);
    }
}

TEST_F(DisplayViewDecodeTest, AFrameFarLargerThanTheAnnouncedSizeIsDroppedNotConverted) {
    const auto stream = testing::makeTestStream(home.path(), "announced", 216, 468, 2, 30);
    const auto packets = testing::probePackets(stream.file);
    ASSERT_EQ(packets.size(), 2u);
    std::mutex lock;
    std::vector<std::uint64_t> delivered;
    // The renderer is used directly here, so that the announced size can be chosen for each
    // sample. The lock guards the list between its callback and the checks below.
    FfmpegVideoRenderer renderer(
        [&](const QImage& image, std::uint64_t sequence) {
            std::lock_guard guard(lock);
            if (!image.isNull()) delivered.push_back(sequence);
        },
        1);
    std::shared_ptr<const VideoFormat> format;
    // Prepares a packet for the renderer: parameter sets are split off into a format, and the
    // remaining units become length-prefixed data. A packet without an SPS reuses the format of an
    // earlier one.
    auto sample = [&](const Bytes& packet, std::uint64_t sequence, int announcedWidth, int announcedHeight) {
        Bytes sps, pps;
        std::vector<NalUnitSpan> frame;
        for (const auto& unit : splitAnnexBNalUnits(packet)) {
            const Bytes bytes(packet.begin() + unit.offset, packet.begin() + unit.offset + unit.size);
            const int type = nalUnitType(bytes[0]);
            if (type == nalTypeSps || type == nalTypePps)
                (type == nalTypeSps ? sps : pps) = bytes;
            else
                frame.push_back(unit);
        }
        if (!sps.empty()) format = renderer.makeFormat(sps, pps);
        VideoSample out;
        out.format = format;
        out.data = lengthPrefixed(packet.data(), frame);
        out.sequence = sequence;
        out.announcedWidth = announcedWidth;
        out.announcedHeight = announcedHeight;
        return out;
    };
    renderer.enqueue(sample(packets[0], 1, 100, 46));   // 468 is far more than twice 100: dropped
    renderer.setOutputSize(108, 234);                   // a redraw: converts the frame kept, if any
    renderer.enqueue(sample(packets[1], 2, 468, 216));  // the announced size turned: shown
    ASSERT_TRUE(format);
    ASSERT_TRUE(testing::waitUntil([&] {
        std::lock_guard guard(lock);
        return !delivered.empty() && delivered.back() == 2;
    }));
    std::lock_guard guard(lock);
    // Number 1 must be missing altogether: it would be listed if the oversized frame had been
    // shown on arrival or kept and converted by the redraw.
    EXPECT_EQ(delivered, std::vector<std::uint64_t>{2});
}

}  // namespace
}  // namespace daverost
