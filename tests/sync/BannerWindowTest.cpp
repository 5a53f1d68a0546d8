// The banner's window in a real X server (Xvfb): where it appears, how big it is, and which
// clicks count as a tap on the card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <filesystem>
#include <thread>

#include "support/FifoProbe.h"
#include "support/ShownText.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"
#include "sync/SenderFixture.h"
#include "sync/qt/QtBannerView.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;
using sync::BannerState;

// The expected rectangles in the tests follow from this size: a card 350 wide, 16 from the right
// edge, starts at x = 1280 - 16 - 350 = 914.
constexpr int screenWidth = 1280, screenHeight = 800;

// The fixture holds the X server as a member, so it runs before SetUp() and outlives the
// application that TearDown() destroys. The QApplication is only a pointer because it can't be
// built until the server's display name is in the environment.
class BannerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        // Qt reads both variables while the QApplication is being constructed, so they have to be
        // set before it.
        setenv("DISPLAY", screen.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
        mainQueue = std::make_shared<platform::ManualMainQueue>();
        platform::MainQueue::install(mainQueue);
        view = std::make_shared<sync::QtBannerView>(banner);
        banner.setView(view);
    }
    void TearDown() override {
        // Widgets must not outlive the QApplication, so the banner and the fixture give up the
        // view before the application goes.
        banner.setView(nullptr);
        view.reset();
        app.reset();
        platform::MainQueue::install(nullptr);
    }

    // Runs for the whole time given, without stopping early when the events run out. Only Qt's
    // events are handled here; mainQueue is not pumped.
    void settle(std::chrono::milliseconds time = 300ms) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
    }
    // Waits up to 10 s for the fixture's own view to have a window on the screen, testing each
    // pointer before following it. A window that is still exposed from an earlier show() passes at
    // the first check, and then the settle() before the return is what gives the new contents time
    // to be laid out.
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
    // The card: the window's one direct child (the window is the card alone without a
    // compositor, the card and its shadow's margin with one).
    QWidget* card() { return view->window()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }
    // A click (press and release) at a point of the card.
    void click(QPoint onCard) {
        // With a shadow's margin the card doesn't start at the window's corner, so the point is
        // mapped from the card to the window first. The widget under it then gets the events in
        // its own coordinates.
        QWidget* window = view->window();
        const QPoint point = card()->mapTo(window, onCard);
        QWidget* target = window->childAt(point);
        // A failed ASSERT leaves click() only; the calling test goes on with its next line.
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapFrom(window, point);
        const QPointF global = window->mapToGlobal(point);
        // sendEvent() delivers straight to the target, past the X server. A mouse event that the
        // target ignores is passed on to its parents, so a click on a plain child can still reach
        // the card.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The button that changed is the left one, but none is held any more, hence Qt::NoButton
        // for the buttons still down.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        settle(50ms);
    }

    VirtualDisplay screen{screenWidth, screenHeight, true};
    // QApplication keeps references to argc and argv, so they are members that live as long as it
    // does, and the name is a writable array.
    int argc = 1;
    char name[8] = "banner";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::shared_ptr<platform::ManualMainQueue> mainQueue;
    RecordingAppState appState;
    sync::MacFloatingBanner banner{&appState};
    std::shared_ptr<sync::QtBannerView> view;
};

