// Receiver figures, all from one run and repeated (min / median / max printed at the end):
//  1. the tunnel's own bulk rate over loopback TCP (sent, opened and dropped);
//  2. an upload of the same size through the tunnel into the Downloads folder of a temporary
//     home: its rate and CPU per GiB, the ratio to (1) from the same run, and the growth of
//     peak resident memory while it runs;
//  3. the file system's own ceiling: the same bytes written into the same folder from one
//     reused buffer, no network (the page-cache copy an upload can't avoid).
// Usage: sync_receiver_upload_bench [GiB, fractions too, default 1] [runs, default 5]
// (release build, no sanitizers)
#include <fcntl.h>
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
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"
#include "support/TunnelBulk.h"
#include "sync/MacSyncManager.h"

using namespace daverost;

namespace {

constexpr std::size_t pieceSize = 1 << 20;
const Bytes benchKey(32, 0x42);
const std::string token = "bench-token";

// Sends `total` bytes through a tunnel as a bulk sender does: 1 MiB writes, queued.
bool sendBody(VeskTunnel& tunnel, std::uint64_t total) {
    const Bytes piece(pieceSize, 0x5a);
    for (std::uint64_t sent = 0; sent < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, total - sent));
        if (!tunnel.queueWrite(piece.data(), n)) return false;
        sent += n;
    }
    return tunnel.flushWrites();
}

// Writes `total` bytes into a new file at `path` from one reused 1 MiB buffer; rate and CPU.
bool measureFileWrite(const std::filesystem::path& path, std::uint64_t total, bench::Figures& figures) {
    const Bytes piece(pieceSize, 0x5a);
    const bench::Stopwatch watch;
    platform::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out) return false;
    for (std::uint64_t written = 0; written < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, total - written));
        if (!platform::writeAll(out.get(), piece.data(), n)) return false;
        written += n;
    }
    out = platform::UniqueFd();
    figures.addRate("file write alone", static_cast<double>(total), watch.wall(), watch.cpu());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine line(argc, argv, "[GiB, fractions too, default 1] [runs, default 5]");
    line.atMost(2);
    const std::uint64_t total = line.gibibytes(line.at(1), 1, "GiB", 64);
    const int runs = static_cast<int>(line.whole(line.at(2), 5, "runs", 1, 100));
    // One file at a time: each upload's is removed before the plain write's.
    line.requireRoom("/tmp", total, "the uploaded files");

    char pattern[] = "/tmp/daverost-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    auto mainQueue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(mainQueue);
    MacSyncManager::Dependencies dependencies;
    dependencies.receiverPort = 0;
    dependencies.storedKey = [] { return std::optional<SymmetricKey>(SymmetricKey(benchKey)); };
    dependencies.receiverKeys = [] { return std::vector<Bytes>{benchKey}; };
    dependencies.downloadsFolder = [&] { return home / "Downloads"; };
    MacSyncManager manager(std::move(dependencies));
    manager.updateToken(token);
    manager.startReceiverServer();

    bench::Figures figures;
    bool allWhole = true;
    for (int run = 0; run < runs; ++run) {
        if (!bench::measureTunnelBulk(total, "tunnel bulk", figures)) return 1;

        mainQueue->pump();
        const std::string name = "upload" + std::to_string(run) + ".bin";
        const long residentBefore = bench::residentKiB();
        bench::resetPeakResident();
        auto fd = platform::connectTcp("127.0.0.1", manager.receiverPort(), std::chrono::seconds(5));
        const bench::Stopwatch watch;
        auto tunnel = VeskTunnel::connect(fd.get(), benchKey);
        const std::string head = "POST /mirel-api/upload?name=" + name +
                                 " HTTP/1.1\r\nAuthorization: Bearer " + token +
                                 "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
        std::string reply;
        if (tunnel && tunnel->writeAll(head) && sendBody(*tunnel, total)) {
            while (auto chunk = tunnel->readChunk()) reply.append(chunk->begin(), chunk->end());
        }
        const double wall = watch.wall(), cpu = watch.cpu();
        figures.addRate("upload into Downloads", static_cast<double>(total), wall, cpu);
        figures.add("upload peak RSS growth MiB (goal < 16)",
                    (bench::peakResidentKiB() - residentBefore) / 1024.0);
        figures.add("ratio upload / tunnel bulk (goal >= 0.8)",
                    figures.last("upload into Downloads MB/s") / figures.last("tunnel bulk MB/s"));

        std::error_code ignored;
        const auto written = std::filesystem::file_size(home / "Downloads" / name, ignored);
        if (reply.rfind("HTTP/1.1 200", 0) != 0 || written != total) {
            std::fprintf(stderr, "upload %d: reply %s, file %llu of %llu bytes\n", run,
                         reply.substr(0, reply.find("\r\n")).c_str(),
                         static_cast<unsigned long long>(written), static_cast<unsigned long long>(total));
            allWhole = false;
        }
        std::filesystem::remove(home / "Downloads" / name, ignored);

        if (!measureFileWrite(home / "Downloads" / "plain.bin", total, figures)) return 1;
        figures.add("ratio upload / file write alone",
                    figures.last("upload into Downloads MB/s") / figures.last("file write alone MB/s"));
    }
    std::printf("%s per upload; CPU is this process's (receiver and sender)\n",
                bench::CommandLine::sizeText(total).c_str());
    figures.print();
    daverost::bench::printLoadAverage();
    mainQueue->pump();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return allWhole ? 0 : 1;
}
