// Phone screen display at the phone's pace: packets sent at 60 fps over loopback TCP through the
// stream to the view, in several runs; per run the frames sent, converted and painted, the
// latency from a packet's last byte sent to its frame painted (median and 99th percentile, and
// its two parts), and the resident memory's growth; then min / median / max over the runs, with
// the load average. For reference, ffmpeg's own decode rate at the same thread count and what
// one frame's decode and conversion cost alone. --phase flood: a hostile phone instead.
//   screen_display_bench [--seconds S] [--threads T] [--width W --height H] [--slices N]
//                        [--runs R] [--input FILE.h264] [--phase all|reference|stream|flood]
//                        [--cap-mib M]
// --seconds: how long each run streams (default 20); --threads: the decoder's slice threads,
// ours and ffmpeg's; --slices: slices per frame of the made stream (0: x264's own choice);
// --runs: runs of the stream (default 5); --input: an Annex-B file to use instead of making one
// (size taken from it); --phase flood: a hostile phone's largest packets as fast as loopback
// carries them for --seconds, stopped early past --cap-mib of resident memory (default 2048).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/MainQueue.h"
#include "platform/Socket.h"
#include "platform/qt/QtMainQueue.h"
#include "screen/H264DisplayView.h"
#include "screen/PhoneScreenStream.h"
#include "screen/VideoPictureGeometry.h"
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"

using namespace daverost;
using Clock = std::chrono::steady_clock;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

struct Stream {
    std::vector<Bytes> packets;
    int width = 0, height = 0;
};

Stream probe(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto json = nlohmann::json::parse(
        run("ffprobe -v error -select_streams v -show_packets -show_streams -of json " + quoted(file)),
        nullptr, false);
    Stream stream;
    if (json.is_discarded()) return stream;
    for (const auto& entry : json["packets"]) {
        const auto pos = std::stoul(entry.value("pos", "0"));
        const auto size = std::stoul(entry.value("size", "0"));
        if (pos + size <= data.size())
            stream.packets.emplace_back(data.begin() + pos, data.begin() + pos + size);
    }
    if (!json["streams"].empty()) {
        stream.width = json["streams"][0].value("width", 0);
        stream.height = json["streams"][0].value("height", 0);
    }
    return stream;
}

// Runs the main loop (waiting for events as the application does) until `done` or the time is up.
bool runLoopUntil(const std::function<bool()>& done, double seconds) {
    QEventLoop loop;
    QTimer poll;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        met = done();
        if (met || Clock::now() >= deadline) loop.quit();
    });
    if (!met) {
        poll.start(10);
        loop.exec();
    }
    return met;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ffmpeg's own decode rate of the file: frames over the real time of its decoding loop.
double ffmpegRate(const std::filesystem::path& file, int threads, const char* threadType,
                  std::size_t frames) {
    const auto out =
        run("ffmpeg -nostdin -nostats -benchmark -loglevel info -threads " + std::to_string(threads) +
            " -thread_type " + threadType + " -i " + quoted(file) + " -f null - 2>&1");
    const auto at = out.find("rtime=");
    if (at == std::string::npos) return 0;
    return static_cast<double>(frames) / std::atof(out.c_str() + at + 6);
}