// Compares a picture of the whole screen with a desktop of one known colour. Whatever differs from
// that colour was drawn by the banner.
TEST_F(BannerWindow, TheCardSitsSixteenPointsInsideTheTopRightCornerAndNothingElseIsDrawn) {
    // A light desktop under the banner: without a compositor, see-through pixels of a window
    // show black on it.
    QWidget desktop(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // The desktop fills the screen, so that a pixel outside the banner can't have a colour other
    // than 0xE0E0E0.
    desktop.setGeometry(0, 0, screenWidth, screenHeight);
    desktop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    desktop.setPalette(palette);
    desktop.show();
    settle();

    banner.show("Ala", "Cześć, co słychać?", false, false, "k1", "n1", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    EXPECT_TRUE(view->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(view->window()->windowFlags() & Qt::FramelessWindowHint);

    // On the screen: the card is the only thing drawn over the desktop, and no part of it is a
    // black box.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Equal sizes mean that one pixel of the picture is one pixel of the screen, so the loop's x
    // and y can be compared with window coordinates.
    ASSERT_EQ(shot.size(), QSize(screenWidth, screenHeight));
    QRect drawn;
    int black = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Drops the alpha byte, leaving red, green and blue to compare.
            const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
            // Grows a bounding box from an empty rectangle. Rounded corners don't shrink it as
            // long as each side is touched somewhere, while a single stray pixel elsewhere
            // stretches it and fails the comparison below.
            if (pixel != 0xE0E0E0) drawn |= QRect(x, y, 1, 1);
            black += pixel == 0;
        }
    }
    const auto artifacts = std::filesystem::path(DAVEROST_BINARY_DIR_PATH) / "artifacts" / "sync";
    std::filesystem::create_directories(artifacts);
    shot.save(QString::fromStdString((artifacts / "banner-without-compositor.png").string()));
    // The box is (914, 16) with 350 by 130. The height is that of a card with a reply row, which
    // "k1" brings; a notification without a key is 94 high.
    EXPECT_EQ(drawn, QRect(screenWidth - 16 - 350, 16, 350, 130));
    EXPECT_EQ(black, 0);
}

// Checks the geometry by calculation alone, without a window. The shadow adds 14 on each side: 914
// - 14 = 900, 16 - 14 = 2, 350 + 28 = 378 and 130 + 28 = 158.
TEST(BannerPlacement, ClearOfTheTrayIconWithTheShadowOnlyWhereComposited) {
    const QRect area(0, 0, 1280, 800);
    const QRect reservedTop(0, 24, 1280, 776);  // a tray that reserves the top edge
    struct Case {
        const char* name;
        QRect area;
        bool composited;
        std::optional<QRect> trayIcon;
        QRect expected;
    };
    // A card that would meet the icon moves to 8 below it: an icon at y = 1 and 22 high ends at
    // 23, so the card starts at 31. For the icon ending at 24 the card starts at 32 and its
    // window, with the margin, at 18. With the top 24 reserved the card starts at 24 + 16 = 40,
    // already clear of the icon.
    const Case cases[] = {
        {"composited: the card and its shadow's margin", area, true, std::nullopt, {900, 2, 378, 158}},
        {"no compositor: the card alone", area, false, std::nullopt, {914, 16, 350, 130}},
        {"icon in the top-right corner: below it", area, false, QRect(1257, 1, 22, 22), {914, 31, 350, 130}},
        {"icon under the card's left end", area, true, QRect(920, 0, 24, 24), {900, 18, 378, 158}},
        {"icon at the bottom", area, false, QRect(1257, 777, 22, 22), {914, 16, 350, 130}},
        {"icon left of the card", area, false, QRect(880, 1, 22, 22), {914, 16, 350, 130}},
        {"tray reserves its edge", reservedTop, false, QRect(1257, 1, 22, 22), {914, 40, 350, 130}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync::QtBannerView::panelGeometry(c.area, 130, c.composited, c.trayIcon), c.expected)
            << c.name;
}

TEST_F(BannerWindow, KeepsClearOfTheTrayIconItIsGiven) {
    // The icon covers y from 1 to 22 and lies over the card's columns, so a card at the usual y =
    // 16 would overlap it.
    const QRect trayIcon(screenWidth - 23, 1, 22, 22);
    auto clear =
        std::make_shared<sync::QtBannerView>(banner, [trayIcon] { return std::optional<QRect>(trayIcon); });
    banner.setView(clear);
    banner.show("Ala", "Cześć", false, false, std::nullopt, "n1", "Signal", "org.signal");
    // exposed() looks at the fixture's view, so this test needs the same wait for its own one.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && !(clear->window() && clear->window()->windowHandle() &&
                                                       clear->window()->windowHandle()->isExposed()))
        settle(20ms);
    ASSERT_NE(clear->window(), nullptr);
    EXPECT_FALSE(clear->window()->frameGeometry().intersects(trayIcon)) << "the banner covers the tray icon";
    // The fixture's view goes back in, so that the banner is no longer tied to the one local to
    // this test.
    banner.setView(view);
}

