// The banner's window in a real X server (Xvfb): where it appears, how big it is, and which
// clicks count as a tap on the card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <thread>

#include "support/VirtualDisplay.h"
#include "sync/SenderFixture.h"
#include "sync/qt/QtBannerView.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;
using sync::BannerState;

constexpr int screenWidth = 1280, screenHeight = 800;

class BannerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", screen.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
        mainQueue = std::make_shared<platform::ManualMainQueue>();
        platform::MainQueue::install(mainQueue);
        view = std::make_shared<sync::QtBannerView>(banner);
        banner.setView(view);
    }
    void TearDown() override {
        banner.setView(nullptr);
        view.reset();
        app.reset();
        platform::MainQueue::install(nullptr);
    }

    void settle(std::chrono::milliseconds time = 300ms) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
    }
    bool exposed() {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            QWidget* window = view->window();
            if (window && window->windowHandle() && window->windowHandle()->isExposed())
                return settle(), true;
            settle(20ms);
        }
        return false;
    }
    // A click (press and release) at a point of the card window.
    void click(QPoint point) {
        QWidget* window = view->window();
        QWidget* target = window->childAt(point);
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapFrom(window, point);
        const QPointF global = window->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        settle(50ms);
    }

    VirtualDisplay screen{screenWidth, screenHeight, true};
    int argc = 1;
    char name[8] = "banner";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::shared_ptr<platform::ManualMainQueue> mainQueue;
    RecordingAppState appState;
    sync::MacFloatingBanner banner{&appState};
    std::shared_ptr<sync::QtBannerView> view;
};

TEST_F(BannerWindow, TheCardSitsSixteenPointsInsideTheTopRightCorner) {
    banner.show("Ala", "Cześć, co słychać?", false, false, "k1", "n1", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    const QRect expectedWindow(screenWidth - 380, 2, 378, 130 + 28);
    EXPECT_EQ(view->window()->geometry(), expectedWindow);
    EXPECT_TRUE(view->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(view->window()->windowFlags() & Qt::FramelessWindowHint);

    // On the screen: everything outside the card is the black root (the shadow and the clear
    // panel show as black without a compositor); the card is the only thing drawn.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_EQ(shot.size(), QSize(screenWidth, screenHeight));
    QRect drawn;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) != 0) drawn |= QRect(x, y, 1, 1);
    EXPECT_EQ(drawn, QRect(screenWidth - 16 - 350, 16, 350, 130));
}

TEST_F(BannerWindow, ButtonsAndTheReplyFieldTakeTheirClicksAndTheRestIsATap) {
    banner.show("", "Dzwoni", true, false, std::nullopt, "n1", "Telefon", std::nullopt);
    ASSERT_TRUE(exposed());
    EXPECT_EQ(view->window()->height(), 130 + 28);
    click(QPoint(14 + 56 + 10, 14 + 130 - 36 + 10));  // "Odbierz"
    EXPECT_EQ(appState.callActions, std::vector<std::string>{"accept"});
    EXPECT_EQ(banner.state(), BannerState::answeredCall);
    EXPECT_TRUE(appState.opened.empty());

    banner.show("Ala", "x", false, false, "k1", "n2", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    click(QPoint(14 + 56 + 20, 14 + 130 - 35 + 10));  // inside the reply field
    EXPECT_EQ(banner.state(), BannerState::notification);
    EXPECT_TRUE(appState.opened.empty());
    view->replyField()->setText("Już idę");
    click(QPoint(14 + 276 + 20, 14 + 130 - 36 + 10));  // "Wyślij"
    EXPECT_EQ(appState.replies, (std::vector<std::pair<std::string, std::string>>{{"k1", "Już idę"}}));
    EXPECT_EQ(banner.state(), BannerState::hidden);

    banner.show("Ala", "x", false, false, std::nullopt, "n3", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    EXPECT_EQ(view->window()->height(), 94 + 28);
    click(QPoint(14 + 200, 14 + 60));  // on the body text: a tap
    EXPECT_EQ(banner.state(), BannerState::hidden);
    ASSERT_EQ(appState.opened.size(), 1u);
    EXPECT_EQ(appState.opened[0], (RecordingAppState::Opened{"n3", "Signal", "org.signal", false}));
}

}  // namespace
}  // namespace daverost::testing
