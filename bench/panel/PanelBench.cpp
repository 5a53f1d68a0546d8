// Opening the panel with 200 phone notifications and 15 transfers (build, fill, lay out, paint),
// and one new notification arriving while it is open: the refresh keeps the rows that stay.
//
// The headline is the first open in a fresh process: the program runs itself five times for it
// and prints min / median / max beside the load average. As in the application, the view is
// built, filled and prepared (painted once offscreen) at launch, timed apart; the open is the
// click's share: fill, size, show, lay out and paint. The repeated opens after it are warm.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "panel/FilesToolsSection.h"
#include "panel/MenuBarView.h"
#include "panel/NotificationsSection.h"
#include "panel/TransfersCard.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"

namespace daverost::panel {
namespace {

PhoneNotificationItem notification(int i) {
    PhoneNotificationItem item;
    item.app = "Aplikacja " + std::to_string(i % 20);
    item.title = "Wiadomość numer " + std::to_string(i);
    item.text = "Treść powiadomienia, dość długa, aby zająć więcej niż jeden wiersz w karcie panelu.";
    item.notifKey = "key-" + std::to_string(i);
    item.packageName = "com.example.app" + std::to_string(i % 20);
    item.date = std::chrono::system_clock::now();
    return item;
}

PanelState loadedState() {
    PanelState state;
    DiscoveredDevice phone;
    phone.id = "bench";
    phone.name = "Pixel";
    phone.ipAddress = "192.168.1.10";
    state.activeDevice = phone;
    state.isPaired = true;
    state.notificationsEnabled = true;
    for (int i = 0; i < 200; ++i) state.recentNotifications.push_back(notification(i));
    for (int i = 0; i < 20; ++i) state.notificationCounts.push_back({"Aplikacja " + std::to_string(i), 10});
    state.totalNotificationCount = 200;
    for (int i = 0; i < 15; ++i) {
        TransferTaskItem item;
        item.fileName = "plik_" + std::to_string(i) + ".bin";
        item.totalBytes = 10'000'000;
        item.transferredBytes = i % 2 == 0 ? 10'000'000 : 4'000'000;
        item.status = i % 2 == 0 ? TransferState::completed : TransferState::inProgress;
        item.transport = "Wi-Fi";
        state.transfers.push_back(item);
    }
    return state;
}

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The panel as the tray shows it: the state applied, sized to its content, on screen and painted.
void showWith(MenuBarView& view, const PanelState& state) {
    view.setVisibleScreenHeight(1000);
    view.refresh(state);
    view.resize(view.panelSize());
    view.show();
    settle();
}

// Launch and first open in this process: milliseconds for each, on one line.
void firstOpen() {
    const PanelState state = loadedState();
    QElapsedTimer timer;
    timer.start();
    MenuBarView view(PanelActions{});
    view.setVisibleScreenHeight(1000);
    view.refresh(state);
    view.prepareFirstOpen();
    const double launch = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.start();
    showWith(view, state);
    const QImage painted = view.grab().toImage();
    benchmark::DoNotOptimize(painted.constBits());
    std::printf("%.3f %.3f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6, launch);
}

// Five fresh processes, each opening the panel once.
void reportFirstOpens(const std::string& self) {
    bench::Figures figures;
    const std::string before = bench::loadAverageText();
    for (int run = 0; run < 5; ++run) {
        FILE* child = ::popen(("'" + self + "' --first-open").c_str(), "r");
        if (child == nullptr) return;
        double open = 0, launch = 0;
        const bool read = std::fscanf(child, "%lf %lf", &open, &launch) == 2;
        ::pclose(child);
        if (!read) return;
        figures.add("first open in a fresh process, ms (goal < 50)", open);
        figures.add("launch before it: build, fill, paint offscreen, ms", launch);
    }
    std::printf("load average (1, 5, 15 min): %s before, %s after\n", before.c_str(),
                bench::loadAverageText().c_str());
    figures.print();
    std::fflush(stdout);
}

void ShowPanel(benchmark::State& bench) {
    const PanelState state = loadedState();
    for (auto _ : bench) {
        QElapsedTimer timer;
        timer.start();
        MenuBarView view(PanelActions{});
        showWith(view, state);
        const QImage painted = view.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    bench.counters["notifications"] = static_cast<double>(state.recentNotifications.size());
    bench.counters["transfers"] = static_cast<double>(state.transfers.size());
}

void RefreshOneNewNotification(benchmark::State& bench) {
    PanelState state = loadedState();
    MenuBarView view(PanelActions{});
    showWith(view, state);
    const std::size_t notificationRows = view.notifications()->rowsBuilt();
    const std::size_t transferRows = view.filesTools()->transfersCard()->rowsBuilt();
    int next = 1000;
    for (auto _ : bench) {
        state.recentNotifications.insert(state.recentNotifications.begin(), notification(next++));
        state.recentNotifications.pop_back();
        QElapsedTimer timer;
        timer.start();
        view.refresh(state);
        settle();
        bench.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    // One new row per new notification; the three that stay and every transfer row are kept.
    bench.counters["notification_rows_built_per_refresh"] =
        static_cast<double>(view.notifications()->rowsBuilt() - notificationRows) /
        static_cast<double>(bench.iterations());
    bench.counters["transfer_rows_built"] =
        static_cast<double>(view.filesTools()->transfersCard()->rowsBuilt() - transferRows);
}

BENCHMARK(ShowPanel)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RefreshOneNewNotification)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace daverost::panel

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 2 && std::string(argv[1]) == "--first-open") {
        QApplication app(argc, argv);
        daverost::panel::firstOpen();
        return 0;
    }
    daverost::panel::reportFirstOpens(std::filesystem::read_symlink("/proc/self/exe").string());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    daverost::bench::printLoadAverage();
    benchmark::Shutdown();
    return 0;
}