// Shows a call, a notification with a reply field and one without, and clicks at fixed points of
// the card. The row of controls starts 36 above the bottom of a 130 high card, so 130 - 36 + 10 =
// 104 is inside a button.
TEST_F(BannerWindow, ButtonsAndTheReplyFieldTakeTheirClicksAndTheRestIsATap) {
    banner.show("", "Dzwoni", true, false, std::nullopt, "n1", "Telefon", std::nullopt);
    ASSERT_TRUE(exposed());
    EXPECT_EQ(card()->height(), 130);
    click(QPoint(56 + 10, 130 - 36 + 10));  // "Odbierz"
    EXPECT_EQ(appState.callActions, std::vector<std::string>{"accept"});
    EXPECT_EQ(banner.state(), BannerState::answeredCall);
    // The button kept its click: had it also counted as a tap on the card, something would have
    // been opened.
    EXPECT_TRUE(appState.opened.empty());

    banner.show("Ala", "x", false, false, "k1", "n2", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    click(QPoint(56 + 20, 130 - 35 + 10));  // inside the reply field
    // Clicking into the field leaves the banner up, ready for the reply.
    EXPECT_EQ(banner.state(), BannerState::notification);
    EXPECT_TRUE(appState.opened.empty());
    view->replyField()->setText("Już idę");
    click(QPoint(276 + 20, 130 - 36 + 10));  // "Wyślij"
    EXPECT_EQ(appState.replies, (std::vector<std::pair<std::string, std::string>>{{"k1", "Już idę"}}));
    EXPECT_EQ(banner.state(), BannerState::hidden);

    banner.show("Ala", "x", false, false, std::nullopt, "n3", "Signal", "org.signal");
    ASSERT_TRUE(exposed());
    // Without a key there is no reply row, and the card is 130 - 36 = 94 high.
    EXPECT_EQ(card()->height(), 94);
    click(QPoint(200, 60));  // on the body text: a tap
    EXPECT_EQ(banner.state(), BannerState::hidden);
    ASSERT_EQ(appState.opened.size(), 1u);
    EXPECT_EQ(appState.opened[0], (RecordingAppState::Opened{"n3", "Signal", "org.signal", false}));
}

TEST_F(BannerWindow, ThePhonesTextIsShownAsTypedAndNeverOpensAFile) {
    // Markup naming a pipe no one writes to, or an endless file: read as markup, the card would
    // wait for the pipe or fill the memory with zeros. The pipe is named relative to the working
    // folder, so that the upper-cased header names it too.
    TemporaryHome home;
    const auto workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    // Puts the working folder back even when an ASSERT returns early. Locals are destroyed in
    // reverse order, so the process has left the temporary folder by the time home is destroyed.
    struct Restore {
        std::filesystem::path folder;
        ~Restore() { std::filesystem::current_path(folder); }
    } restore{workingFolder};
    FifoProbe pipe(home.path() / "FIFO");

    // The name serves twice: it picks the argument of show() that gets the text, and it is the
    // object name by which the label is found.
    struct Field {
        const char* name;
        bool upperCased;
    };
    const Field fields[] = {{"header", true}, {"title", false}, {"body", false}};
    // The pipe first: should it be opened, the endless file is not tried.
    const char* texts[] = {
        R"(<img src="FIFO">)",     R"(<img src="/dev/zero">1234)", "<b>kod</b> 1234",
        R"(<a href="#x">kod</a>)", "Tom &amp; <i>Jerry</i>",
    };
    // Each text is put into one field at a time, with plain fillers in the others, so a failure
    // points to a single label.
    for (const char* text : texts) {
        for (const auto& field : fields) {
            const std::string name = field.name;
            const std::string typed = text;
            banner.show(name == "title" ? typed : "Ala", name == "body" ? typed : "x", false, false,
                        std::nullopt, "n1", name == "header" ? typed : "Signal", "org.signal");
            ASSERT_TRUE(exposed()) << name << ": " << typed;
            view->window()->grab();  // laid out and drawn
            // Has to be an ASSERT: it ends the test before the next text, which names the endless
            // file, is shown.
            ASSERT_FALSE(pipe.opened())
                << name << " " << typed << ": the card opened the file its markup names";
            const auto* label = view->window()->findChild<QLabel*>(QString::fromStdString(name));
            ASSERT_NE(label, nullptr) << name;
            // The header is expected in capitals, tags included: "<b>kod</b> 1234" has to appear
            // as "<B>KOD</B> 1234".
            const QString expected =
                field.upperCased ? QString::fromStdString(typed).toUpper() : QString::fromStdString(typed);
            EXPECT_EQ(shownText(*label).toStdString(), expected.toStdString()) << name;
        }
    }
}

}  // namespace
}  // namespace daverost::testing
