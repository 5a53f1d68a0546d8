// Opening the panel with 200 phone notifications and 15 transfers (build, fill, lay out, paint),
// and one new notification arriving while it is open: the refresh keeps the rows that stay.
//
// The headline is the first open in a fresh process, as a user meets it: the program runs itself
// five times offscreen and five times on a private X server (Xvfb, where the tests' support is
// built) and prints min / median / max beside the load average. Each run launches the status item
// and its panel as the application does, lets the phone's summary, transfers and notifications
// arrive while the panel is hidden, then times the first click until the panel is painted. The
// repeated opens after it are warm.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "app/StatusBarController.h"
#include "link/AppStateServices.h"
#include "panel/AppStatePanel.h"
#include "panel/FilesToolsSection.h"
#include "panel/MenuBarView.h"
#include "panel/NotificationsSection.h"
#include "panel/TransfersCard.h"
#include "support/Figures.h"
#include "support/FreshRun.h"
#include "support/LoadAverage.h"
#include "sync/ReceiverRoutes.h"
#ifdef PANEL_BENCH_VIRTUAL_DISPLAY
#include "support/VirtualDisplay.h"
#endif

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

DiscoveredDevice benchPhone() {
    DiscoveredDevice phone;
    phone.id = "bench";
    phone.name = "Pixel";
    phone.ipAddress = "192.168.1.10";
    return phone;
}

// Transfer `i` as it starts: nothing sent yet.
TransferTaskItem transfer(int i) {
    TransferTaskItem item;
    item.fileName = "plik_" + std::to_string(i) + ".bin";
    item.totalBytes = 10'000'000;
    item.transport = "Wi-Fi";
    item.date = std::chrono::system_clock::now();
    return item;
}

