/*
 * Checks how connection state and notification count become an icon description and tooltip, and
 * how that description becomes a picture. The text and model tests run without an application;
 * those that draw symbols request it first. Sizes are taken at scale 1.0, where points and pixels
 * match, and are mostly compared between pictures so that the checks don't depend on exact glyph
 * widths.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "ShellTestApp.h"

#include "app/StatusIcon.h"

namespace daverost {
namespace {

QApplication& app() {
    return testing::shellTestApp();
}

// Zero and negative counts give no text, and 99 is the last number shown as it is: 100 already
// becomes "99+".
TEST(StatusIcon, BadgeText) {
    const std::vector<std::pair<int, const char*>> cases{{0, ""},    {-3, ""},     {1, "1"},    {3, "3"},
                                                         {99, "99"}, {100, "99+"}, {150, "99+"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(badgeText(count).toStdString(), text) << count;
}

TEST(StatusIcon, StatesAndTooltips) {
    struct Case {
        StatusIconInputs inputs;
        const char* primary;
        const char* secondary;  // "" for none
        // The uncapped count: 150 stays 150 here and in the tooltip, since only badgeText shortens
        // it.
        int badge;
        const char* toolTip;
    };
    // Either of the first two flags selects the cable symbol, and the first is also shown to win
    // over the third, which alone gives "wifi". With the fourth flag false, a count of 7 yields
    // badge 0 and no count in the tooltip.
    const Case cases[] = {
        {{false, false, false, true, 0}, "iphone.slash", "", 0, "Daverost: Rozłączono"},
        {{false, false, true, true, 3}, "iphone", "wifi", 3, "Daverost: Połączono przez Wi-Fi • 3 powiad."},
        {{false, false, true, true, 150},
         "iphone",
         "wifi",
         150,
         "Daverost: Połączono przez Wi-Fi • 150 powiad."},
        {{false, false, true, false, 7}, "iphone", "wifi", 0, "Daverost: Połączono przez Wi-Fi"},
        {{false, true, false, true, 0}, "iphone", "cable.connector", 0, "Daverost: Połączono przez USB-C"},
        {{true, false, true, true, 1},
         "iphone",
         "cable.connector",
         1,
         "Daverost: Połączono przez USB-C • 1 powiad."},
    };
    for (const auto& c : cases) {
        const auto model = statusIconModel(c.inputs);
        EXPECT_EQ(model.primary.toStdString(), c.primary) << c.toolTip;
        // A missing secondary symbol is compared as "", matching the table.
        EXPECT_EQ(model.secondary.value_or("").toStdString(), c.secondary) << c.toolTip;
        EXPECT_EQ(model.badgeCount, c.badge) << c.toolTip;
        EXPECT_EQ(model.toolTip.toStdString(), c.toolTip);
    }
}

TEST(StatusIcon, CompositeSizes) {
    app();
    const QImage single = composeMenuBarSymbol("iphone.slash", std::nullopt, 0, 1.0);
    // Fractions are rounded up to whole pixels, so nothing is cut off at the edge.
    EXPECT_EQ(single.height(), 19) << "18.5 points";
    EXPECT_EQ(single.width(), 14) << "13.5 points rounded up";
    const QImage wifi = composeMenuBarSymbol("iphone", QString("wifi"), 0, 1.0);
    EXPECT_GT(wifi.width(), single.width()) << "room for the connection symbol";
    const QImage badge = composeMenuBarSymbol("iphone", QString("wifi"), 3, 1.0);
    EXPECT_GT(badge.width(), wifi.width()) << "bell and count";
    const QImage wide = composeMenuBarSymbol("iphone", QString("wifi"), 150, 1.0);
    EXPECT_GT(wide.width(), badge.width()) << "\"99+\" is wider than \"3\"";
    // Something is drawn in the upper right (badge) and the lower right (connection symbol).
    const auto inked = [](const QImage& image, QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) return true;
        return false;
    };
    // The bare symbol measured above is 14 pixels wide, so ink from column 16 on is taken to come
    // from the parts beside it.
    const int column = 16;
    // Covers rows 0 to 8; the next check starts at row 10, so row 9 between the two symbols is
    // left out.
    EXPECT_TRUE(inked(badge, QRect(column, 0, badge.width() - column, 9)));
    EXPECT_TRUE(inked(badge, QRect(column, 10, badge.width() - column, badge.height() - 10)));
}

TEST(StatusIcon, MissingSymbolsDegrade) {
    app();
    // When the main symbol is unknown, the picture has the size of a lone "iphone", so the
    // requested "wifi" adds no column.
    const QImage fallback = composeMenuBarSymbol("no.such.symbol", QString("wifi"), 0, 1.0);
    EXPECT_EQ(fallback.size(), singleMenuBarSymbol("iphone", 1.0).size());
    // Without any fallback the result is still a 16 by 16 image rather than a null one, so callers
    // get a usable size.
    const QImage empty = singleMenuBarSymbol("no.such.symbol", 1.0);
    EXPECT_EQ(empty.size(), QSize(16, 16));
    // An unknown connection symbol falls back to the bolt, so the column is still there.
    EXPECT_EQ(composeMenuBarSymbol("iphone", QString("no.such"), 0, 1.0).width(),
              composeMenuBarSymbol("iphone", QString("bolt.horizontal"), 0, 1.0).width());
}

}  // namespace
}  // namespace daverost
