// Phone screen display: decode-to-paint throughput against ffmpeg's own decode with the same
// thread count, latency from a packet's last byte sent to its frame painted (median and 99th
// percentile), and resident memory over a long stream.
//   screen_display_bench [--seconds S] [--threads T] [--width W --height H] [--slices N]
//                        [--rounds R] [--input FILE.h264] [--phase all|throughput|stream]
// --seconds: how long the stream runs (latency and memory); --threads: the decoder's slice
// threads, ours and ffmpeg's; --slices: slices per frame of the made stream (0: x264's own
// choice); --rounds: alternating throughput runs of ffmpeg and the view; --input: an Annex-B
// file to use instead of making one (size taken from it).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.h"
#include "platform/Socket.h"
#include "platform/qt/QtMainQueue.h"
#include "screen/H264DisplayView.h"
#include "screen/PhoneScreenStream.h"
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

// Our decode to paint: every packet at once; the view paints the newest frame each turn.
double viewRate(const Stream& stream, int threads) {
    H264DisplayView view(nullptr, threads);
    view.resize(460, 814);
    view.setVideoDimensions(stream.width, stream.height);
    view.show();
    Clock::time_point end{};
    view.onFramePainted = [&](std::uint64_t s) {
        if (s == stream.packets.size()) end = Clock::now();
    };
    runLoopUntil([] { return false; }, 0.2);
    const auto start = Clock::now();
    for (const auto& packet : stream.packets) view.enqueueAnnexBFrame(packet, false);
    if (!runLoopUntil([&] { return end != Clock::time_point{}; }, 300)) return 0;
    return static_cast<double>(stream.packets.size()) / std::chrono::duration<double>(end - start).count();
}

void throughput(const std::filesystem::path& file, const Stream& stream, int threads, int rounds) {
    std::vector<double> ours, same, frameThreads;
    for (int round = 0; round < rounds; ++round) {
        same.push_back(ffmpegRate(file, threads, "slice", stream.packets.size()));
        ours.push_back(viewRate(stream, threads));
        frameThreads.push_back(ffmpegRate(file, threads, "frame", stream.packets.size()));
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(same[i] > 0 ? ours[i] / same[i] : 0);
    std::printf(
        "decode to paint (%d slice threads): %.1f fps; ffmpeg -threads %d -thread_type slice -f null: "
        "%.1f fps; ratio %.2f (goal >= 0.8; medians of %d alternating rounds, ratios %.2f..%.2f)\n",
        threads, median(ours), threads, median(same), median(ratios), rounds,
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  for reference, ffmpeg -threads %d -thread_type frame (holds %d frames back): %.1f fps\n",
                threads, std::max(0, threads - 1), median(frameThreads));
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
            auto due = Clock::now();
            for (std::size_t n = 0; !stop; ++n) {
                const Bytes& payload = stream.packets[n % stream.packets.size()];
                Bytes out{std::uint8_t(payload.size() >> 24), std::uint8_t(payload.size() >> 16),
                          std::uint8_t(payload.size() >> 8), std::uint8_t(payload.size()), 2};
                out.insert(out.end(), payload.begin(), payload.end());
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
    void enqueueAnnexBFrame(const Bytes& packet, bool isConfig) override {
        if (!isConfig) enqueuedAt.push_back(Clock::now());
        view->enqueueAnnexBFrame(packet, isConfig);
    }
    void setStatusText(const std::string&) override {}
};

// Through the stream at the phone's pace: latency of each painted frame and resident memory.
void streamed(const Stream& stream, int threads, double seconds) {
    PacedPhone phone;
    phone.start(stream);
    H264DisplayView view(nullptr, threads);
    view.resize(460, 814);
    view.show();
    std::vector<double> latencies, toMain, mainToPainted;
    std::uint64_t lastPainted = 0;
    ViewSink sink;
    sink.view = &view;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    view.onFramePainted = [&](std::uint64_t s) {
        const auto now = Clock::now();
        lastPainted = s;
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
    std::uint64_t firstPainted = lastPainted;
    {
        std::lock_guard guard(phone.lock);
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
    const long endKiB = bench::residentKiB();
    const auto painted = lastPainted - firstPainted;
    receiver.stopStream();
    phone.finish();

    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        std::printf(
            "latency last byte -> painted over %zu frames (%llu sent): min %.2f ms, median %.2f ms, p99 "
            "%.2f ms (goal median < 8 ms)\n",
            latencies.size(), static_cast<unsigned long long>(painted), latencies.front(),
            latencies[latencies.size() / 2], p99);
        std::printf(
            "  of which: received and handed to the main thread, median %.2f ms; main thread to painted "
            "(decode, conversion, paint), median %.2f ms\n",
            median(toMain), median(mainToPainted));
    }
    std::printf(
        "resident memory over %.0f s of stream: %.1f MiB -> %.1f MiB (highest %.1f MiB), growth %.1f MiB "
        "(goal < 16 MiB)\n",
        seconds, startKiB / 1024.0, endKiB / 1024.0, highKiB / 1024.0, (endKiB - startKiB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int threads = H264DisplayView::defaultDecoderThreads, width = 1080, height = 2340, slices = 0, rounds = 3;
    std::string input, phase = "all";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
        if (flag == "--threads") threads = std::atoi(argv[i + 1]);
        if (flag == "--width") width = std::atoi(argv[i + 1]);
        if (flag == "--height") height = std::atoi(argv[i + 1]);
        if (flag == "--slices") slices = std::atoi(argv[i + 1]);
        if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--input") input = argv[i + 1];
        if (flag == "--phase") phase = argv[i + 1];
    }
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
    if (phase == "all" || phase == "throughput") throughput(file, stream, threads, rounds);
    if (phase == "all" || phase == "stream") streamed(stream, threads, seconds);
    if (input.empty()) std::filesystem::remove_all(folder);
    daverost::bench::printLoadAverage();
    return 0;
}
