// Tunnel figures, all from one run and repeated (min / median / max printed at the end):
//  1. OpenSSL's own AES-256-GCM on 64 KiB records on one core: seal alone, open alone, and seal
//     then open of each record (the single-core cost of both ends);
//  2. plain loopback TCP with the tunnel's write and read sizes (the transport's ceiling), and
//     the same with the bytes written on another core just before they are sent (the ceiling of
//     a pipeline that seals on one core and sends from another);
//  3. the tunnel's bulk rate over loopback TCP, one direction, and its ratios to each of (1)
//     and (2) taken run by run, with the CPU seconds per GiB of both ends beside every rate;
//  4. putFile of a file to a local sink: rate and the growth of peak resident memory.
// Usage: link_tunnel_bench [GiB per run, fractions too, default 1] [runs, default 5]
// (release build, no sanitizers)

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "link/CryptoManager.h"
#include "link/VeskHttpClient.h"
#include "link/VeskTunnel.h"
#include "platform/Socket.h"
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"
#include "support/TunnelBulk.h"

using namespace daverost;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t bufferSize = 64 * 1024;
const Bytes benchKey(32, 0x42);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
double megabytesPerSecond(std::uint64_t bytes, Clock::duration d) {
    return bytes / 1e6 / seconds(d);
}

enum class CryptoWork { seal, open, sealThenOpen };

// One core's AES-256-GCM over `total` bytes of 64 KiB records; adds rate and CPU to `figures`.
void cryptoRate(CryptoWork work, std::uint64_t total, const char* name, bench::Figures& figures) {
    std::uint8_t key[32], iv[12] = {}, tag[16];
    std::memset(key, 7, sizeof key);
    std::vector<std::uint8_t> in(bufferSize, 1), sealed(bufferSize), opened(bufferSize);
    EVP_CIPHER_CTX* sealer = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* opener = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(sealer, EVP_aes_256_gcm(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(opener, EVP_aes_256_gcm(), nullptr, key, nullptr);
    auto seal = [&] {
        int length = 0;
        EVP_EncryptInit_ex(sealer, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(sealer, sealed.data(), &length, in.data(), static_cast<int>(bufferSize));
        EVP_EncryptFinal_ex(sealer, sealed.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(sealer, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    };
    auto open = [&] {
        int length = 0;
        EVP_DecryptInit_ex(opener, nullptr, nullptr, nullptr, iv);
        EVP_DecryptUpdate(opener, opened.data(), &length, sealed.data(), static_cast<int>(bufferSize));
        EVP_CIPHER_CTX_ctrl(opener, EVP_CTRL_AEAD_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(opener, opened.data() + length, &length) != 1) std::abort();
    };
    seal();  // the record `open` opens when it is measured alone
    const bench::Stopwatch watch(RUSAGE_THREAD);
    for (std::uint64_t done = 0; done < total; done += bufferSize) {
        if (work != CryptoWork::open) seal();
        if (work != CryptoWork::seal) open();
    }
    figures.addRate(name, static_cast<double>(total), watch.wall(), watch.cpu());
    EVP_CIPHER_CTX_free(sealer);
    EVP_CIPHER_CTX_free(opener);
}

// Accepts one tunnel connection on `listener` as the receiver does (magic, then handshake).
std::unique_ptr<VeskTunnel> acceptTunnel(platform::TcpListener& listener, platform::UniqueFd& fd) {
    auto accepted = listener.accept();
    fd = std::move(accepted.fd);
    if (!fd || VeskTunnel::readRawExact(fd.get(), 4) != toBytes("VESK")) return nullptr;
    return VeskTunnel::acceptAfterMagic(fd.get(), benchKey);
}

// Plain TCP over loopback with the tunnel's write and read sizes, no crypto: the other ceiling.
// `handedOver`: the bytes sent were just written by another core, as sealed records are (a ring
// of four batch-sized buffers between a producing thread and the sending one): the ceiling of
// any pipeline that produces its bytes on one core and sends them from another.
void plainTcpRate(std::uint64_t total, bool handedOver, bench::Figures& figures) {
    platform::TcpListener listener;
    if (!listener.listen("127.0.0.1", 0, 4)) return;
    Clock::time_point end;
    std::thread reader([&] {
        auto accepted = listener.accept();
        std::vector<std::uint8_t> buffer(VeskTunnel::maxRecordLength);
        for (std::uint64_t received = 0; received < total;) {
            const ssize_t n = ::read(accepted.fd.get(), buffer.data(), buffer.size());
            if (n <= 0) break;
            received += static_cast<std::uint64_t>(n);
        }
        end = Clock::now();
    });
    auto fd = platform::connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(5));
    constexpr std::size_t ring = 4;
    const std::size_t pieceSize = handedOver ? 512 * 1024 : 1 << 20;
    std::vector<std::vector<std::uint8_t>> pieces(handedOver ? ring : 1,
                                                  std::vector<std::uint8_t>(pieceSize, 0x5A));
    const std::uint64_t count = total / pieceSize;
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t produced = handedOver ? 0 : count, sent = 0;
    std::thread producer([&] {
        for (std::uint64_t i = 0; handedOver && i < count; ++i) {
            {
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return produced - sent < ring; });
            }
            std::memset(pieces[i % ring].data(), static_cast<int>(i), pieceSize);
            std::lock_guard hold(lock);
            ++produced;
            changed.notify_all();
        }
    });
    const bench::Stopwatch watch;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < count; ++i) {
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return produced > i; });
        }
        if (!platform::writeAll(fd.get(), pieces[i % pieces.size()].data(), pieceSize)) break;
        std::lock_guard hold(lock);
        ++sent;
        changed.notify_all();
    }
    producer.join();
    reader.join();
    figures.addRate(handedOver ? "plain TCP, bytes written on another core" : "plain TCP over loopback",
                    static_cast<double>(total), seconds(end - start), watch.cpu());
}

