// Bridge figures, all from one run and repeated (min / median / max printed at the end):
//  - the tunnel's own bulk rate, measured beside the bridge in the same run;
//  - GET and PUT of a file straight against lighttpd (its folder in tmpfs: the GET reads memory,
//    each PUT writes a new file), through bridge + tunnel, and through the plain relay of the
//    cable (no key): rate and CPU seconds per GiB of this process, every PUT's status checked;
//  - the same GET read straight off the tunnel from the phone stand-in, no bridge: the most the
//    bridge GET can reach here;
//  - the ratios: bridge through the tunnel to the tunnel's bulk rate and to the tunnel alone,
//    plain relay to lighttpd;
//  - growth of peak resident memory over a transfer through the bridge, each direction;
//  - PROPFIND of folders of 10,000 and 100,000 entries through the bridge: time and growth of
//    peak resident memory.
// A tunnel terminator in this process stands in for the phone, so the CPU figures include it.
// Usage: drive_bridge_bench [GiB per transfer, fractions too, default 1] [runs, default 5] [get]
// (release build, no sanitizers). With "get" only the GET figures are taken (for profiling the
// download paths).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "drive/LocalhostBridge.h"
#include "link/VeskTunnel.h"
#include "platform/Crypto.h"
#include "platform/RelayPipe.h"
#include "platform/Socket.h"
#include "platform/Subprocess.h"
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"
#include "support/TunnelBulk.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t bufferSize = 1 << 20;
// The phone stand-in's buffers, small enough that its own memory (in this process) does not
// hide the bridge's in the peak figures: three per direction take less than one buffer did.
constexpr std::size_t standInBufferSize = 256 << 10;

// lighttpd with mod_webdav over a temporary folder in memory (tmpfs), so no transfer waits for a
// disk's write-back left by the one before; stopped by its pid.
class Lighttpd {
  public:
    Lighttpd() {
        char pattern[] = "/dev/shm/drive-bench-XXXXXX";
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

// The phone's end of the tunnel, relaying each connection to lighttpd byte for byte the way a
// bulk peer does: each direction reads on one thread while another writes (opening or sealing),
// so the stand-in is not what limits the bridge it measures.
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
            platform::RelayPipe::run(
                standInBufferSize,
                [&](std::uint8_t* buffer, std::size_t capacity) {
                    return tunnel->readBytes(buffer, capacity);
                },
                [&](const std::uint8_t* data, std::size_t size) {
                    return platform::writeAll(dav.get(), data, size);
                },
                [&] { ::shutdown(phone.get(), SHUT_RD); });
            ::shutdown(dav.get(), SHUT_WR);
        });
        platform::RelayPipe::run(
            standInBufferSize,
            [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
                const ssize_t n = ::recv(dav.get(), buffer, capacity, 0);
                return n > 0 ? static_cast<std::size_t>(n) : 0;
            },
            [&](const std::uint8_t* data, std::size_t size) { return tunnel->queueWrite(data, size); },
            [&] { ::shutdown(dav.get(), SHUT_RD); });
        tunnel->flushWrites();
        ::shutdown(phone.get(), SHUT_RDWR);
        up.join();
    }

    std::uint16_t davPort_;
    Bytes key_;
    platform::TcpListener listener_;
    std::thread thread_;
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

struct Reply {
    int status = 0;
    std::uint64_t bodyBytes = 0;  // as received, framing included
};

// Sends one request (and `uploadBytes` of body) and reads the reply to its end.
Reply roundTrip(std::uint16_t port, const std::string& head, std::uint64_t uploadBytes) {
    auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::seconds(2));
    if (!fd || !platform::writeAll(fd.get(), head)) return {};
    static const std::vector<std::uint8_t> chunk(bufferSize, 0x5a);
    for (std::uint64_t sent = 0; sent < uploadBytes;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), uploadBytes - sent));
        if (!platform::writeAll(fd.get(), chunk.data(), piece)) return {};
        sent += piece;
    }
    std::string rest;
    const std::string replyHead = readHead(fd.get(), rest);
    Reply reply;
    if (replyHead.starts_with("HTTP/1.1 ") && replyHead.size() > 12)
        reply.status = std::stoi(replyHead.substr(9, 3));
    reply.bodyBytes = rest.size();
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer.get(), bufferSize, 0);
        if (n <= 0) break;
        reply.bodyBytes += static_cast<std::uint64_t>(n);
    }
    return reply;
}