PanelState loadedState() {
    PanelState state;
    state.activeDevice = benchPhone();
    state.isPaired = true;
    state.notificationsEnabled = true;
    for (int i = 0; i < 200; ++i) state.recentNotifications.push_back(notification(i));
    for (int i = 0; i < 20; ++i) state.notificationCounts.push_back({"Aplikacja " + std::to_string(i), 10});
    state.totalNotificationCount = 200;
    for (int i = 0; i < 15; ++i) {
        TransferTaskItem item = transfer(i);
        item.transferredBytes = i % 2 == 0 ? 10'000'000 : 4'000'000;
        item.status = i % 2 == 0 ? TransferState::completed : TransferState::inProgress;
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

// A home of the run's own, so that the state reads no one's settings and stores nothing of theirs.
class ScratchHome {
  public:
    ScratchHome() {
        char pattern[] = "/tmp/panel-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        root_ = pattern;
        ::setenv("HOME", root_.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::filesystem::path folder = root_ / name;
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~ScratchHome() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

  private:
    std::filesystem::path root_;
};

// Serves the event loop for a while, as the application does between two messages of the phone.
void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the phone's summary route hands the state: 20 apps, 200 notifications and the list of
// the most recent ones (which fills the state's list while it is empty).
sync::NotificationsSummary summary(int extra) {
    sync::NotificationsSummary result;
    for (int i = 0; i < 20; ++i)
        result.counts.push_back({"Aplikacja " + std::to_string(i), 10 + (i < extra)});
    result.total = 200 + extra;
    result.recent.emplace();
    for (int i = 0; i < 200; ++i) result.recent->push_back(notification(i));
    return result;
}

sync::NotificationInput arrival(int i) {
    const PhoneNotificationItem item = notification(1000 + i);
    sync::NotificationInput input;
    input.app = item.app;
    input.title = item.title;
    input.text = item.text;
    input.package = *item.packageName;
    input.notifKey = item.notifKey;
    return input;
}

// Waits until the X server has handled every request sent so far, so that what was flushed is on
// the screen; nothing to wait for offscreen.
void waitForXServer() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Whether the watched widget has been painted since the watch began.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Launch and first open in this process, as a user meets them: the status item and its panel are
// built as main() builds them and the event loop turns, before any phone is there; then the phone
// connects and its summary, transfers and notifications arrive one by one while the panel is
// hidden, each through the state's own updates (no banner: that is a window of its own) with the
// event loop turning between them; then the first click opens the panel. The open is timed from
// the click until the panel has been painted and, on X, the server has taken the picture.
// Milliseconds for the open and for the launch, and whether it was painted, on one line.
void firstOpen() {
    QElapsedTimer timer;
    timer.start();
    AppState state;
    const PanelFactory makePanel = [](AppState& appState) {
        MenuBarView* view = makeMenuBarView(appState, PanelHooks{});
        return PanelContent{view, [view] { return view->panelSize(); }};
    };
    StatusBarController status(state, makePanel);
    QCoreApplication::processEvents();
    const double launch = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    runEventLoopFor(200);

    state.activeDevice = benchPhone();
    state.isPaired = true;
    state.notificationsEnabled = true;
    runEventLoopFor(20);
    AppStateServices& services = state.services();
    sync::applyNotificationsSummary(&services, summary(0));
    runEventLoopFor(20);
    for (int i = 0; i < 15; ++i) {
        const TransferTaskItem item = transfer(i);
        services.registerTransfer(item);
        runEventLoopFor(2);
        services.updateTransfer(item.id, 4'000'000, item.totalBytes);
        runEventLoopFor(2);
        if (i % 2 == 0) services.finishTransfer(item.id, TransferState::completed, std::nullopt);
        runEventLoopFor(2);
    }
    for (int i = 0; i < 20; ++i) {
        sync::applyNotification(&services, nullptr, arrival(i), std::chrono::system_clock::now());
        runEventLoopFor(5);
        sync::applyNotificationsSummary(&services, summary(i + 1));
        runEventLoopFor(5);
    }
    // The user reaches for the status item.
    runEventLoopFor(100);

    PanelWindow* window = status.panelWindow();
    PaintWatch watch(window->findChild<MenuBarView*>());
    timer.start();
    status.itemActivated(QSystemTrayIcon::Trigger);
    while (!watch.painted && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    waitForXServer();
    const double open = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.3f %d\n", open, launch, watch.painted ? 1 : 0);
}

// Five fresh processes, each opening the panel once, on the platform named.
void reportFirstOpens(const std::string& self, const std::string& platform, const std::string& display) {
    bench::Figures figures;
    const std::string before = bench::loadAverageText();
    // No session bus: on X one would otherwise be started for each run and outlive it.
    const std::string environment = "QT_QPA_PLATFORM=" + platform +
                                    " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/panel-bench-bus" +
                                    (display.empty() ? std::string() : " DISPLAY=" + display);
    for (int run = 0; run < 5; ++run) {
        // The click to painted, the launch before it, and whether it was painted.
        const auto values = bench::freshRunNumbers(self, "--first-open", environment);
        if (values.size() != 3 || values[2] == 0) {
            std::printf("%s: the panel was not painted\n", platform.c_str());
            return;
        }
        figures.add("first open (" + platform + "), click to painted, ms (goal < 50)", values[0]);
        figures.add("launch before it: status item and panel built, ms", values[1]);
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
        const daverost::panel::ScratchHome home;
        QApplication app(argc, argv);
        daverost::panel::firstOpen();
        return 0;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    daverost::panel::reportFirstOpens(self, "offscreen", "");
#ifdef PANEL_BENCH_VIRTUAL_DISPLAY
    {
        const daverost::testing::VirtualDisplay display;
        if (display.display().empty())
            std::printf("xcb: no X server could be started\n");
        else
            daverost::panel::reportFirstOpens(self, "xcb", display.display());
    }
#endif
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    daverost::bench::printLoadAverage();
    benchmark::Shutdown();
    return 0;
}