// What the stages cost per frame on their own, on this machine: libavcodec's decode of each
// packet with the view's settings (slice threads, low delay), and libswscale's conversion of
// the frame to the painted size. Medians over the file, in milliseconds.
struct StageTimes {
    double decode = 0, convert = 0;
};
StageTimes stageTimes(const Stream& stream, int threads, int outputWidth, int outputHeight) {
    StageTimes times;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) return times;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = threads;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    Bytes image(static_cast<std::size_t>(outputWidth) * 4 * (outputHeight + 1) + 64);
    std::vector<double> decode, convert;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    if (avcodec_open2(context, codec, nullptr) == 0) {
        for (const auto& data : stream.packets) {
            if (av_new_packet(packet, static_cast<int>(data.size())) != 0) break;
            std::copy(data.begin(), data.end(), packet->data);
            const auto start = Clock::now();
            const int sent = avcodec_send_packet(context, packet);
            const bool got = sent >= 0 && avcodec_receive_frame(context, frame) == 0;
            av_packet_unref(packet);
            if (!got) continue;
            decode.push_back(ms(Clock::now() - start));
            scaler = sws_getCachedContext(
                scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), outputWidth,
                outputHeight, AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            std::uint8_t* planes[4] = {image.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {outputWidth * 4, 0, 0, 0};
            const auto converting = Clock::now();
            if (scaler) sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            convert.push_back(ms(Clock::now() - converting));
            av_frame_unref(frame);
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return {median(decode), median(convert)};
}

void reference(const std::filesystem::path& file, const Stream& stream, int threads) {
    std::printf(
        "for reference: ffmpeg -threads %d -thread_type slice -f null decodes the file at %.1f fps; the "
        "phone "
        "sends 60 fps\n",
        threads, ffmpegRate(file, threads, "slice", stream.packets.size()));
    const auto rect = aspectFitRect(460, 814, stream.width, stream.height);
    const int width = static_cast<int>(std::lround(rect->width)),
              height = static_cast<int>(std::lround(rect->height));
    const auto times = stageTimes(stream, threads, width, height);
    std::printf(
        "  one frame alone: decode %.2f ms (%d slice threads), conversion to %dx%d %.2f ms (medians)\n",
        times.decode, threads, width, height, times.convert);
}

// One packet of the stream: its head (length, type) and payload.
Bytes framedPacket(std::uint8_t type, const Bytes& payload) {
    Bytes out{std::uint8_t(payload.size() >> 24), std::uint8_t(payload.size() >> 16),
              std::uint8_t(payload.size() >> 8), std::uint8_t(payload.size()), type};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The phone's side of a new connection: takes the authentication line, sends the stream header.
void greet(int fd, const Stream& stream) {
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
    }
    const std::uint8_t header[8] = {'D',
                                    'V',
                                    'Q',
                                    'S',
                                    std::uint8_t(stream.width >> 8),
                                    std::uint8_t(stream.width),
                                    std::uint8_t(stream.height >> 8),
                                    std::uint8_t(stream.height)};
    platform::writeAll(fd, header, 8);
}

// A phone that sends the packets over loopback TCP at 60 fps, looping the file.
struct PacedPhone {
    platform::TcpListener listener;
    std::mutex lock;
    std::vector<Clock::time_point> sentAt;
    std::atomic<bool> stop{false};
    std::thread thread;

    void start(const Stream& stream) {
        listener.listen("127.0.0.1", 0, 1);
        thread = std::thread([this, &stream] {
            auto accepted = listener.accept();
            if (!accepted.fd) return;
            const int fd = accepted.fd.get();
            greet(fd, stream);
            auto due = Clock::now();
            for (std::size_t n = 0; !stop; ++n) {
                const Bytes out = framedPacket(2, stream.packets[n % stream.packets.size()]);
                std::this_thread::sleep_until(due);
                due += std::chrono::microseconds(16667);
                if (!platform::writeAll(fd, out)) break;
                std::lock_guard guard(lock);
                sentAt.push_back(Clock::now());
            }
        });
    }
    void finish() {
        stop = true;
        listener.stop();
        thread.join();
    }
};

struct ViewSink : PhoneScreenStreamSink {
    H264DisplayView* view;
    std::vector<Clock::time_point> enqueuedAt;  // main thread: when each frame reached the view
    void setVideoDimensions(int w, int h) override { view->setVideoDimensions(w, h); }
    void resetDecoder() override { view->resetDecoder(); }
    void enqueueAnnexBFrame(const Bytes& packet, bool isConfig,
                            std::shared_ptr<const void> inFlight) override {
        if (!isConfig) enqueuedAt.push_back(Clock::now());
        view->enqueueAnnexBFrame(packet, isConfig, std::move(inFlight));
    }
    void setStatusText(const std::string&) override {}
};

// One run through the stream at the phone's pace (60 fps over loopback TCP).
struct StreamRun {
    std::uint64_t sent = 0, converted = 0, painted = 0;
    double median = 0, p99 = 0;            // last byte sent -> painted, per painted frame
    double toMain = 0, mainToPainted = 0;  // its two parts, medians
    double growthMiB = 0, highMiB = 0;
};

StreamRun streamed(const Stream& stream, int threads, double seconds) {
    PacedPhone phone;
    phone.start(stream);
    H264DisplayView view(nullptr, threads);
    view.resize(460, 814);
    view.show();
    std::vector<double> latencies, toMain, mainToPainted;
    std::uint64_t painted = 0;
    ViewSink sink;
    sink.view = &view;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    view.onFramePainted = [&](std::uint64_t s) {
        const auto now = Clock::now();
        ++painted;
        std::lock_guard guard(phone.lock);
        if (s < 1 || s > phone.sentAt.size() || s > sink.enqueuedAt.size()) return;
        latencies.push_back(ms(now - phone.sentAt[s - 1]));
        toMain.push_back(ms(sink.enqueuedAt[s - 1] - phone.sentAt[s - 1]));
        mainToPainted.push_back(ms(now - sink.enqueuedAt[s - 1]));
    };
    PhoneScreenStream receiver(sink);
    receiver.startTcpReceiver("127.0.0.1", phone.listener.port(), "bench");
    runLoopUntil([] { return false; }, std::min(5.0, seconds / 4));  // warm-up: caches, pools, threads
    const long startKiB = bench::residentKiB();
    long highKiB = startKiB;
    const std::uint64_t convertedBefore = view.framesConverted(), paintedBefore = painted;
    std::size_t sentBefore;
    {
        std::lock_guard guard(phone.lock);
        sentBefore = phone.sentAt.size();
        latencies.clear();
        toMain.clear();
        mainToPainted.clear();
    }
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        runLoopUntil([] { return false; },
                     std::min(1.0, std::chrono::duration<double>(end - Clock::now()).count()));
        highKiB = std::max(highKiB, bench::residentKiB());
    }
    StreamRun result;
    {
        std::lock_guard guard(phone.lock);
        result.sent = phone.sentAt.size() - sentBefore;
    }
    result.converted = view.framesConverted() - convertedBefore;
    result.painted = painted - paintedBefore;
    const long endKiB = bench::residentKiB();
    receiver.stopStream();
    phone.finish();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        result.median = latencies[latencies.size() / 2];
        result.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    result.toMain = median(toMain);
    result.mainToPainted = median(mainToPainted);
    result.growthMiB = (endKiB - startKiB) / 1024.0;
    result.highMiB = highKiB / 1024.0;
    return result;
}

void streamedRuns(const Stream& stream, int threads, double seconds, int runs) {
    bench::printLoadAverage();
    bench::Figures figures;
    for (int run = 0; run < runs; ++run) {
        const auto r = streamed(stream, threads, seconds);
        std::printf(
            "run %d: %llu sent, %llu converted, %llu painted; last byte -> painted median %.2f ms, p99 %.2f "
            "ms "
            "(to the main thread %.2f, on to the paint %.2f); memory growth %.1f MiB\n",
            run + 1, static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.converted),
            static_cast<unsigned long long>(r.painted), r.median, r.p99, r.toMain, r.mainToPainted,
            r.growthMiB);
        figures.add("frames painted / sent (goal 1)", r.sent ? double(r.painted) / r.sent : 0);
        figures.add("frames converted / sent", r.sent ? double(r.converted) / r.sent : 0);
        figures.add("last byte -> painted, median ms (goal < 8)", r.median);
        figures.add("last byte -> painted, p99 ms", r.p99);
        figures.add("  of it: last byte -> main thread, median ms", r.toMain);
        figures.add("  of it: main thread -> painted, median ms", r.mainToPainted);
        figures.add("resident memory growth MiB (goal < 16)", r.growthMiB);
    }
    std::printf("%d runs of %.0f s at 60 fps through the stream:\n", runs, seconds);
    figures.print();
}

