// What the launcher says and how readable it is: the empty list's text for each way the phone
// may be reached, and the contrast of its secondary texts and glyphs in a light and a dark window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <map>

#include "FakeDockParts.h"
#include "screen/AppLauncherModel.h"
#include "screen/AppLauncherWindow.h"
#include "screen/TextContrast.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakeDockBridge;
using testing::FakeHost;

QLabel* visibleLabel(QWidget* root, const std::function<bool(QLabel*)>& wanted) {
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && wanted(label)) return label;
    }
    return nullptr;
}

TEST(LauncherTexts, EmptyListSaysWhyForEachWayThePhoneIsReached) {
    testing::TemporaryHome home;
    // Only a phone that adb reaches neither over the cable nor wirelessly lacks adb.
    const char* const noLink = "Brak połączenia z telefonem";
    const char* const noAdb = "Telefon jest połączony przez Wi-Fi, ale nie przez ADB";
    const struct Case {
        const char* what;
        bool linked, cable, wirelessAdb;
        const char* title;
    } cases[] = {
        {"no phone", false, false, false, noLink},
        {"no phone, adb reaches one", false, false, true, noLink},
        {"a phone over Wi-Fi, no adb", true, false, false, noAdb},
        {"a phone on wireless adb", true, false, true, noLink},
        {"a phone on the cable", true, true, false, noLink},
        {"a phone on the cable and wireless adb", true, true, true, noLink},
    };
    for (const auto& c : cases) {
        FakeDockBridge bridge;
        FakeHost host;
        if (c.linked) host.device = DiscoveredDevice{};
        host.tunnel = c.cable;
        bridge.adbReached = c.wirelessAdb;
        AppLauncherWindow window(host, bridge, [] {});
        window.show();
        bridge.launcherLoads.back()({});
        QApplication::processEvents();
        EXPECT_NE(
            visibleLabel(&window, [&](QLabel* label) { return label->text() == QString::fromUtf8(c.title); }),
            nullptr)
            << c.what;
        // Either way it tells what the apps need, every word of it.
        QLabel* detail =
            visibleLabel(&window, [](QLabel* label) { return label->text().contains("kablem USB"); });
        ASSERT_NE(detail, nullptr) << c.what;
        const QRect room = detail->contentsRect();
        const QRect needed = detail->fontMetrics().boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::TextWordWrap, detail->text());
        EXPECT_LE(needed.height(), room.height()) << c.what << ": the hint is cut";
    }
}

TEST(LauncherTexts, AnEmptyListFetchedAgainSaysWhyAfresh) {
    testing::TemporaryHome home;
    FakeDockBridge bridge;
    FakeHost host;
    host.device = DiscoveredDevice{};
    AppLauncherWindow window(host, bridge, [] {});
    window.show();
    bridge.launcherLoads.back()({});
    const auto shown = [&](const char* title) {
        QApplication::processEvents();
        return visibleLabel(&window,
                            [&](QLabel* label) { return label->text() == QString::fromUtf8(title); });
    };
    EXPECT_NE(shown("Telefon jest połączony przez Wi-Fi, ale nie przez ADB"), nullptr);
    // Wireless adb turned on meanwhile: the reload rule's fetch reaches the phone, yet lists nothing.
    bridge.adbReached = true;
    window.model().load();
    bridge.launcherLoads.back()({});
    EXPECT_NE(shown("Brak połączenia z telefonem"), nullptr);
}

// The pixel of `image` that most contrasts with its most common colour (the background), and
// the mean of the pixels that differ from it (the ink as the eye averages it).
struct Ink {
    QColor background, strongest, mean;
};

Ink inkOf(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    Ink ink;
    ink.background = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first);
    ink.strongest = ink.background;
    double red = 0, green = 0, blue = 0;
    int inked = 0;
    for (const auto& [rgb, count] : counts) {
        const QColor pixel(rgb);
        if (contrastRatio(pixel, ink.background) > contrastRatio(ink.strongest, ink.background))
            ink.strongest = pixel;
        if (contrastRatio(pixel, ink.background) > 1.1) {
            red += pixel.redF() * count, green += pixel.greenF() * count, blue += pixel.blueF() * count;
            inked += count;
        }
    }
    if (inked) ink.mean = QColor::fromRgbF(float(red / inked), float(green / inked), float(blue / inked));
    return ink;
}

TEST(LauncherTexts, SecondaryTextsAndGlyphsReadOnLightAndDarkWindows) {
    testing::TemporaryHome home;
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    for (const auto& [name, palette] : {std::pair{"light", original}, std::pair{"dark", dark}}) {
        QApplication::setPalette(palette);
        FakeDockBridge bridge;
        FakeHost host;
        AppLauncherWindow window(host, bridge, [] {});
        window.show();
        bridge.launcherLoads.back()({testing::app("org.example.notes", "Notatki")});
        AppLauncherWindow empty(host, bridge, [] {});
        empty.show();
        bridge.launcherLoads.back()({});
        QApplication::processEvents();
        const struct Part {
            AppLauncherWindow* window;
            const char* objectName;
            double minimum;
            bool glyph;
        } parts[] = {{&window, "count", 4.5, false},
                     {&window, "footer", 4.5, false},
                     {&window, "appsGlyph", 3.0, true},
                     {&empty, "emptyDetail", 4.5, false},
                     {&empty, "emptySymbol", 3.0, true}};
        for (const auto& part : parts) {
            auto* label = part.window->findChild<QLabel*>(QString::fromUtf8(part.objectName));
            ASSERT_NE(label, nullptr) << part.objectName;
            const Ink ink = inkOf(label->grab().toImage());
            // A glyph's thin parts blur into the background: the eye sees their mean.
            const QColor seen = part.glyph ? ink.mean : ink.strongest;
            EXPECT_GE(contrastRatio(seen, ink.background), part.minimum)
                << name << " " << part.objectName << ": " << seen.name().toStdString() << " on "
                << ink.background.name().toStdString();
        }
    }
    QApplication::setPalette(original);
}

}  // namespace
}  // namespace daverost
