// A local process flooding the bridge: 6,400 connections opened as fast as it can, each sending
// half a request head and holding on, then all let go. Reports the bridge's threads and resident
// memory before, at the peak of the flood and once the flood has gone (it should return near
// the start), after 15 s of the owner's requests every 100 ms, once the pool's idle threads have
// ended, and whether the bridge still answers.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "drive/LocalhostBridge.h"
#include "platform/Socket.h"
#include "support/BenchmarkMain.h"
#include "support/PeakMemory.h"

namespace daverost {
namespace {

constexpr int floodConnections = 6400;
constexpr std::string_view halfHead = "GET /Pixel%207/.metadata_never_index HTTP/1.1\r\n";

long threadCount() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

bool answersAMetadataRequest(std::uint16_t port) {
    const auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::seconds(5));
    if (!fd) return false;
    platform::setSocketTimeouts(fd.get(), std::chrono::seconds(10), std::chrono::seconds(10));
    platform::writeAll(fd.get(), std::string(halfHead) + "Host: 127.0.0.1\r\n\r\n");
    char reply[12] = {};
    return ::recv(fd.get(), reply, sizeof reply, MSG_WAITALL) == sizeof reply &&
           std::string_view(reply, sizeof reply) == "HTTP/1.1 200";
}

void BM_ConnectionFlood(benchmark::State& state) {
    LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
    bridge.start("127.0.0.1", 1, "tok", "/Pixel%207", "", "");
    answersAMetadataRequest(bridge.localPort());  // warm up: the pool's first thread
    long startKiB = 0, peakKiB = 0, afterKiB = 0, idleKiB = 0;
    long startThreads = 0, peakThreads = 0, afterThreads = 0, trickleThreads = 0, idleThreads = 0;
    bool servesAfter = false;
    for (auto _ : state) {
        startKiB = bench::residentKiB();
        startThreads = threadCount();
        bench::resetPeakResident();
        std::vector<platform::UniqueFd> flood;
        flood.reserve(floodConnections);
        for (int i = 0; i < floodConnections; ++i) {
            auto fd = platform::connectTcp("127.0.0.1", bridge.localPort(), std::chrono::seconds(5));
            if (!fd) continue;
            ::send(fd.get(), halfHead.data(), halfHead.size(), MSG_NOSIGNAL);
            flood.push_back(std::move(fd));
            if (i % 200 == 0) peakThreads = std::max(peakThreads, threadCount());
        }
        peakThreads = std::max(peakThreads, threadCount());
        flood.clear();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (bridge.activeConnections() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peakKiB = bench::peakResidentKiB();
        afterKiB = bench::residentKiB();
        afterThreads = threadCount();
        servesAfter = answersAMetadataRequest(bridge.localPort());
        // The owner goes on using the drive, a request every 100 ms: the flood's threads end all
        // the same.
        const auto trickleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < trickleUntil) {
            answersAMetadataRequest(bridge.localPort());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        trickleThreads = threadCount();
        // The pool's idle threads end after a while.
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(45);
        while (threadCount() > startThreads + 1 && std::chrono::steady_clock::now() < idleUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        idleKiB = bench::residentKiB();
        idleThreads = threadCount();
    }
    state.counters["rss_start_MiB"] = static_cast<double>(startKiB) / 1024.0;
    state.counters["rss_peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["rss_after_MiB"] = static_cast<double>(afterKiB) / 1024.0;
    state.counters["threads_start"] = static_cast<double>(startThreads);
    state.counters["threads_peak"] = static_cast<double>(peakThreads);
    state.counters["threads_after"] = static_cast<double>(afterThreads);
    state.counters["threads_trickle"] = static_cast<double>(trickleThreads);
    state.counters["rss_idle_MiB"] = static_cast<double>(idleKiB) / 1024.0;
    state.counters["threads_idle"] = static_cast<double>(idleThreads);
    state.counters["serves_after"] = servesAfter ? 1 : 0;
}
BENCHMARK(BM_ConnectionFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    return daverost::bench::runBenchmarks(argc, argv);
}
