// The dock over the virtual desktop: the process's CPU time while the dock is shown and
// following (goal: under 2 % of one core), and how long a window move takes to be followed
// (goal: under 50 ms). Usage: screen_dock_follow_bench [seconds, default 60] [moves, default 40]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "XDesktopRig.h"
#include "platform/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtScreenInfo.h"
#include "support/CommandLine.h"
#include "support/LoadAverage.h"

namespace {

using namespace std::chrono;
using namespace daverost;

// User plus system time of the whole process, summed over its threads since it started, so only
// the difference of two calls says anything. RUSAGE_SELF leaves out child processes. With 1 s
// user, 2 s system and 500000 + 250000 microseconds it gives 3.75.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Serves the event loop instead of sleeping, so the dock's timers and events keep running on the
// main thread while time passes.
void runEventLoopFor(milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine line(argc, argv, "[seconds, default 60] [moves, default 40]");
    line.atMost(2);
    const int runSeconds = static_cast<int>(line.whole(line.at(1), 60, "seconds", 1, 3600));
    const int moves = static_cast<int>(line.whole(line.at(2), 40, "moves", 1, 10000));
    ::setenv("DAVEROST_SOURCE_DIR", DAVEROST_SOURCE_DIR_PATH, 0);
    // QApplication connects to its display when constructed, so the X server has to be up first.
    daverost::testing::XDesktop desktop;
    if (!desktop.usable()) {
        std::fprintf(stderr, "no X server could be started\n");
        return 1;
    }
    QApplication app(argc, argv);
    platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());
    platform::ScreenInfo::install(std::make_shared<platform::QtScreenInfo>());
    int status = 0;
    {
        // The rig lives in this inner scope so that it is destroyed before the screen info and the
        // main queue are uninstalled below.
        daverost::testing::XDesktopRig rig;
        const auto window = rig.launchDesktop() ? rig.desktopWindow() : std::nullopt;
        // Without a window the condition is already true, and the 20 s wait for the panel is
        // skipped.
        if (!window ||
            !daverost::testing::pumpUntil([&] { return rig.dock->panel() && rig.dock->panel()->isVisible(); },
                                          seconds(20))) {
            std::fprintf(stderr, "the dock did not appear\n");
            return 1;
        }
        // Start-up work gets a second to die down, so that it doesn't count as the cost of
        // following.
        runEventLoopFor(milliseconds(1000));

        const double cpuBefore = cpuSeconds();
        const auto wallBefore = steady_clock::now();
        runEventLoopFor(seconds(runSeconds));
        // The real time is measured because the loop can quit later than asked. 0.6 s of CPU over
        // 60 s prints as 1.00 %.
        const double wall = duration<double>(steady_clock::now() - wallBefore).count();
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("dock shown for %.1f s: CPU %.3f s = %.2f %% of one core (goal < 2 %%)\n", wall, cpu,
                    100.0 * cpu / wall);

        // Each move: from the request to the dock's new place.
        std::vector<double> latencies, afterSent;
        const std::string id = std::to_string(*window);
        for (int i = 0; i < moves; ++i) {
            // Moves 0 to 3 go to (100, 60), (220, 80), (100, 100) and (220, 60). Two moves in a
            // row never share a position, so each one asks for a real change.
            const int x = 100 + (i % 2) * 120;
            const int y = 60 + (i % 3) * 20;
            // Read before the request, so a change that comes while xdotool is still running
            // counts too.
            const QRect before = rig.dock->panel()->geometry();
            const auto start = steady_clock::now();
            daverost::testing::run("xdotool windowmove " + id + " " + std::to_string(x) + " " +
                                   std::to_string(y));
            const auto sent = steady_clock::now();
            if (!daverost::testing::pumpUntil([&] { return rig.dock->panel()->geometry() != before; },
                                              seconds(5))) {
                std::fprintf(stderr, "move %d was not followed\n", i);
                // A missed move adds to neither list and makes the exit code 1, but the remaining
                // moves are still measured.
                status = 1;
                continue;
            }
            const auto followed = steady_clock::now();
            latencies.push_back(duration<double, std::milli>(followed - start).count());
            afterSent.push_back(duration<double, std::milli>(followed - sent).count());
            // Lets the dock come to rest, so that the next move's starting geometry isn't one from
            // the middle of this move.
            runEventLoopFor(milliseconds(120));
        }
        // With no move followed, the indexing and back() below would read from empty vectors.
        if (!latencies.empty()) {
            std::sort(latencies.begin(), latencies.end());
            std::printf(
                "window move followed in: median %.1f ms, 90th %.1f ms, max %.1f ms over %zu moves "
                "(goal < 50 ms; includes starting xdotool)\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back(),
                latencies.size());
            // Sorted on its own, so the figures of the two reports need not come from the same
            // move. For 40 values the median is index 20 and the 90th percentile index 36.
            std::sort(afterSent.begin(), afterSent.end());
            std::printf(
                "  from xdotool's return (the request sent): median %.1f ms, 90th %.1f ms, max %.1f ms\n",
                afterSent[afterSent.size() / 2], afterSent[afterSent.size() * 9 / 10], afterSent.back());
        }
    }
    daverost::bench::printLoadAverage();
    platform::ScreenInfo::install(nullptr);
    platform::MainQueue::install(nullptr);
    return status;
}