// A phone that takes one PUT and answers 201.
void sink(platform::TcpListener& listener) {
    platform::UniqueFd fd;
    auto tunnel = acceptTunnel(listener, fd);
    if (!tunnel) return;
    Bytes chunk, head;
    std::uint64_t want = 0, got = 0;
    bool inBody = false;
    while ((!inBody || got < want) && tunnel->readChunkInto(chunk)) {
        if (inBody) {
            got += chunk.size();
            continue;
        }
        head.insert(head.end(), chunk.begin(), chunk.end());
        const std::string text = toString(head);
        const auto end = text.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        want = std::stoull(text.substr(text.find("Content-Length: ") + 16));
        got = head.size() - end - 4;
        inBody = true;
    }
    tunnel->writeAll(std::string_view("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"));
    platform::closeGracefully(std::move(fd));
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine line(argc, argv, "[GiB per run, fractions too, default 1] [runs, default 5]");
    line.atMost(2);
    const std::uint64_t total = line.gibibytes(line.at(1), 1, "GiB per run", 64);
    const int runs = static_cast<int>(line.whole(line.at(2), 5, "runs", 1, 100));
    const std::string size = bench::CommandLine::sizeText(total);

    bench::Figures figures;
    for (int run = 0; run < runs; ++run) {
        cryptoRate(CryptoWork::seal, total, "AES-256-GCM seal, one core", figures);
        cryptoRate(CryptoWork::open, total, "AES-256-GCM open, one core", figures);
        cryptoRate(CryptoWork::sealThenOpen, total, "AES-256-GCM seal+open, one core", figures);
        plainTcpRate(total, false, figures);
        plainTcpRate(total, true, figures);
        if (!bench::measureTunnelBulk(total, "tunnel, both ends", figures)) return 1;
        const double tunnel = figures.last("tunnel, both ends MB/s");
        figures.add("ratio tunnel / seal (goal >= 0.6)",
                    tunnel / figures.last("AES-256-GCM seal, one core MB/s"));
        figures.add("ratio tunnel / open", tunnel / figures.last("AES-256-GCM open, one core MB/s"));
        figures.add("ratio tunnel / seal+open (goal >= 1.2)",
                    tunnel / figures.last("AES-256-GCM seal+open, one core MB/s"));
        figures.add("ratio tunnel / plain TCP", tunnel / figures.last("plain TCP over loopback MB/s"));
        figures.add("ratio tunnel / plain TCP of bytes written on another core",
                    tunnel / figures.last("plain TCP, bytes written on another core MB/s"));
        figures.add("ratio tunnel CPU / seal+open CPU (goal <= 1.3)",
                    figures.last("tunnel, both ends CPU s/GiB") /
                        figures.last("AES-256-GCM seal+open, one core CPU s/GiB"));
    }
    std::printf("%s per run\n", size.c_str());
    figures.print();
    daverost::bench::printLoadAverage();

    // putFile against a local sink, the key stored in a throw-away vault.
    char folder[] = "/tmp/daverost-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    ::setenv("HOME", folder, 1);
    ::setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    CryptoManager::shared().setManualPSK(benchKey);
    const std::string file = std::string(folder) + "/upload.bin";
    {
        platform::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (!out || ::ftruncate(out.get(), static_cast<off_t>(total)) != 0) return 1;
    }
    {
        // Read once, so the upload reads from the page cache rather than zero-filling a sparse
        // file's pages as it goes.
        platform::UniqueFd in(::open(file.c_str(), O_RDONLY));
        std::vector<char> scrap(1 << 20);
        while (::read(in.get(), scrap.data(), scrap.size()) > 0) {
        }
    }
    platform::TcpListener listener;
    if (!listener.listen("127.0.0.2", 0, 4)) return 1;
    std::thread phone([&] { sink(listener); });
    bench::resetPeakResident();
    const long peakBefore = bench::residentKiB();
    std::int64_t lastProgress = 0;
    const auto start = Clock::now();
    const auto status = VeskHttpClient::putFile(
        "127.0.0.2", listener.port(), "/Download/upload.bin", "t", file, static_cast<std::int64_t>(total),
        [] { return false; }, [&](std::int64_t sent, std::int64_t) { lastProgress = sent; });
    const auto elapsed = Clock::now() - start;
    phone.join();
    const long peakAfter = bench::peakResidentKiB();
    std::filesystem::remove_all(folder);
    std::printf("putFile of %s: status %d, %8.0f MB/s, progress to %lld bytes\n", size.c_str(),
                status.value_or(-1), megabytesPerSecond(total, elapsed),
                static_cast<long long>(lastProgress));
    std::printf("resident memory: %ld KiB before, peak %ld KiB during, growth %.1f MiB (goal < 16 MiB)\n",
                peakBefore, peakAfter, (peakAfter - peakBefore) / 1024.0);
    return status == 201 ? 0 : 1;
}