struct Transfer {
    std::uint16_t port;
    std::string prefix;  // "" straight to lighttpd
};

// One GET of big.bin or PUT of `size` bytes to a new file; adds its rate and CPU, false when it
// did not complete.
bool transfer(const Transfer& to, bool upload, std::uint64_t size, const std::string& name,
              bench::Figures& figures) {
    static int uploads = 0;
    const std::string head =
        upload ? "PUT " + to.prefix + "/up-" + std::to_string(uploads++) +
                     ".bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(size) +
                     "\r\nConnection: close\r\n\r\n"
               : "GET " + to.prefix + "/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const bench::Stopwatch watch;
    const Reply reply = roundTrip(to.port, head, upload ? size : 0);
    const double wall = watch.wall(), cpu = watch.cpu();
    const bool ok =
        upload ? reply.status == 201 || reply.status == 204 : reply.status == 200 && reply.bodyBytes == size;
    if (!ok) {
        std::fprintf(stderr, "%s: status %d, %llu body bytes\n", name.c_str(), reply.status,
                     static_cast<unsigned long long>(reply.bodyBytes));
        return false;
    }
    figures.addRate(name, static_cast<double>(size), wall, cpu);
    return true;
}

// The same GET read straight off the tunnel from the phone stand-in, with no bridge: what the
// bridge GET can reach at most here (lighttpd, the stand-in and the tunnel together).
bool tunnelGet(std::uint16_t port, const Bytes& key, std::uint64_t size, bench::Figures& figures) {
    const bench::Stopwatch watch;
    auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::seconds(2));
    auto tunnel = fd ? VeskTunnel::connect(fd.get(), key) : nullptr;
    if (!tunnel || !tunnel->writeAll(std::string_view(
                       "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")))
        return false;
    ::shutdown(fd.get(), SHUT_WR);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    std::uint64_t received = 0;
    for (;;) {
        const std::size_t n = tunnel->readBytes(buffer.get(), bufferSize);
        if (n == 0) break;
        received += n;
    }
    if (received < size) {
        std::fprintf(stderr, "GET through the tunnel alone: %llu bytes\n",
                     static_cast<unsigned long long>(received));
        return false;
    }
    figures.addRate("GET tunnel alone (no bridge)", static_cast<double>(size), watch.wall(), watch.cpu());
    return true;
}

