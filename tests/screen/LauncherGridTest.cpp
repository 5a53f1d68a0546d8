// The launcher's grid: its tiles in their cells as the columns change, and the list fetched
// again while it is open (the reload rule asks for that on every sighting of a phone whose list
// came without icons): the list stays on screen meanwhile, and a reply with the same apps leaves
// the grid's tiles as they are. The desktop-style home's grid and dock alike, as its list is
// fetched again on every show while it has no icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>

#include "FakeDockParts.h"
#include "screen/AppLauncherModel.h"
#include "screen/AppLauncherWindow.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::app;
using testing::FakeDockBridge;
using testing::FakeHost;

// Deferred deletions are carried out first, so a tile already dropped with deleteLater() is not
// found among the children. Tiles are told from other buttons by the start of their tooltip. The
// QPointers turn null when their button dies, so a list taken before a reload shows afterwards
// which tiles outlived it.
std::vector<QPointer<QPushButton>> tilesOf(QWidget& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QPointer<QPushButton>> tiles;
    for (auto* button : window.findChildren<QPushButton*>()) {
        if (button->toolTip().startsWith(QStringLiteral("Otwórz "))) tiles.emplace_back(button);
    }
    return tiles;
}

// A destroyed tile gives "(gone)", so a list of dead tiles can be compared as plain strings
// without touching a dead button.
std::vector<std::string> namesOf(const std::vector<QPointer<QPushButton>>& tiles) {
    std::vector<std::string> names;
    for (const auto& tile : tiles) names.push_back(tile ? tile->accessibleName().toStdString() : "(gone)");
    return names;
}

// A label that is hidden and one that does not exist both give false. isVisible() needs the window
// itself to be shown.
bool spinnerShown(QWidget& window) {
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Wczytywanie aplikacji z telefonu…")) return label->isVisible();
    }
    return false;
}

// A launcher open over a phone and showing `apps`.
struct OpenLauncher {
    // The order matters: show() makes the window ask for its list, which leaves a callback in
    // launcherLoads, and calling the newest one plays the phone's reply. The device is set before
    // that, so the list belongs to phone "first". The events are then run so that the tiles exist
    // when a test looks for them.
    explicit OpenLauncher(const std::vector<VirtualAppTask>& apps) {
        host.device = DiscoveredDevice{};
        host.device->id = "first";
        window.show();
        bridge.launcherLoads.back()(apps);
        QApplication::processEvents();
    }
    // The window is given references to the two fakes, so they stand above it: built before it and
    // destroyed after it.
    FakeDockBridge bridge;
    FakeHost host;
    AppLauncherWindow window{host, bridge, [] {}};
};

// Two calls with the same seed give equal bytes in separate buffers. That tells a comparison by
// content from one by pointer: icon(1) against another icon(1) must count as no change.
ImageData icon(std::uint8_t seed) {
    return std::make_shared<const Bytes>(Bytes{0x89, 'P', 'N', 'G', seed});
}

// A reply that changes the list shown, and whether the view builds its icons again for it.
struct ReloadCase {
    const char* what;
    // Edits a copy of the shown list in place; the result is sent as the phone's reply.
    std::function<void(std::vector<VirtualAppTask>&)> change;
    bool rebuilt;
};

