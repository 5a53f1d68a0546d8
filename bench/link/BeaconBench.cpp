// Beacon processing rate of the listener, per second of wall-clock time (a genuine beacon waits
// for the profile file to reach the disk, which CPU time would not show), repeated so the
// minimum, median and maximum of the runs are printed: datagrams per second with 1 and with 8 paired keys,
// for genuine beacons (sealed with the last key tried, then registered in the profile file),
// for forged ones (a fresh, well-formed frame whose tag no key opens), and for a mix of one
// genuine beacon among eight datagrams.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "SealedBeacon.h"
#include "link/CryptoManager.h"
#include "link/DiscoveryBeacon.h"
#include "link/StealthDiscoveryListener.h"
#include "platform/Crypto.h"
#include "platform/MainQueue.h"
#include "support/BenchmarkMain.h"

using namespace daverost;

namespace {

struct Fixture {
    explicit Fixture(int keyCount) {
        char pattern[] = "/tmp/beacon-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        vault = std::make_unique<CryptoManager>(folder);
        platform::MainQueue::install(mainQueue);
        for (int i = 0; i < keyCount; ++i) {
            Bytes key(32, static_cast<std::uint8_t>(i + 1));
            if (i == 0) {
                vault->setManualPSK(key);
            } else {
                vault->registerPairedDevice("phone-" + std::to_string(i), "Phone", key,
                                            std::string("10.0.0.2"));
            }
            lastKey = key;
        }
        listener = StealthDiscoveryListener::create(*vault);
    }
    ~Fixture() {
        listener.reset();
        mainQueue->pump();
        platform::MainQueue::install(nullptr);
        std::filesystem::remove_all(folder);
    }

    Bytes beacon(const Bytes& key, bool forge) {
        const auto now = beacon::millisecondsSince1970(std::chrono::system_clock::now());
        Bytes datagram = beacon::sealLikeAPhone(
            platform::crypto::Aead::aes256Gcm, key, ++counter, now,
            R"({"device_id":"phone-bench","device_name":"Bench","service_port":8080,"battery_pct":77,"auth_token":"t"})");
        if (forge) datagram.back() ^= 1;
        return datagram;
    }

    std::filesystem::path folder;
    std::unique_ptr<CryptoManager> vault;
    std::shared_ptr<platform::ManualMainQueue> mainQueue = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<StealthDiscoveryListener> listener;
    Bytes lastKey;
    std::uint64_t counter = 0;
};

// One genuine beacon out of every `genuineEvery` datagrams; 0: forged only.
void run(benchmark::State& state, int genuineEvery) {
    Fixture fixture(static_cast<int>(state.range(0)));
    std::int64_t accepted = 0;
    std::int64_t index = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool genuine = genuineEvery > 0 && index++ % genuineEvery == 0;
        const Bytes datagram = fixture.beacon(fixture.lastKey, !genuine);
        state.ResumeTiming();
        accepted += fixture.listener->processDatagram(datagram.data(), datagram.size(), "10.0.0.2");
        if (fixture.counter % 256 == 0) fixture.mainQueue->pump();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = static_cast<double>(accepted);
}

void BM_ForgedBeacons(benchmark::State& state) {
    run(state, 0);
}
void BM_GenuineBeacons(benchmark::State& state) {
    run(state, 1);
}
void BM_OneGenuineInEight(benchmark::State& state) {
    run(state, 8);
}

}  // namespace

void wallClockRuns(benchmark::internal::Benchmark* bench) {
    bench->Arg(1)->Arg(8)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
    bench->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    bench->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_ForgedBeacons)->Apply(wallClockRuns);
BENCHMARK(BM_GenuineBeacons)->Apply(wallClockRuns);
BENCHMARK(BM_OneGenuineInEight)->Apply(wallClockRuns);

int main(int argc, char** argv) {
    return daverost::bench::runBenchmarks(argc, argv);
}