void makeListing(const fs::path& folder, int entries) {
    if (fs::exists(folder)) return;
    fs::create_directories(folder);
    for (int i = 0; i < entries; ++i) std::ofstream(folder / ("photo_" + std::to_string(i) + ".jpg")) << i;
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    using namespace daverost;
    const bench::CommandLine line(argc, argv,
                                  "[GiB per transfer, fractions too, default 1] [runs, default 5] [get]");
    line.atMost(3);
    const std::uint64_t size = line.gibibytes(line.at(1), 1, "GiB per transfer", 64);
    const int runs = static_cast<int>(line.whole(line.at(2), 5, "runs", 1, 100));
    if (line.at(3) && std::string_view(line.at(3)) != "get")
        line.refuse("the third argument can only be \"get\", not \"" + std::string(line.at(3)) + "\"");
    const bool onlyGet = line.at(3) != nullptr;
    // The file read and, at most, the three PUTs' new files of one run.
    line.requireRoom("/dev/shm", (onlyGet ? 1 : 4) * size, "the transfers' files in memory");

    Lighttpd dav;
    const Bytes key = platform::crypto::randomBytes(32).value();
    TunnelTerminator phone(dav.port(), key);
    LocalhostBridge tunnelBridge(0, [&] { return std::optional<SymmetricKey>(SymmetricKey(key)); });
    tunnelBridge.start("127.0.0.1", phone.port(), "token", "/Bench", "", "");
    // The cable without a key: plain, straight to the phone's server (lighttpd stands in).
    LocalhostBridge plainBridge(0, [] { return std::optional<SymmetricKey>(); });
    plainBridge.start("127.0.0.1", dav.port(), "token", "/Bench", "", "");
    {
        // Real bytes, read once, so every GET reads the page cache.
        std::ofstream out(dav.root() / "big.bin", std::ios::binary);
        std::vector<char> block(bufferSize);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (std::uint64_t written = 0; written < size; written += block.size())
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
    }
    {
        platform::UniqueFd in(::open((dav.root() / "big.bin").c_str(), O_RDONLY));
        std::vector<char> scrap(bufferSize);
        while (::read(in.get(), scrap.data(), scrap.size()) > 0) {
        }
    }
    const Transfer direct{dav.port(), ""}, viaTunnel{tunnelBridge.localPort(), "/Bench"},
        viaCable{plainBridge.localPort(), "/Bench"};

    bench::Figures figures;
    for (int run = 0; run < runs; ++run) {
        bool ok = bench::measureTunnelBulk(size, "tunnel bulk", figures);
        ok = ok && transfer(direct, false, size, "GET lighttpd direct", figures);
        bench::resetPeakResident();
        long before = bench::peakResidentKiB();
        ok = ok && transfer(viaTunnel, false, size, "GET bridge+tunnel", figures);
        figures.add("GET bridge+tunnel peak RSS growth MiB (goal < 16)",
                    (bench::peakResidentKiB() - before) / 1024.0);
        ok = ok && tunnelGet(phone.port(), key, size, figures);
        ok = ok && transfer(viaCable, false, size, "GET plain relay", figures);
        if (!ok) return 1;
        const double tunnel = figures.last("tunnel bulk MB/s");
        figures.add("ratio GET bridge+tunnel / tunnel bulk (goal >= 0.8)",
                    figures.last("GET bridge+tunnel MB/s") / tunnel);
        figures.add(
            "ratio GET bridge+tunnel / tunnel alone (no bridge)",
            figures.last("GET bridge+tunnel MB/s") / figures.last("GET tunnel alone (no bridge) MB/s"));
        figures.add("ratio GET plain relay / direct (goal >= 0.7)",
                    figures.last("GET plain relay MB/s") / figures.last("GET lighttpd direct MB/s"));
        if (onlyGet) continue;
        ok = ok && transfer(direct, true, size, "PUT lighttpd direct", figures);
        bench::resetPeakResident();
        before = bench::peakResidentKiB();
        ok = ok && transfer(viaTunnel, true, size, "PUT bridge+tunnel", figures);
        figures.add("PUT bridge+tunnel peak RSS growth MiB (goal < 16)",
                    (bench::peakResidentKiB() - before) / 1024.0);
        ok = ok && transfer(viaCable, true, size, "PUT plain relay", figures);
        if (!ok) return 1;
        for (const auto& entry : fs::directory_iterator(dav.root()))
            if (entry.path().filename().string().starts_with("up-")) fs::remove(entry.path());
        figures.add("ratio PUT bridge+tunnel / tunnel bulk (goal >= 0.8)",
                    figures.last("PUT bridge+tunnel MB/s") / tunnel);
        figures.add("ratio PUT plain relay / direct (goal >= 0.7)",
                    figures.last("PUT plain relay MB/s") / figures.last("PUT lighttpd direct MB/s"));
    }

    for (const int entries : onlyGet ? std::vector<int>{} : std::vector<int>{10'000, 100'000}) {
        const std::string folder = "many" + std::to_string(entries);
        makeListing(dav.root() / folder, entries);
        const std::string head =
            "PROPFIND /Bench/" + folder +
            "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string name = "PROPFIND " + std::to_string(entries) + " entries";
        for (int run = 0; run < runs; ++run) {
            // The same listing straight from lighttpd: what the bridge can't be faster than.
            const bench::Stopwatch directWatch;
            const Reply direct = roundTrip(dav.port(), "PROPFIND /" + head.substr(head.find(folder)), 0);
            figures.add(name + " lighttpd direct ms", directWatch.wall() * 1000);
            if (direct.status != 207) return 1;

            bench::resetPeakResident();
            const long before = bench::peakResidentKiB();
            const bench::Stopwatch watch;
            const Reply reply = roundTrip(tunnelBridge.localPort(), head, 0);
            figures.add(name + " ms", watch.wall() * 1000);
            figures.add(name + " peak RSS growth MiB (goal < 8)",
                        (bench::peakResidentKiB() - before) / 1024.0);
            if (reply.status != 207) {
                std::fprintf(stderr, "%s: status %d\n", name.c_str(), reply.status);
                return 1;
            }
            figures.add(name + " reply MB", reply.bodyBytes / 1e6);
        }
    }
    std::printf("%s per transfer; CPU is this process's (bridge, phone stand-in, client), not lighttpd's\n",
                bench::CommandLine::sizeText(size).c_str());
    figures.print();
    daverost::bench::printLoadAverage();
    return 0;
}