// A hostile phone: after a real first frame, packets of the largest allowed length as fast as
// loopback carries them. Reports the peak resident memory at 15 s and at the end, how often a
// 500 ms timer on the main thread fired, and what is left after the disconnect. Stops early when
// the resident memory passes `capMiB`, so a build without back-pressure can't take the machine.
void flood(const Stream& stream, int threads, double seconds, long capMiB) {
    platform::TcpListener listener;
    listener.listen("127.0.0.1", 0, 1);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sentBytes{0};
    std::thread phone([&] {
        auto accepted = listener.accept();
        if (!accepted.fd) return;
        const int fd = accepted.fd.get();
        greet(fd, stream);
        platform::writeAll(fd, framedPacket(2, stream.packets[0]));
        // A non-IDR slice header, then noise with no start code in it.
        Bytes junk(8'000'000);
        std::uint32_t state = 2463534242u;
        for (auto& byte : junk) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<std::uint8_t>(state | 0x80);
        }
        const std::uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9A};
        std::copy(std::begin(slice), std::end(slice), junk.begin());
        const Bytes out = framedPacket(2, junk);
        while (!stop && platform::writeAll(fd, out)) sentBytes += out.size();
    });
    H264DisplayView view(nullptr, threads);
    view.resize(460, 814);
    view.show();
    ViewSink sink;
    sink.view = &view;
    PhoneScreenStream receiver(sink);
    av_log_set_level(AV_LOG_QUIET);  // the noise decodes to errors, one line each
    std::atomic<int> fired{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(500);
    bench::resetPeakResident();
    const long startKiB = bench::residentKiB();
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Watched from a thread of its own: a starved main thread can't be relied on to look.
    std::atomic<long> peakAt15{-1}, peakEnd{-1};
    std::atomic<int> firedEnd{0};
    std::atomic<double> ran{0}, cappedAt{0};
    std::thread watcher([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const double now = elapsed();
            if (peakAt15 < 0 && now >= 15) peakAt15 = bench::peakResidentKiB();
            if (bench::residentKiB() > capMiB * 1024) cappedAt = now;
            if (now >= seconds || cappedAt > 0) {
                peakEnd = bench::peakResidentKiB();
                firedEnd = fired.load();
                ran = now;
                stop = true;  // the phone sends no more
            }
        }
    });
    receiver.startTcpReceiver("127.0.0.1", listener.port(), "bench");
    runLoopUntil([&] { return stop.load(); }, 1e9);
    const double sentMB = sentBytes / 1e6;
    receiver.stopStream();
    listener.stop();
    phone.join();
    watcher.join();
    runLoopUntil([] { return false; }, 3);
    const long afterKiB = bench::residentKiB();
    std::printf("flood of 8 MB packets over loopback: %.0f MB carried in %.1f s (%.0f MB/s)\n", sentMB,
                ran.load(), sentMB / ran.load());
    if (cappedAt > 0)
        std::printf("  stopped at %.1f s: resident memory passed the %ld MiB cap\n", cappedAt.load(), capMiB);
    std::printf("  peak resident: %.1f MiB at start, %s at 15 s, %.1f MiB at %.0f s\n", startKiB / 1024.0,
                peakAt15 < 0 ? "-" : (std::to_string(peakAt15 / 1024) + " MiB").c_str(), peakEnd / 1024.0,
                ran.load());
    std::printf("  500 ms main-thread timer fired %d times in %.1f s (%.0f expected)\n", firedEnd.load(),
                ran.load(), ran.load() / 0.5);
    std::printf("  resident 3 s after the disconnect: %.1f MiB\n", afterKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int threads = H264DisplayView::defaultDecoderThreads, width = 1080, height = 2340, slices = 0, runs = 5;
    long capMiB = 2048;
    std::string input, phase = "all";
    const bench::CommandLine line(
        argc, argv,
        "[--seconds S] [--threads T] [--width W --height H] [--slices N] [--runs R] "
        "[--input FILE.h264] [--phase all|reference|stream|flood] [--cap-mib M]");
    line.options({"--seconds", "--threads", "--width", "--height", "--slices", "--runs", "--input", "--phase",
                  "--cap-mib"},
                 [&](std::string_view flag, const char* value) {
                     const auto whole = [&](long least, long most) {
                         return static_cast<int>(line.whole(value, 0, std::string(flag), least, most));
                     };
                     if (flag == "--seconds") seconds = line.number(value, 0, "--seconds", 1, 3600);
                     if (flag == "--threads") threads = whole(1, 64);
                     if (flag == "--width") width = whole(16, 8192);
                     if (flag == "--height") height = whole(16, 8192);
                     if (flag == "--slices") slices = whole(0, 64);
                     if (flag == "--runs") runs = whole(1, 100);
                     if (flag == "--input") input = value;
                     if (flag == "--phase") phase = value;
                     if (flag == "--cap-mib") capMiB = line.whole(value, 0, "--cap-mib", 64, 1 << 20);
                 });
    if (phase != "all" && phase != "reference" && phase != "stream" && phase != "flood")
        line.refuse("--phase must be all, reference, stream or flood, not \"" + phase + "\"");
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());

    const auto folder =
        std::filesystem::temp_directory_path() / ("screen-bench-" + std::to_string(::getpid()));
    std::filesystem::path file = input;
    if (input.empty()) {
        std::filesystem::create_directories(folder);
        file = folder / "phone.h264";
        const int frames = 600;
        std::printf("making %d frames of %dx%d at 60 fps, %d slices per frame…\n", frames, width, height,
                    slices);
        const std::string sliceParams =
            slices > 0 ? " -x264-params sliced-threads=0:slices=" + std::to_string(slices) : "";
        run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
            std::to_string(height) + ":rate=60 -frames:v " + std::to_string(frames) +
            " -c:v libx264 -preset veryfast -tune zerolatency" + sliceParams +
            " -bf 0 -g 120 -pix_fmt yuv420p " + quoted(file));
    }
    const auto stream = probe(file);
    if (stream.packets.empty() || stream.width <= 0 || stream.height <= 0) {
        std::fprintf(stderr, "no H.264 packets in %s\n", file.c_str());
        return 1;
    }
    std::printf("%zu frames of %dx%d, %d decoder threads\n", stream.packets.size(), stream.width,
                stream.height, threads);
    if (phase == "all" || phase == "reference") reference(file, stream, threads);
    if (phase == "all" || phase == "stream") streamedRuns(stream, threads, seconds, runs);
    if (phase == "flood") flood(stream, threads, seconds, capMiB);
    if (input.empty()) std::filesystem::remove_all(folder);
    daverost::bench::printLoadAverage();
    return 0;
}
