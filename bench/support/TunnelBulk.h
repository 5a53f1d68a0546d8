#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/VeskTunnel.h"
#include "platform/Socket.h"
#include "support/Figures.h"

namespace daverost::bench {

// The tunnel's bulk rate over loopback TCP, one direction, both ends in this process: 1 MiB
// writes queued by the sender, records opened by the receiver straight into one reused buffer.
// Added to `figures` as `name` (rate and CPU of both ends); false when the stream broke.
inline bool measureTunnelBulk(std::uint64_t total, const std::string& name, Figures& figures) {
    const Bytes key(32, 0x42);
    platform::TcpListener listener;
    if (!listener.listen("127.0.0.1", 0, 4)) return false;
    std::uint64_t received = 0;
    std::chrono::steady_clock::time_point end;
    std::thread reader([&] {
        auto accepted = listener.accept();
        if (!accepted.fd || VeskTunnel::readRawExact(accepted.fd.get(), 4) != toBytes("VESK")) return;
        auto tunnel = VeskTunnel::acceptAfterMagic(accepted.fd.get(), key);
        if (!tunnel) return;
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(1 << 20);
        while (received < total) {
            const std::size_t n = tunnel->readBytes(buffer.get(), 1 << 20);
            if (n == 0) break;
            received += n;
        }
        end = std::chrono::steady_clock::now();
    });
    auto fd = platform::connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(5));
    auto tunnel = VeskTunnel::connect(fd.get(), key);
    std::vector<std::uint8_t> data(1 << 20, 0x5A);
    const Stopwatch watch;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t sent = 0; tunnel && sent < total; sent += data.size())
        if (!tunnel->queueWrite(data.data(), data.size())) break;
    if (tunnel) tunnel->flushWrites();
    reader.join();
    if (received < total) {
        std::fprintf(stderr, "tunnel stream ended after %llu bytes\n",
                     static_cast<unsigned long long>(received));
        return false;
    }
    figures.addRate(name, static_cast<double>(total), std::chrono::duration<double>(end - start).count(),
                    watch.cpu());
    return true;
}

}  // namespace daverost::bench
