// Receiver figures, measured in one run:
//  1. the raw tunnel rate over loopback TCP: 1 GiB (by default) sent, opened and dropped;
//  2. an upload of the same size through the tunnel into the Downloads folder of a temporary
//     home: its rate, the ratio to (1), and the growth of peak resident memory while it runs.
// Usage: sync_receiver_upload_bench [GiB]   (release build, no sanitizers)

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "link/VeskTunnel.h"
#include "platform/MainQueue.h"
#include "platform/Socket.h"
#include "support/PeakMemory.h"
#include "sync/MacSyncManager.h"

using namespace daverost;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t pieceSize = 64 * 1024;
const Bytes benchKey(32, 0x42);
const std::string token = "bench-token";

double megabytesPerSecond(std::uint64_t bytes, Clock::duration d) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

// Sends `total` bytes through a tunnel in 64 KiB records.
bool sendBody(VeskTunnel& tunnel, std::uint64_t total) {
    Bytes piece(pieceSize, 0x5a);
    for (std::uint64_t sent = 0; sent < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, total - sent));
        if (!tunnel.writeAllBuffer(piece.data(), n)) return false;
        sent += n;
    }
    return true;
}

double rawTunnelRate(std::uint64_t total) {
    platform::TcpListener listener;
    if (!listener.listen("127.0.0.1", 0, 4)) return 0;
    std::thread server([&] {
        auto accepted = listener.accept();
        auto magic = VeskTunnel::readRawExact(accepted.fd.get(), 4);
        auto tunnel = VeskTunnel::acceptAfterMagic(accepted.fd.get(), benchKey);
        if (!magic || !tunnel) return;
        Bytes plaintext;
        std::uint64_t received = 0;
        while (received < total && tunnel->readChunkInto(plaintext)) received += plaintext.size();
        tunnel->writeAll(std::string_view("done"));
    });
    auto fd = platform::connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(5));
    const auto start = Clock::now();
    auto tunnel = VeskTunnel::connect(fd.get(), benchKey);
    if (!tunnel || !sendBody(*tunnel, total)) std::fprintf(stderr, "raw tunnel send failed\n");
    tunnel->readChunk();
    const auto elapsed = Clock::now() - start;
    server.join();
    return megabytesPerSecond(total, elapsed);
}

}  // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto total = static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024);

    char pattern[] = "/tmp/daverost-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    auto mainQueue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(mainQueue);
    MacSyncManager manager(0);
    manager.storedKey = [] { return std::optional<SymmetricKey>(SymmetricKey(benchKey)); };
    manager.downloadsFolder = [&] { return home / "Downloads"; };
    manager.currentToken = token;
    manager.startReceiverServer();

    const double raw = rawTunnelRate(total);

    mainQueue->pump();
    const long residentBefore = bench::residentKiB();
    bench::resetPeakResident();
    auto fd = platform::connectTcp("127.0.0.1", manager.receiverPort(), std::chrono::seconds(5));
    const auto start = Clock::now();
    auto tunnel = VeskTunnel::connect(fd.get(), benchKey);
    const std::string head = "POST /mirel-api/upload?name=bench.bin HTTP/1.1\r\nAuthorization: Bearer " +
                             token + "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
    std::string reply;
    if (tunnel && tunnel->writeAll(head) && sendBody(*tunnel, total)) {
        while (auto chunk = tunnel->readChunk()) reply.append(chunk->begin(), chunk->end());
    }
    const auto elapsed = Clock::now() - start;
    const long peak = bench::peakResidentKiB();
    const double upload = megabytesPerSecond(total, elapsed);

    std::error_code ignored;
    const auto written = std::filesystem::file_size(home / "Downloads" / "bench.bin", ignored);
    std::printf("raw tunnel:        %.1f MB/s\n", raw);
    std::printf("upload to Downloads: %.1f MB/s (ratio %.2f, goal >= 0.5)\n", upload, upload / raw);
    std::printf("reply: %s; file: %llu of %llu bytes\n", reply.substr(0, reply.find("\r\n")).c_str(),
                static_cast<unsigned long long>(written), static_cast<unsigned long long>(total));
    std::printf("peak resident growth: %.1f MiB (goal < 32)\n", (peak - residentBefore) / 1024.0);
    mainQueue->pump();
    std::filesystem::remove_all(home, ignored);
    return reply.rfind("HTTP/1.1 200", 0) == 0 && written == total ? 0 : 1;
}
