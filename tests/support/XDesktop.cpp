#include "support/XDesktop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace daverost::testing {

XDesktop::XDesktop() : display_(1280, 800) {
    if (display_.display().empty()) return;
    ::setenv("DISPLAY", display_.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox"});
    // Ready once it announces what it supports: xdotool's activation asks for _NET_ACTIVE_WINDOW
    // there, and the check window alone comes earlier. Slow under load, so waited for generously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        windowManagerReady_ =
            run("xprop -root _NET_SUPPORTED").find("_NET_ACTIVE_WINDOW") != std::string::npos;
        if (windowManagerReady_ || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int runTestsOnXDesktop(int& argc, char** argv, const std::function<int()>& runTests) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    XDesktop desktop;
    if (!desktop.usable()) {
        std::fprintf(stderr, "no X server with openbox could be started\n");
        return 1;
    }
    return runTests();
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

HeldKey::HeldKey(std::string key) : key_(std::move(key)) {
    run("xdotool keydown " + key_);
}

HeldKey::~HeldKey() {
    release();
}

void HeldKey::release() {
    if (!down_) return;
    down_ = false;
    run("xdotool keyup " + key_);
}

namespace {

using namespace std::chrono_literals;

// Counts the Escape presses that reach a widget, repeats included.
class EscapePresses : public QObject {
  public:
    EscapePresses() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++count;
        return false;
    }
};

// Serves the event loop as the application does, woken by each event as it comes (Qt tells a
// key's repeats from its release and next press only when it already has both in hand), until
// the condition holds or the time is up.
void waitInEventLoop(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    check.start(50);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

::testing::AssertionResult closesOnEscapesOfItsOwnOnly(const std::function<void()>& open,
                                                       const std::function<bool()>& focused,
                                                       const std::function<bool()>& shown) {
    const auto escapeCloses = [&] {
        run("xdotool key Escape");
        return pumpUntil([&] { return !shown(); }, 10s);
    };
    open();
    if (!pumpUntil(focused, 15s)) return ::testing::AssertionFailure() << "it did not take the focus";
    if (!escapeCloses()) return ::testing::AssertionFailure() << "Escape left it open";

    HeldKey escape("Escape");
    open();
    if (!pumpUntil(focused, 15s)) return ::testing::AssertionFailure() << "it did not take the focus again";
    EscapePresses presses;
    // Past the server's repeat delay (660 ms), into its repeats 25 times a second.
    waitInEventLoop([&] { return !shown(); }, 2500ms);
    if (!shown()) return ::testing::AssertionFailure() << "the repeats of a key held from before closed it";
    if (presses.count < 3)
        return ::testing::AssertionFailure() << "only " << presses.count << " repeats reached it";
    escape.release();
    waitInEventLoop([&] { return !shown(); }, 500ms);
    if (!shown()) return ::testing::AssertionFailure() << "letting go of a key held from before closed it";
    if (!focused()) return ::testing::AssertionFailure() << "it lost the focus";
    if (!escapeCloses()) return ::testing::AssertionFailure() << "Escape after the held key left it open";
    return ::testing::AssertionSuccess();
}

}  // namespace daverost::testing