TEST(LauncherReload, TheSameListKeepsTheGridAndAnotherOneRebuildsIt) {
    testing::TemporaryHome home;
    std::vector<VirtualAppTask> shown = {app("com.android.chrome", "Chrome"),
                                         app("org.example.mail", "Poczta"),
                                         app("org.example.notes", "Notatki")};
    // One app starts with an icon, so the cases can cover an equal icon and a changed one on app 0
    // (seed 1, then 3) and an arriving one on app 2.
    shown[0].iconImage = icon(1);
    const ReloadCase cases[] = {
        {"the same apps, the icon in bytes of its own", [](auto& apps) { apps[0].iconImage = icon(1); },
         false},
        {"an app renamed", [](auto& apps) { apps[1].displayName = "Poczta Plus"; }, true},
        {"an icon arrives", [](auto& apps) { apps[2].iconImage = icon(2); }, true},
        {"an icon changes", [](auto& apps) { apps[0].iconImage = icon(3); }, true},
        {"an app gone", [](auto& apps) { apps.pop_back(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenLauncher open(shown);
        // Names for the members of `open` in the order they are declared; nothing is copied.
        auto& [bridge, host, window] = open;
        const auto before = tilesOf(window);
        ASSERT_EQ(namesOf(before), (std::vector<std::string>{"Chrome", "Poczta", "Notatki"}));

        // Connected after the first list has come in, so the count holds just what the reload
        // causes.
        int changes = 0;
        QObject::connect(&window.model(), &AppLauncherModel::changed, [&] { ++changes; });
        window.model().load();
        QApplication::processEvents();
        // Checked between the request and its reply: the old tiles must still be on screen, with
        // no spinner in their place.
        EXPECT_FALSE(spinnerShown(window));
        EXPECT_TRUE(before[0]->isVisible());

        std::vector<VirtualAppTask> reply = shown;
        c.change(reply);
        // The newest callback belongs to the load() above; the earlier ones were for the window's
        // opening.
        bridge.launcherLoads.back()(reply);
        QApplication::processEvents();
        const auto after = tilesOf(window);
        std::vector<std::string> expected;
        for (const auto& a : reply) expected.push_back(a.displayName);
        EXPECT_EQ(namesOf(after), expected);
        // A rebuild replaces the tiles of unchanged apps too: after renaming the middle one, all
        // three old pointers are null. The model announces it once, however the list differs.
        if (c.rebuilt) {
            EXPECT_EQ(namesOf(before), std::vector<std::string>(before.size(), "(gone)"));
            EXPECT_EQ(changes, 1);
        } else {
            // Compares the pointers, not the names: the very same buttons in the same order, and
            // no signal from the model.
            EXPECT_EQ(after, before);
            EXPECT_EQ(changes, 0);
        }
    }
}

// The second phone lists the same app as the first, so the changed id alone must bring up the
// spinner. Keeping the old tiles, as for a reload of the same phone, would show one phone's apps
// as another's while waiting.
TEST(LauncherReload, AnotherPhonesListLoadsBehindTheSpinner) {
    testing::TemporaryHome home;
    OpenLauncher open({app("org.example.notes", "Notatki")});
    auto& [bridge, host, window] = open;
    EXPECT_FALSE(spinnerShown(window));
    host.device->id = "second";
    window.model().load();
    QApplication::processEvents();
    EXPECT_TRUE(spinnerShown(window));
    bridge.launcherLoads.back()({app("org.example.notes", "Notatki")});
    QApplication::processEvents();
    EXPECT_FALSE(spinnerShown(window));
    EXPECT_EQ(namesOf(tilesOf(window)), std::vector<std::string>{"Notatki"});
}

// Eleven tiles leave the last row part full for any column count from 2 to 10: with 4 columns the
// rows hold 4, 4 and 3. The tiles are checked against their neighbours rather than against fixed
// positions, so margins and spacing may change freely.
TEST(LauncherGridTiles, EachTileMovesToItsCellWhenTheColumnsChange) {
    testing::TemporaryHome home;
    std::vector<VirtualAppTask> apps;
    for (int i = 0; i < 11; ++i)
        apps.push_back(app("org.example.app" + std::to_string(i), std::to_string(i)));
    OpenLauncher open(apps);
    auto& window = open.window;
    // One window is narrowed and then widened, so tiles placed for one width have to be placed
    // again for the next.
    for (const int width : {900, 480, 700}) {
        window.resize(width, 580);
        QApplication::processEvents();
        // A second pass takes whatever handling the resize has queued in turn, before any geometry
        // is read.
        QApplication::processEvents();
        // The layout may be absent, and the lines below read through it, so the test has to stop
        // here in that case.
        ASSERT_TRUE(window.gridLayout()) << width;
        const int columns = window.gridLayout()->columns;
        const auto tiles = tilesOf(window);
        ASSERT_EQ(tiles.size(), apps.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->accessibleName().toStdString(), apps[i].displayName);
            EXPECT_EQ(tiles[i]->width(), window.gridLayout()->columnWidth) << width << " #" << i;
            // The first tile of a row has no neighbour on its left: with 4 columns, tile 4 must
            // not be compared with tile 3, which ends the row above.
            if (i % columns == 0) continue;
            EXPECT_EQ(tiles[i]->y(), tiles[i - 1]->y()) << width << " #" << i;
            EXPECT_GT(tiles[i]->x(), tiles[i - 1]->x()) << width << " #" << i;
        }
        // Starts at the second row and looks one row up: with 4 columns, tile 5 must share its x
        // with tile 1 and lie below it.
        for (std::size_t i = columns; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->x(), tiles[i - columns]->x()) << width << " #" << i;
            EXPECT_GT(tiles[i]->y(), tiles[i - columns]->y()) << width << " #" << i;
        }
    }
}

// The grid's icons (`grid`) or the dock's, in their order.
std::vector<QPointer<QPushButton>> iconsOf(QWidget* window, bool grid) {
    // As in tilesOf, icons waiting for deletion have to go before the children are listed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QPointer<QPushButton>> icons;
    for (auto* button : window->findChildren<QPushButton*>()) {
        // Width is the one thing that tells the two apart: a named button exactly gridIconWidth
        // wide counts as the grid's, a named one of any other width as the dock's. A dock icon
        // given that same width would be counted in the grid.
        const bool gridIcon = button->width() == MacPhoneDesktopView::gridIconWidth;
        if (!button->accessibleName().isEmpty() && gridIcon == grid) icons.emplace_back(button);
    }
    return icons;
}

// The same names taken from the list itself, as the expected side of a comparison with the icons.
std::vector<std::string> namesOf(const std::vector<VirtualAppTask>& apps) {
    std::vector<std::string> names;
    for (const auto& a : apps) names.push_back(a.displayName);
    return names;
}

// Draws the icon into an image and samples one pixel, centred across and 35 down. The limits leave
// room for scaling and blending around pure green, which is 0, 255, 0.
bool drawsGreen(QPushButton* icon) {
    const QColor pixel = icon->grab().toImage().pixelColor(icon->width() / 2, 35);
    return pixel.green() > 200 && pixel.red() < 60 && pixel.blue() < 60;
}

TEST(HomeReload, TheSameListKeepsTheIconsAndAnotherOneShowsIt) {
    testing::TemporaryHome home;
    // Without icons, so that showing the home fetches the list again.
    const std::vector<VirtualAppTask> shown = {app("com.android.chrome", "Chrome"),
                                               app("org.example.mail", "Poczta"),
                                               app("org.example.notes", "Notatki")};
    const ReloadCase cases[] = {
        {"the same apps", [](auto&) {}, false},
        {"an app renamed", [](auto& apps) { apps[0].displayName = "Chrome Beta"; }, true},
        {"an icon arrives",
         [](auto& apps) {
             // A real picture, unlike the five bytes of icon() above, because this test looks at
             // the drawn pixels.
             apps[0].iconImage = std::make_shared<const Bytes>(testing::png({48, 48}, Qt::green));
         },
         true},
        {"an app gone", [](auto& apps) { apps.pop_back(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDockBridge bridge;
        FakeHost host;
        host.device = DiscoveredDevice{};
        MacPhoneDesktopController controller(host, bridge);
        controller.show(false);
        bridge.launcherLoads.back()(shown);
        QApplication::processEvents();
        // The pointer is used again after close() and show(), so the test relies on the controller
        // keeping one window across them.
        QWidget* window = controller.window();
        const auto grid = iconsOf(window, true), dock = iconsOf(window, false);
        ASSERT_EQ(namesOf(grid), namesOf(shown));
        // Of the three apps shown, Chrome alone has a place in the dock.
        ASSERT_EQ(namesOf(dock), std::vector<std::string>{"Chrome"});

        // Closing and showing again is what triggers the second fetch; the reply below answers
        // that one.
        controller.close();
        controller.show(false);
        std::vector<VirtualAppTask> reply = shown;
        c.change(reply);
        bridge.launcherLoads.back()(reply);
        QApplication::processEvents();
        const auto gridAfter = iconsOf(window, true), dockAfter = iconsOf(window, false);
        EXPECT_EQ(namesOf(gridAfter), namesOf(reply));
        // The expected dock is worked out from the reply by the model's own rule, so this checks
        // that the view follows the model after a rename or a removal.
        EXPECT_EQ(namesOf(dockAfter), namesOf(MacPhoneDesktopModel::dockApps(reply, {})));
        if (!c.rebuilt) {
            // Identity again, not names: an unchanged list must leave the same buttons in both
            // places.
            EXPECT_EQ(gridAfter, grid);
            EXPECT_EQ(dockAfter, dock);
        } else if (reply[0].iconImage) {
            // Drawn by the new icons once decoded, in the grid and the dock.
            for (QPushButton* icon : {gridAfter.front().data(), dockAfter.front().data()}) {
                // The picture may be drawn some time after the reply, so events are run until the
                // green shows. The limit of 500 rounds makes a picture that never comes fail the
                // check below instead of hanging the test.
                for (int wait = 0; wait < 500 && !drawsGreen(icon); ++wait) {
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                }
                EXPECT_TRUE(drawsGreen(icon)) << icon->width();
            }
        }
        controller.close();
    }
}

}  // namespace
}  // namespace daverost
