/*
 * Checks the panel's display rules as plain functions, with no widget or application object: each
 * test passes values in and compares the returned text, symbol, colour role or number. Wider rules
 * are written as tables whose rows sit on both sides of a threshold or show which of two competing
 * inputs wins. The status card rows chain two functions, since the result of isErrorMessage is
 * passed on to statusIconName.
 */
#include <gtest/gtest.h>

#include "panel/PanelRules.h"

namespace daverost::panel {
namespace {

// The limit is the visible height less 36, held between 540 and 780: 815 gives 779, 816 reaches
// the upper bound, and 500 would give 464 but stays at 540. An unknown height takes the upper
// bound.
TEST(PanelRules, HeightLimit) {
    struct Case {
        std::optional<double> visible;
        int limit;
    };
    const Case cases[] = {{900, 780}, {816, 780}, {815, 779},         {700, 664},
                          {576, 540}, {500, 540}, {std::nullopt, 780}};
    for (const auto& c : cases) {
        // The -1 only labels the row without a height in a failure message.
        EXPECT_EQ(panelHeightLimit(c.visible), c.limit) << (c.visible ? *c.visible : -1);
    }
}

TEST(PanelRules, StatusCardSymbolsAndErrors) {
    struct Case {
        const char* message;
        bool error;
        const char* symbol;
    };
    // Order matters where a text fits several icons. A failure wins over its subject, so a failed
    // ring shows the triangle and not the bell, and a sent clipboard differs from a sent file
    // though both start with the same verb. The upper-case rows need case folding that also covers
    // Polish letters such as Ł and Ą.
    const Case cases[] = {
        {"Wysłano schowek na telefon", false, "doc.on.clipboard.fill"},
        {"Uruchamianie pulpitu telefonu...", false, "macwindow"},
        {"Otwieranie aplikacji", false, "macwindow"},
        {"Wysłano zdjęcie.jpg do Download (Wi-Fi)", false, "arrow.up.arrow.down.circle.fill"},
        {"Odebrano plik", false, "arrow.up.arrow.down.circle.fill"},
        {"Otrzymano link z telefonu", false, "link.circle.fill"},
        {"Dzwonię na telefon...", false, "bell.and.waves.left.and.right.fill"},
        {"Telefon dzwoni (9s)", false, "bell.and.waves.left.and.right.fill"},
        {"Przełączono na Pixel", false, "info.circle.fill"},
        {"Nie udało się zadzwonić", true, "exclamationmark.triangle.fill"},
        {"Błąd montowania: brak serwera", true, "exclamationmark.triangle.fill"},
        {"BŁĄD MONTOWANIA: BRAK SERWERA", true, "exclamationmark.triangle.fill"},
        {"NIE UDAŁO SIĘ WYSŁAĆ SCHOWKA", true, "exclamationmark.triangle.fill"},
    };
    for (const auto& c : cases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(isErrorMessage(message), c.error) << c.message;
        EXPECT_EQ(statusIconName(message, isErrorMessage(message)).toStdString(), c.symbol) << c.message;
    }
}

// A message wins over the generic progress text even while a transfer runs. With neither, the
// result is empty, not an empty string.
TEST(PanelRules, StatusCardText) {
    EXPECT_EQ(systemStatusText(QString("Gotowe"), std::nullopt), QString("Gotowe"));
    EXPECT_EQ(systemStatusText(std::nullopt, 0.4), QString("Przesyłanie pliku..."));
    EXPECT_EQ(systemStatusText(QString("Wysyłanie a.txt (Wi-Fi)..."), 0.4),
              QString("Wysyłanie a.txt (Wi-Fi)..."));
    EXPECT_FALSE(systemStatusText(std::nullopt, std::nullopt).has_value());
}

TEST(PanelRules, StatusBadge) {
    struct Case {
        bool mounted, active, paired;
        ColorRole dot;
        const char* text;
    };
    // Priority runs mounted, active, paired, none; the first true flag decides both the dot and
    // the text.
    const Case cases[] = {
        {true, false, false, ColorRole::green, "Zamontowany"},  // mounted wins even without a phone
        {true, true, true, ColorRole::green, "Zamontowany"},
        {false, true, true, ColorRole::accent, "Wykryty"},
        {false, false, true, ColorRole::orange, "Szukam..."},
        {false, false, false, ColorRole::secondary, "Niepowiązany"},
    };
    for (const auto& c : cases) {
        const auto badge = statusBadge(c.mounted, c.active, c.paired);
        EXPECT_EQ(badge.dot, c.dot) << c.text;
        EXPECT_EQ(badge.text.toStdString(), c.text);
    }
}

TEST(PanelRules, Battery) {
    struct Case {
        bool charging;
        int pct;
        const char* symbol;
        ColorRole role;
    };
    // Symbol and colour have separate thresholds. The symbol steps down at 75, 50 and 25, the
    // colour at 40 and 20, so 41 and 40 share battery.50 but differ in colour. Charging replaces
    // the symbol only: 15 percent on the charger is still red.
    const Case cases[] = {
        {false, 85, "battery.100", ColorRole::secondary},
        {false, 76, "battery.100", ColorRole::secondary},
        {false, 75, "battery.75", ColorRole::secondary},
        {false, 51, "battery.75", ColorRole::secondary},
        {false, 50, "battery.50", ColorRole::secondary},
        {false, 41, "battery.50", ColorRole::secondary},
        {false, 40, "battery.50", ColorRole::orange},
        {false, 26, "battery.50", ColorRole::orange},
        {false, 25, "battery.25", ColorRole::orange},
        {false, 21, "battery.25", ColorRole::orange},
        {false, 20, "battery.25", ColorRole::red},
        {true, 15, "battery.100.bolt", ColorRole::red},
        {true, 100, "battery.100.bolt", ColorRole::secondary},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batterySymbol(c.charging, c.pct).toStdString(), c.symbol) << c.pct;
        EXPECT_EQ(batteryColor(c.pct), c.role) << c.pct;
    }
}

TEST(PanelRules, SignalBars) {
    const std::vector<std::pair<int, std::vector<bool>>> cases{
        {0, {false, false, false, false}},
        {3, {true, true, true, false}},
        {4, {true, true, true, true}},
        {7, {true, true, true, true}},
    };
    // Bars count from 1 and the vector from 0, hence bar - 1. A level above 4, such as 7, lights
    // all four bars.
    for (const auto& [level, lit] : cases) {
        for (int bar = 1; bar <= 4; ++bar)
            EXPECT_EQ(signalBarLit(level, bar), lit[bar - 1]) << level << "/" << bar;
    }
}

// A plugged cable alone does not make the link USB: with the first flag false, the second only
// adds a note to the Wi-Fi text. The device switcher appears once either count exceeds one.
TEST(PanelRules, LinkLineCableRowAndSwitcher) {
    EXPECT_EQ(linkLine(true, true).text, "Połączenie USB-C");
    EXPECT_EQ(linkLine(true, false).symbol, "cable.connector");
    EXPECT_EQ(linkLine(false, true).text, "USB-C wykryty • Wi-Fi");
    EXPECT_EQ(linkLine(false, false).text, "Sieć lokalna (Wi-Fi)");
    EXPECT_EQ(cableRow(true, true, false), CableRow::hint);
    EXPECT_EQ(cableRow(false, true, false), CableRow::switchButton);
    EXPECT_EQ(cableRow(false, true, true), CableRow::none);
    EXPECT_EQ(cableRow(false, false, false), CableRow::none);
    EXPECT_FALSE(showsDeviceSwitcher(1, 1));
    EXPECT_TRUE(showsDeviceSwitcher(2, 0));
    EXPECT_TRUE(showsDeviceSwitcher(1, 2));
    EXPECT_EQ(headerGlyphSymbol(false, true), "iphone.gen3");
    EXPECT_EQ(headerGlyphSymbol(false, false), "iphone.gen3.radiowaves.left.and.right");
}

// Base64 turns 32 bytes into 44 characters, padding included. The preview keeps the first 16 and
// adds three dots, which makes 19.
TEST(PanelRules, KeyPreviewOfA32ByteKeyIs19Characters) {
    const QString key = "q2Fz+0Kx8pL5m3NvTcUe7wYz1aBcDeFgHiJkLmNoPqQ=";
    ASSERT_EQ(key.size(), 44);
    EXPECT_EQ(keyPreview(key), "q2Fz+0Kx8pL5m3Nv...");
    EXPECT_EQ(keyPreview(key).size(), 19);
}

}  // namespace
}  // namespace daverost::panel
