// The launcher and the desktop-style home over a phone that sends a handful of huge app icons:
// main-thread CPU time to open each window and draw it, to rebuild its list (a search typed and
// cleared), and the resident memory the open window adds; for the launcher also the main-thread
// time of a reload that brings the same list again (the reload rule's, on every sighting of a
// phone whose list came without icons). Offscreen; no phone or display needed.
// Usage: screen_app_icons_bench [apps, default 6] [side of each icon, default 4000; 0: no icons]
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "FakeDockParts.h"
#include "platform/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "screen/AppLauncherModel.h"
#include "screen/AppLauncherWindow.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"
#include "support/TemporaryHome.h"

namespace {

using namespace daverost;

// Counts the tiles (the grids' buttons) painted, to show that a figure is what the screen shows.
class TilePaints : public QObject {
  public:
    TilePaints() { QCoreApplication::instance()->installEventFilter(this); }
    ~TilePaints() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QPushButton*>(watched)) ++count;
        return false;
    }
};

// Draws the window as the screen shows it, serves the event loop idly for a while (decodes off
// the main thread land meanwhile) and draws it again. The new tiles' layout is posted: a picture
// taken before it paints every tile at its first place, on top of each other, where the screen
// paints only those in view once they are laid out.
void settle(QWidget* window) {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->grab();
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    window->grab();
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CommandLine line(argc, argv,
                                  "[apps, default 6] [side of each icon, default 4000; 0: no icons]");
    line.atMost(2);
    const int count = static_cast<int>(line.whole(line.at(1), 6, "apps", 1, 10000));
    const int side = static_cast<int>(line.whole(line.at(2), 4000, "the side of each icon", 0, 8192));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::TemporaryHome home;
    QApplication app(argc, argv);
    platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());
    std::vector<VirtualAppTask> apps;
    std::size_t encoded = 0;
    for (int i = 0; i < count; ++i) {
        VirtualAppTask task =
            testing::app("org.example.app" + std::to_string(i), "Aplikacja " + std::to_string(i));
        if (side > 0) {
            task.iconImage = std::make_shared<const Bytes>(
                testing::png({side, side}, QColor::fromHsv(i * 40 % 360, 200, 220)));
            encoded += task.iconImage->size();
        }
        apps.push_back(task);
    }
    std::printf("%d icons of %d x %d px (%zu bytes encoded), offscreen; load average %s\n", count, side, side,
                encoded, bench::loadAverageText().c_str());

    bench::Figures figures;
    testing::FakeDockBridge bridge;
    testing::FakeHost host;
    for (int run = 0; run < 5; ++run) {
        {
            const long before = bench::residentKiB();
            bench::resetPeakResident();
            TilePaints painted;
            bench::Stopwatch open(RUSAGE_THREAD);
            AppLauncherWindow window(host, bridge, [] {});
            window.show();
            bridge.launcherLoads.back()(apps);
            settle(&window);
            figures.add("launcher: open and draw, main-thread CPU ms", open.cpu() * 1000);
            figures.add("launcher: tiles painted while opening", painted.count);
            figures.add("launcher: resident memory added, MiB", (bench::residentKiB() - before) / 1024.0);
            figures.add("launcher: peak resident memory added, MiB",
                        (bench::peakResidentKiB() - before) / 1024.0);
            bench::Stopwatch rebuild(RUSAGE_THREAD);
            window.searchField()->setText(QStringLiteral("Aplikacja 1"));
            settle(&window);
            window.searchField()->clear();
            settle(&window);
            figures.add("launcher: two rebuilds, main-thread CPU ms", rebuild.cpu() * 1000);
            // Each reply a list of its own, as the bridge makes one per reply.
            constexpr int reloads = 10;
            std::vector<std::vector<VirtualAppTask>> replies(reloads, apps);
            bench::Stopwatch reload(RUSAGE_THREAD);
            for (auto& reply : replies) {
                window.model().load();
                QApplication::processEvents();
                bridge.launcherLoads.back()(std::move(reply));
                QApplication::processEvents();
            }
            figures.add("launcher: reload of the same list, main-thread CPU ms",
                        reload.cpu() * 1000 / reloads);
        }
        {
            const long before = bench::residentKiB();
            bench::resetPeakResident();
            TilePaints painted;
            bench::Stopwatch open(RUSAGE_THREAD);
            MacPhoneDesktopController home(host, bridge);
            home.show(false);
            bridge.launcherLoads.back()(apps);
            settle(home.window());
            figures.add("home: open and draw, main-thread CPU ms", open.cpu() * 1000);
            figures.add("home: tiles painted while opening", painted.count);
            figures.add("home: resident memory added, MiB", (bench::residentKiB() - before) / 1024.0);
            figures.add("home: peak resident memory added, MiB",
                        (bench::peakResidentKiB() - before) / 1024.0);
            bench::Stopwatch rebuild(RUSAGE_THREAD);
            home.model().setQuery("Aplikacja 1");
            settle(home.window());
            home.model().setQuery("");
            settle(home.window());
            figures.add("home: two rebuilds, main-thread CPU ms", rebuild.cpu() * 1000);
            home.close();
        }
    }
    figures.print();
    platform::MainQueue::install(nullptr);
    return 0;
}
