// The launcher's grid: its tiles in their cells as the columns change, and the list fetched
// again while it is open (the reload rule asks for that on every sighting of a phone whose list
// came without icons): the list stays on screen meanwhile, and a reply with the same apps leaves
// the grid's tiles as they are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>

#include "FakeDockParts.h"
#include "screen/AppLauncherModel.h"
#include "screen/AppLauncherWindow.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::app;
using testing::FakeDockBridge;
using testing::FakeHost;

std::vector<QPointer<QPushButton>> tilesOf(QWidget& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QPointer<QPushButton>> tiles;
    for (auto* button : window.findChildren<QPushButton*>()) {
        if (button->toolTip().startsWith(QStringLiteral("Otwórz "))) tiles.emplace_back(button);
    }
    return tiles;
}

std::vector<std::string> namesOf(const std::vector<QPointer<QPushButton>>& tiles) {
    std::vector<std::string> names;
    for (const auto& tile : tiles) names.push_back(tile ? tile->accessibleName().toStdString() : "(gone)");
    return names;
}

bool spinnerShown(QWidget& window) {
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Wczytywanie aplikacji z telefonu…")) return label->isVisible();
    }
    return false;
}

// A launcher open over a phone and showing `apps`.
struct OpenLauncher {
    explicit OpenLauncher(const std::vector<VirtualAppTask>& apps) {
        host.device = DiscoveredDevice{};
        host.device->id = "first";
        window.show();
        bridge.launcherLoads.back()(apps);
        QApplication::processEvents();
    }
    FakeDockBridge bridge;
    FakeHost host;
    AppLauncherWindow window{host, bridge, [] {}};
};

ImageData icon(std::uint8_t seed) {
    return std::make_shared<const Bytes>(Bytes{0x89, 'P', 'N', 'G', seed});
}

TEST(LauncherReload, TheSameListKeepsTheGridAndAnotherOneRebuildsIt) {
    testing::TemporaryHome home;
    std::vector<VirtualAppTask> shown = {app("com.android.chrome", "Chrome"),
                                         app("org.example.mail", "Poczta"),
                                         app("org.example.notes", "Notatki")};
    shown[0].iconImage = icon(1);
    using Reply = std::function<void(std::vector<VirtualAppTask>&)>;
    const struct Case {
        const char* what;
        Reply change;
        bool rebuilt;
    } cases[] = {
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
        auto& [bridge, host, window] = open;
        const auto before = tilesOf(window);
        ASSERT_EQ(namesOf(before), (std::vector<std::string>{"Chrome", "Poczta", "Notatki"}));

        int changes = 0;
        QObject::connect(&window.model(), &AppLauncherModel::changed, [&] { ++changes; });
        window.model().load();
        QApplication::processEvents();
        EXPECT_FALSE(spinnerShown(window));
        EXPECT_TRUE(before[0]->isVisible());

        std::vector<VirtualAppTask> reply = shown;
        c.change(reply);
        bridge.launcherLoads.back()(reply);
        QApplication::processEvents();
        const auto after = tilesOf(window);
        std::vector<std::string> expected;
        for (const auto& a : reply) expected.push_back(a.displayName);
        EXPECT_EQ(namesOf(after), expected);
        if (c.rebuilt) {
            EXPECT_EQ(namesOf(before), std::vector<std::string>(before.size(), "(gone)"));
            EXPECT_EQ(changes, 1);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(changes, 0);
        }
    }
}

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

TEST(LauncherGridTiles, EachTileMovesToItsCellWhenTheColumnsChange) {
    testing::TemporaryHome home;
    std::vector<VirtualAppTask> apps;
    for (int i = 0; i < 11; ++i)
        apps.push_back(app("org.example.app" + std::to_string(i), std::to_string(i)));
    OpenLauncher open(apps);
    auto& window = open.window;
    for (const int width : {900, 480, 700}) {
        window.resize(width, 580);
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(window.gridLayout()) << width;
        const int columns = window.gridLayout()->columns;
        const auto tiles = tilesOf(window);
        ASSERT_EQ(tiles.size(), apps.size());
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->accessibleName().toStdString(), apps[i].displayName);
            EXPECT_EQ(tiles[i]->width(), window.gridLayout()->columnWidth) << width << " #" << i;
            if (i % columns == 0) continue;
            EXPECT_EQ(tiles[i]->y(), tiles[i - 1]->y()) << width << " #" << i;
            EXPECT_GT(tiles[i]->x(), tiles[i - 1]->x()) << width << " #" << i;
        }
        for (std::size_t i = columns; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i]->x(), tiles[i - columns]->x()) << width << " #" << i;
            EXPECT_GT(tiles[i]->y(), tiles[i - columns]->y()) << width << " #" << i;
        }
    }
}

}  // namespace
}  // namespace daverost
