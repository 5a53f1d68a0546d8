#include <gtest/gtest.h>

#include <cmath>

#include "screen/ScreenKeyMapping.h"
#include "screen/VideoPictureGeometry.h"

namespace daverost {
namespace {

TEST(PictureGeometry, AspectFitAndNormalisedPoints) {
    // A 460 × 814 view with the 1080 × 2340 default: the picture is about 375.7 wide, centred.
    const auto rect = aspectFitRect(460, 814, 1080, 2340);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->width, 375.7, 0.1);
    EXPECT_NEAR(rect->height, 814, 1e-9);
    EXPECT_NEAR(rect->x, (460 - rect->width) / 2, 1e-9);

    struct Case {
        double x, y;
        std::optional<NormalizedPoint> expected;
    };
    const double left = rect->x, right = rect->x + rect->width;
    const Case cases[] = {
        {left, 0, NormalizedPoint{0, 0}},
        {right, 814, NormalizedPoint{1, 1}},
        {230, 407, NormalizedPoint{0.5, 0.5}},
        {left - 0.5, 407, std::nullopt},  // the black bar beside the picture
        {right + 0.5, 407, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto point = normalizedVideoPoint(c.x, c.y, 460, 814, 1080, 2340);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.x;
        if (point) {
            EXPECT_NEAR(point->x, c.expected->x, 1e-9);
            EXPECT_NEAR(point->y, c.expected->y, 1e-9);
        }
    }
    // A landscape picture in a tall view: bars above and below.
    EXPECT_FALSE(normalizedVideoPoint(230, 10, 460, 814, 2340, 1080));
    EXPECT_NEAR(normalizedVideoPoint(230, 407, 460, 814, 2340, 1080)->y, 0.5, 1e-9);
    EXPECT_FALSE(aspectFitRect(0, 814, 1080, 2340));
    EXPECT_FALSE(aspectFitRect(460, 814, 0, 2340));
}

TEST(PictureGeometry, TapOrDrag) {
    const auto tap = classifyGesture(NormalizedPoint{0.5, 0.5}, NormalizedPoint{0.51, 0.49});
    ASSERT_TRUE(std::holds_alternative<TapGesture>(tap));
    EXPECT_DOUBLE_EQ(std::get<TapGesture>(tap).x, 0.51);

    const auto drag = classifyGesture(NormalizedPoint{0.5, 0.5}, NormalizedPoint{0.5, 0.52});
    ASSERT_TRUE(std::holds_alternative<DragGesture>(drag));
    EXPECT_EQ(std::get<DragGesture>(drag).duration, 95);
    EXPECT_DOUBLE_EQ(std::get<DragGesture>(drag).y1, 0.5);
    EXPECT_DOUBLE_EQ(std::get<DragGesture>(drag).y2, 0.52);

    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(classifyGesture(std::nullopt, NormalizedPoint{0.5, 0.5})));
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(classifyGesture(NormalizedPoint{0.5, 0.5}, std::nullopt)));
}

TEST(PictureGeometry, ScrollSteps) {
    EXPECT_EQ(scrollStep(80), 1.0);
    EXPECT_EQ(scrollStep(-20), -0.5);
    EXPECT_EQ(scrollStep(-400), -1.0);
    EXPECT_FALSE(scrollStep(0.5));
    EXPECT_FALSE(scrollStep(std::nan("")));
}

TEST(ScreenKeys, NamedKeysTextAndShortcuts) {
    using K = ScreenKey::Kind;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        ScreenKey expected;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r", {K::special, "enter"}},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", {K::special, "enter"}},
        {"Return with Control", Qt::Key_Return, Qt::ControlModifier, "\r", {K::special, "enter"}},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", {K::special, "backspace"}},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", {K::special, "escape"}},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "A", {K::text, "A"}},
        {"AltGr letter", Qt::Key_unknown, Qt::AltModifier, QString::fromUtf8("ł"), {K::text, "ł"}},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", {K::text, "\t"}},
        {"Control+C", Qt::Key_C, Qt::ControlModifier, "\x03", {}},
        {"Super+V", Qt::Key_V, Qt::MetaModifier, "v", {}},
        {"arrow", Qt::Key_Left, Qt::NoModifier, "", {}},
        {"forward Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", {}},
        {"private-use function character", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xF702)), {}},
        {"no text", Qt::Key_Shift, Qt::ShiftModifier, "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(mapScreenKey(c.key, c.modifiers, c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace daverost
