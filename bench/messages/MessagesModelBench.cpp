// 20,000 contacts and 100,000 messages: building the conversations and the contact list, and
// filtering both as one types a letter: the model's share of a keystroke only (the window's whole
// keystroke is messages_window_bench's). Goal: build < 300 ms (the headline: the first build in a
// fresh process). The peak memory printed is the model's alone, in a process with no window and no
// photos; the window's process, which the memory goal (< 150 MiB) is for, is messages_window_bench's.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "MessagesFixture.h"
#include "messages/PhoneSmsModel.h"
#include "support/Figures.h"
#include "support/FreshRun.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"

namespace daverost {
namespace {

using bench::contactCount;
using bench::makeContacts;
using bench::makeMessages;
using bench::messageCount;

struct Fixture {
    Fixture() : contacts(makeContacts()), messages(makeMessages()) {}
    std::vector<PhoneContactItem> contacts;
    std::vector<SmsMessageItem> messages;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BuildConversationsAndContacts(benchmark::State& state) {
    PhoneSmsModel model;
    for (auto _ : state) {
        // The lists arrive moved in, as from the replies; copying the fixture is not the build.
        state.PauseTiming();
        auto contacts = fixture().contacts;
        auto messages = fixture().messages;
        state.ResumeTiming();
        model.contacts = std::move(contacts);
        model.messages = std::move(messages);
        benchmark::DoNotOptimize(model.filteredThreadIndices().size());
        benchmark::DoNotOptimize(model.filteredContactIndices().size());
    }
}
BENCHMARK(BM_BuildConversationsAndContacts)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFilter(benchmark::State& state) {
    PhoneSmsModel model;
    model.contacts = fixture().contacts;
    model.messages = fixture().messages;
    model.threadSnapshot();
    const std::vector<std::string> typed{"a", "an", "ann", "anna", "anna ", "anna n", "ł", "łu", "5", "50"};
    std::size_t next = 0;
    for (auto _ : state) {
        model.searchQuery = typed[next++ % typed.size()];
        benchmark::DoNotOptimize(model.filteredThreadIndices().size());
        benchmark::DoNotOptimize(model.filteredContactIndices().size());
    }
}
BENCHMARK(BM_KeystrokeFilter)->Unit(benchmark::kMillisecond);

// The first build in this process, the way the window meets it: the lists arrive from the
// replies (moved in, as the replies' outcome is) and the conversations and contacts are derived
// for the first time, paying for the process's first allocations. Prints the milliseconds and the
// process's peak resident memory in KiB: the lists and what the model derives from them, nothing
// else (no window, no photos).
void printFirstBuild() {
    using Clock = std::chrono::steady_clock;
    auto contacts = makeContacts();
    auto messages = makeMessages();
    PhoneSmsModel model;
    const auto start = Clock::now();
    model.contacts = std::move(contacts);
    model.messages = std::move(messages);
    benchmark::DoNotOptimize(model.filteredThreadIndices().size());
    benchmark::DoNotOptimize(model.filteredContactIndices().size());
    std::printf("%.3f %ld\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                bench::peakResidentKiB());
}

// The headline: the first build of five fresh processes (this program run again), then the steady
// figures of one pass in this process, printed beside the benchmark's own table.
void printFigures(const char* self) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    bench::Figures figures;
    for (int run = 0; run < 5; ++run) {
        const auto values = bench::freshRunNumbers(self, "--first-build");
        if (values.size() != 2) {
            std::fprintf(stderr, "first build run failed\n");
            continue;
        }
        figures.add("first build in a fresh process, ms (goal < 300)", values[0]);
        figures.add("its peak RSS, MiB (the model only: no window, no photos)", values[1] / 1024.0);
    }
    std::printf("messages model: %d contacts, %d messages; load average %s\n", contactCount, messageCount,
                bench::loadAverageText().c_str());
    figures.print();

    PhoneSmsModel model;
    std::size_t threads = 0;
    model.contacts = fixture().contacts;
    model.messages = fixture().messages;
    threads = model.filteredThreadIndices().size();
    model.filteredContactIndices();
    Clock::time_point start;
    double worstKey = 0;
    for (const char* query : {"a", "an", "ann", "anna", "n", "no", "now", "5", "50", "500"}) {
        start = Clock::now();
        model.searchQuery = std::string(query);
        model.filteredThreadIndices();
        model.filteredContactIndices();
        worstKey = std::max(worstKey, ms(Clock::now() - start));
    }
    std::printf("%zu conversations; slowest filtering of a keystroke %.2f ms\n", threads, worstKey);
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--first-build") {
        daverost::printFirstBuild();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    daverost::printFigures(argv[0]);
    benchmark::RunSpecifiedBenchmarks();
    daverost::bench::printLoadAverage();
    benchmark::Shutdown();
    return 0;
}
