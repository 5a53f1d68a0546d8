// GET and PUT of 1 GiB straight against lighttpd and through bridge + tunnel in the same run, and
// a PROPFIND of a folder of 10,000 entries through the bridge (time and the bridge's peak memory).
// A tunnel terminator in this process stands in for the phone, so the figures are the bridge's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "drive/LocalhostBridge.h"
#include "link/VeskTunnel.h"
#include "platform/Crypto.h"
#include "platform/Socket.h"
#include "platform/Subprocess.h"
#include "support/PeakMemory.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t fileSize = 1ll << 30;

// lighttpd with mod_webdav over a temporary folder, stopped by its pid.
class Lighttpd {
  public:
    Lighttpd() {
        char pattern[] = "/tmp/drive-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        root_ = dir_ / "root";
        fs::create_directories(root_);
        platform::TcpListener probe;
        probe.listen("127.0.0.1", 0, 1);
        port_ = probe.port();
        probe = platform::TcpListener();
        std::ofstream(dir_ / "lighttpd.conf")
            << "server.document-root = \"" << root_.string() << "\"\nserver.port = " << port_
            << "\nserver.bind = \"127.0.0.1\"\nserver.modules = (\"mod_webdav\")\nserver.errorlog = \""
            << (dir_ / "error.log").string() << "\"\nserver.upload-dirs = (\"" << dir_.string()
            << "\")\nserver.max-request-size = 4194304\nserver.stream-request-body = 2\n"
               "server.stream-response-body = 2\nwebdav.activate = \"enable\"\nwebdav.is-readonly = "
               "\"disable\"\n";
        platform::ProcessOptions options;
        options.input = platform::ProcessOptions::Input::null;
        options.output = platform::ProcessOptions::Output::null;
        options.error = platform::ProcessOptions::Error::null;
        process_ = platform::Subprocess::spawn("/usr/sbin/lighttpd",
                                               {"-D", "-f", (dir_ / "lighttpd.conf").string()}, options);
        for (int i = 0; i < 100 && !platform::connectTcp("127.0.0.1", port_, std::chrono::milliseconds(100));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Lighttpd() {
        if (process_) process_->terminateAndWait();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::uint16_t port() const { return port_; }
    const fs::path& root() const { return root_; }

  private:
    fs::path dir_, root_;
    std::uint16_t port_ = 0;
    std::unique_ptr<platform::Subprocess> process_;
};

// The phone's end of the tunnel, relaying each connection to lighttpd byte for byte.
class TunnelTerminator {
  public:
    TunnelTerminator(std::uint16_t davPort, Bytes key) : davPort_(davPort), key_(std::move(key)) {
        listener_.listen("127.0.0.1", 0, 64);
        thread_ = std::thread([this] {
            for (;;) {
                auto accepted = listener_.accept();
                if (!accepted.fd) return;
                std::thread(&TunnelTerminator::relay, this, std::move(accepted.fd)).detach();
            }
        });
    }
    ~TunnelTerminator() {
        listener_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

  private:
    void relay(platform::UniqueFd phone) {
        std::uint8_t magic[4];
        if (!platform::readExactly(phone.get(), magic, 4)) return;
        auto tunnel = VeskTunnel::acceptAfterMagic(phone.get(), key_, false);
        if (!tunnel) return;
        auto dav = platform::connectTcp("127.0.0.1", davPort_, std::chrono::seconds(2));
        std::thread up([&] {
            Bytes record;
            while (tunnel->readChunkInto(record))
                if (!platform::writeAll(dav.get(), record)) break;
            ::shutdown(dav.get(), SHUT_WR);
        });
        std::vector<std::uint8_t> buffer(262'144);
        for (;;) {
            const ssize_t n = ::recv(dav.get(), buffer.data(), buffer.size(), 0);
            if (n <= 0 || !tunnel->writeAllBuffer(buffer.data(), static_cast<std::size_t>(n))) break;
        }
        ::shutdown(phone.get(), SHUT_RDWR);
        up.join();
    }

    std::uint16_t davPort_;
    Bytes key_;
    platform::TcpListener listener_;
    std::thread thread_;
};

struct Setup {
    Lighttpd dav;
    Bytes key = platform::crypto::randomBytes(32).value();
    TunnelTerminator phone{dav.port(), key};
    LocalhostBridge bridge{0, [this] { return std::optional<SymmetricKey>(SymmetricKey(key)); }};
    Setup() {
        bridge.start("127.0.0.1", phone.port(), "token", "/Bench", "", "");
        // The file GET reads: made once, sparse.
        std::ofstream(dav.root() / "big.bin").close();
        fs::resize_file(dav.root() / "big.bin", fileSize);
    }
    // Torn down at exit, which stops lighttpd.
    static Setup& shared() {
        static Setup setup;
        return setup;
    }
};

std::string readHead(int fd, std::string& rest) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            rest = data.substr(end + 4);
            return data.substr(0, end + 4);
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// Sends one request and reads the reply to its end; the number of body bytes that came back.
std::int64_t roundTrip(std::uint16_t port, const std::string& head, std::int64_t uploadBytes) {
    auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::seconds(2));
    platform::writeAll(fd.get(), head);
    std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
    for (std::int64_t sent = 0; sent < uploadBytes;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), uploadBytes - sent));
        if (!platform::writeAll(fd.get(), chunk.data(), piece)) return -1;
        sent += static_cast<std::int64_t>(piece);
    }
    std::string rest;
    const std::string replyHead = readHead(fd.get(), rest);
    std::int64_t received = static_cast<std::int64_t>(rest.size());
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += n;
    }
    return received;
}

void run(benchmark::State& state, bool viaBridge, bool upload) {
    auto& setup = Setup::shared();
    const std::uint16_t port = viaBridge ? setup.bridge.localPort() : setup.dav.port();
    const std::string path = viaBridge ? "/Bench/" : "/";
    for (auto _ : state) {
        const std::string head =
            upload ? "PUT " + path +
                         "up.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(fileSize) +
                         "\r\nConnection: close\r\n\r\n"
                   : "GET " + path + "big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const std::int64_t received = roundTrip(port, head, upload ? fileSize : 0);
        if (!upload && received != fileSize) state.SkipWithError("short GET");
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_GetDirect(benchmark::State& state) {
    run(state, false, false);
}
void BM_GetThroughBridge(benchmark::State& state) {
    run(state, true, false);
}
void BM_PutDirect(benchmark::State& state) {
    run(state, false, true);
}
void BM_PutThroughBridge(benchmark::State& state) {
    run(state, true, true);
}
BENCHMARK(BM_GetDirect)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetThroughBridge)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutDirect)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutThroughBridge)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PropfindTenThousandEntries(benchmark::State& state) {
    auto& setup = Setup::shared();
    const fs::path folder = setup.dav.root() / "many";
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        for (int i = 0; i < 10'000; ++i) std::ofstream(folder / ("photo_" + std::to_string(i) + ".jpg")) << i;
    }
    const std::string head =
        "PROPFIND /Bench/many/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n";
    bench::resetPeakResident();  // peak resident size from here
    const long before = bench::peakResidentKiB();
    std::int64_t bytes = 0;
    for (auto _ : state) bytes = roundTrip(setup.bridge.localPort(), head, 0);
    state.counters["listing_bytes"] = static_cast<double>(bytes);
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(bench::peakResidentKiB() - before);
}
BENCHMARK(BM_PropfindTenThousandEntries)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daverost

BENCHMARK_MAIN();
