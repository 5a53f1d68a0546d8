// Phone screen display: decode-to-paint throughput against `ffmpeg -f null` with the same thread
// count, latency from a packet's last byte sent to its frame painted (median and 99th percentile),
// and resident memory over a long stream.
//   screen_display_bench [--seconds S] [--threads T] [--width W --height H]
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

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
#include "screen/FfmpegVideoRenderer.h"
#include "screen/H264DisplayView.h"
#include "screen/PhoneScreenStream.h"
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

std::vector<Bytes> packetsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto json = nlohmann::json::parse(
        run("ffprobe -v error -select_streams v -show_packets -of json '" + file.string() + "'"), nullptr,
        false);
    std::vector<Bytes> packets;
    for (const auto& entry : json["packets"]) {
        const auto pos = std::stoul(entry.value("pos", "0"));
        const auto size = std::stoul(entry.value("size", "0"));
        packets.emplace_back(data.begin() + pos, data.begin() + pos + size);
    }
    return packets;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct ViewSink : PhoneScreenStreamSink {
    H264DisplayView* view;
    void setVideoDimensions(int w, int h) override { view->setVideoDimensions(w, h); }
    void resetDecoder() override { view->resetDecoder(); }
    void enqueueAnnexBFrame(const Bytes& packet, bool isConfig) override {
        view->enqueueAnnexBFrame(packet, isConfig);
    }
    void setStatusText(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int threads = 1, width = 1080, height = 2340;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
        if (flag == "--threads") threads = std::atoi(argv[i + 1]);
        if (flag == "--width") width = std::atoi(argv[i + 1]);
        if (flag == "--height") height = std::atoi(argv[i + 1]);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());

    const auto folder =
        std::filesystem::temp_directory_path() / ("screen-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "phone.h264";
    const int frames = 600;
    std::printf("making %d frames of %dx%d at 60 fps…\n", frames, width, height);
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
        std::to_string(height) + ":rate=60 -frames:v " + std::to_string(frames) +
        " -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 120 -pix_fmt yuv420p '" + file.string() +
        "'");
    const auto packets = packetsOf(file);
    if (packets.size() != static_cast<std::size_t>(frames)) {
        std::fprintf(stderr, "ffmpeg/ffprobe gave %zu packets\n", packets.size());
        return 1;
    }

    // ffmpeg's own decode rate, same thread count.
    const auto ffStart = Clock::now();
    run("ffmpeg -nostdin -loglevel error -threads " + std::to_string(threads) + " -i '" + file.string() +
        "' -f null - 2>&1");
    const double ffRate = frames / std::chrono::duration<double>(Clock::now() - ffStart).count();

    // Our decode to paint: every packet at once; the view paints the newest frame each turn.
    {
        H264DisplayView view(nullptr, nullptr);
        view.resize(460, 814);
        view.show();
        std::uint64_t painted = 0;
        view.onFramePainted = [&](std::uint64_t s) { painted = s; };
        pumpUntil([] { return false; }, 0.2);
        const auto start = Clock::now();
        for (const auto& packet : packets) view.enqueueAnnexBFrame(packet, false);
        if (!pumpUntil([&] { return painted >= packets.size(); }, 120))
            std::fprintf(stderr, "frames missing\n");
        const double rate = frames / std::chrono::duration<double>(Clock::now() - start).count();
        std::printf(
            "decode to paint: %.1f fps; ffmpeg -threads %d -f null: %.1f fps; ratio %.2f (goal >= 0.8)\n",
            rate, threads, ffRate, rate / ffRate);
    }

    // Through the stream: a phone thread sends packets at 60 fps over loopback TCP.
    platform::TcpListener listener;
    listener.listen("127.0.0.1", 0, 1);
    std::mutex lock;
    std::vector<Clock::time_point> sentAt;
    std::atomic<bool> stop{false};
    std::thread phone([&] {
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
                                        std::uint8_t(width >> 8),
                                        std::uint8_t(width),
                                        std::uint8_t(height >> 8),
                                        std::uint8_t(height)};
        platform::writeAll(fd, header, 8);
        auto due = Clock::now();
        for (std::size_t n = 0; !stop; ++n) {
            const Bytes& payload = packets[n % packets.size()];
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

    H264DisplayView view(nullptr, nullptr);
    view.resize(460, 814);
    view.show();
    std::vector<double> latencies;
    view.onFramePainted = [&](std::uint64_t s) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (s >= 1 && s <= sentAt.size())
            latencies.push_back(std::chrono::duration<double, std::milli>(now - sentAt[s - 1]).count());
    };
    ViewSink sink;
    sink.view = &view;
    PhoneScreenStream stream(sink);
    stream.startTcpReceiver("127.0.0.1", listener.port(), "bench");
    pumpUntil([] { return false; }, std::min(5.0, seconds / 4));  // warm-up: caches, pools, threads
    const long startKiB = bench::residentKiB();
    {
        std::lock_guard guard(lock);
        latencies.clear();
    }
    pumpUntil([] { return false; }, seconds);
    const long endKiB = bench::residentKiB();
    stop = true;
    stream.stopStream();
    listener.stop();
    phone.join();

    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        const double median = latencies[latencies.size() / 2];
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        std::printf(
            "latency last byte -> painted over %zu frames: median %.2f ms, p99 %.2f ms (goal median < 8 "
            "ms)\n",
            latencies.size(), median, p99);
    }
    std::printf(
        "resident memory over %.0f s of stream: %.1f MiB -> %.1f MiB, growth %.1f MiB (goal < 16 MiB)\n",
        seconds, startKiB / 1024.0, endKiB / 1024.0, (endKiB - startKiB) / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
