// The phone's app icons: decoded bounded and scaled, and drawn that way by the launcher, the
// dock and the desktop-style home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>

#include "FakeDockParts.h"
#include "screen/AppIconCache.h"
#include "screen/AppLauncherWindow.h"
#include "screen/ClockModel.h"
#include "screen/DesktopDockBarView.h"
#include "screen/DockAppButton.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakeDockBridge;
using testing::FakeHost;
using testing::png;

TEST(AppIconDecode, ScaledDownWithinItsLimitsAndRefusedBeyondThem) {
    Bytes padded = png({40, 40}, Qt::green);
    // The front is still a valid picture, so only the one byte too many can be the reason for
    // refusing it.
    padded.resize(AppIconCache::maxEncodedBytes + 1);
    const struct Case {
        const char* what;
        Bytes encoded;
        // Longest side allowed in the result. With 64, a 512 × 256 picture is scaled by 1/8 to 64
        // × 32; a picture already smaller is not enlarged.
        int side;
        QSize expected;  // invalid: refused
    } cases[] = {
        {"smaller than the side: its own size", png({40, 40}, Qt::green), 63, {40, 40}},
        {"larger: scaled down, its shape kept", png({512, 256}, Qt::green), 64, {64, 32}},
        {"exactly the pixel limit", png({1024, 1024}, Qt::green), 50, {50, 50}},
        {"one column over the pixel limit", png({1025, 1024}, Qt::green), 50, {}},
        {"a huge picture", png({4000, 4000}, Qt::green), 50, {}},
        {"over the byte limit", padded, 50, {}},
        {"not a picture", Bytes{'n', 'o', 'p', 'e'}, 50, {}},
        {"nothing", Bytes{}, 50, {}},
    };
    for (const auto& c : cases) {
        const QImage image = AppIconCache::decode(c.encoded, c.side);
        // A null QImage reports a size of 0 × 0, while the refused cases hold an invalid QSize, so
        // null is mapped to that before comparing.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected) << c.what;
    }
}

// The limits leave room for slight colour changes from scaling and drawing, yet no pixel can pass
// both this test and isGreen.
bool isRed(const QColor& pixel) {
    return pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
}
bool isGreen(const QColor& pixel) {
    return pixel.green() > 200 && pixel.red() < 60 && pixel.blue() < 60;
}

// Each view with two apps, one with a small green icon and one with a huge red one: the small
// one is drawn once decoded, the huge one never (its app is drawn as without an icon).
TEST(AppIconViews, DrawSmallIconsAndNeverAHugeOne) {
    testing::TemporaryHome home;
    auto withIcon = [](const std::string& package, const std::string& name, QSize size, QColor colour) {
        VirtualAppTask task = testing::app(package, name);
        task.iconImage = std::make_shared<const Bytes>(png(size, colour));
        return task;
    };
    // 96 × 96 is well within the decoder's pixel limit; 2000 × 2000 is 4,000,000 pixels, nearly
    // four times the 1024 × 1024 accepted above.
    const std::vector<VirtualAppTask> apps{withIcon("org.example.small", "Mała", {96, 96}, Qt::green),
                                           withIcon("org.example.huge", "Duża", {2000, 2000}, Qt::red)};
    // What the shared check needs from a view: keep owns it while it is examined, root is searched
    // for items, iconCentreY is the height of the icon's middle inside an item, and isItem tells
    // an app's item from other widgets with the same accessible name.
    struct Shown {
        std::shared_ptr<void> keep;
        QWidget* root;
        int iconCentreY;
        std::function<bool(QWidget*)> isItem;
    };
    FakeDockBridge bridge;
    FakeHost host;
    // Stored as functions so that a view is built in its own turn of the loop and released before
    // the next one is built.
    const std::vector<std::pair<const char*, std::function<Shown()>>> views{
        {"launcher",
         [&] {
             auto window = std::make_shared<AppLauncherWindow>(host, bridge, [] {});
             window->show();
             bridge.launcherLoads.back()(apps);
             return Shown{window, window.get(), 35,
                          [](QWidget* widget) { return qobject_cast<QPushButton*>(widget) != nullptr; }};
         }},
        {"desktop-style home",
         [&] {
             auto controller = std::make_shared<MacPhoneDesktopController>(host, bridge);
             controller->show(false);
             // The launcher's answered request was not removed from the list, so back() is needed
             // to reach the one this controller has just made.
             bridge.launcherLoads.back()(apps);
             // Its grid's icons, not its dock's.
             return Shown{controller, controller->window(), 35, [](QWidget* widget) {
                              return qobject_cast<QPushButton*>(widget) && widget->width() > 100;
                          }};
         }},
        {"dock",
         [&] {
             auto taskbar = std::make_shared<LiveTaskbarModel>(bridge);
             auto clock = std::make_shared<ClockModel>();
             auto view = std::make_shared<DesktopDockBarView>(
                 host, bridge, *taskbar, *clock, DockActions{[] {}, [](PopoverMode) {}, [] {}, [] {}});
             view->resize(900, 52);
             view->show();
             // Asks the bridge for the recent apps; the next line answers that request by hand.
             taskbar->refresh();
             bridge.recentLoads.back()(apps);
             // The view was given the two models by dereferencing their pointers, so they have to
             // live as long as it does. One tuple holds all three and fits into the untyped keep.
             auto parts =
                 std::make_shared<std::tuple<std::shared_ptr<DesktopDockBarView>,
                                             std::shared_ptr<LiveTaskbarModel>, std::shared_ptr<ClockModel>>>(
                     view, taskbar, clock);
             return Shown{parts, view.get(), 21,
                          [](QWidget* widget) { return dynamic_cast<DockAppButton*>(widget) != nullptr; }};
         }},
    };
    for (const auto& [name, show] : views) {
        const Shown shown = show();
        auto item = [&](const QString& accessibleName) -> QWidget* {
            for (QWidget* child : shown.root->findChildren<QWidget*>()) {
                if (child->accessibleName() == accessibleName && shown.isItem(child)) return child;
            }
            return nullptr;
        };
        QWidget* small = item(QStringLiteral("Mała"));
        QWidget* huge = item(QStringLiteral("Duża"));
        ASSERT_TRUE(small && huge) << name;
        // Renders the widget and reads one pixel in the middle of its icon, so the test judges
        // what is really drawn and not what a cache holds.
        auto centre = [&](QWidget* widget) {
            return widget->grab().toImage().pixelColor(widget->width() / 2, shown.iconCentreY);
        };
        // The icon may appear some time after the list, so events are processed until it is green,
        // for at most 10 s.
        QElapsedTimer waited;
        waited.start();
        while (!isGreen(centre(small)) && waited.elapsed() < 10000) QApplication::processEvents();
        EXPECT_TRUE(isGreen(centre(small))) << name << ": the small icon was never drawn";
        // A missing icon cannot be waited for. The small one has had its chance to be drawn by
        // now, and 20 more turns let a late result for the huge one show up.
        for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
        EXPECT_FALSE(isRed(centre(huge))) << name << ": the huge icon was decoded";
    }
}

}  // namespace
}  // namespace daverost
