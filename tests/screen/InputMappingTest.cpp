/*
 * Checks the pure functions that turn input on the phone picture into something to send: where the
 * picture sits in the view, which point of it was hit, whether a gesture is a tap or a drag, how
 * far to scroll and which key to pass on. Input that leads to no action has its own empty result
 * in each, and the tables set those cases beside the accepted ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "screen/ScreenKeyMapping.h"
#include "screen/VideoPictureGeometry.h"

namespace daverost {
namespace {

TEST(PictureGeometry, AspectFitAndNormalisedPoints) {
    // A 460 × 814 view with the 1080 × 2340 default: the picture is about 375.7 wide, centred.
    const auto rect = aspectFitRect(460, 814, 1080, 2340);
    // The smaller scale wins: 814 / 2340 is about 0.348, less than 460 / 1080, so the height is
    // filled and the width becomes 1080 * 0.348, about 375.7.
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->width, 375.7, 0.1);
    EXPECT_NEAR(rect->height, 814, 1e-9);
    EXPECT_NEAR(rect->x, (460 - rect->width) / 2, 1e-9);

    // The same view with a landscape picture: bars above and below it.
    const auto wide = aspectFitRect(460, 814, 2340, 1080);
    ASSERT_TRUE(wide);
    // Here the width is filled at a scale of 460 / 2340, so the picture is about 212.3 high and
    // starts near y = 300.9.
    const double top = wide->y, bottom = wide->y + wide->height;

    struct Case {
        double x, y;
        int videoWidth, videoHeight;
        std::optional<NormalizedPoint> expected;
    };
    const double left = rect->x, right = rect->x + rect->width;
    const Case cases[] = {
        {left, 0, 1080, 2340, NormalizedPoint{0, 0}},
        {right, 814, 1080, 2340, NormalizedPoint{1, 1}},
        {230, 407, 1080, 2340, NormalizedPoint{0.5, 0.5}},
        {left - 0.5, 407, 1080, 2340, std::nullopt},  // the black bar beside the picture
        {right + 0.5, 407, 1080, 2340, std::nullopt},
        {230, 10, 2340, 1080, std::nullopt},  // the bar above a landscape picture
        {230, 407, 2340, 1080, NormalizedPoint{0.5, 0.5}},
        {0, top, 2340, 1080, NormalizedPoint{0, 0}},
        {460, bottom, 2340, 1080, NormalizedPoint{1, 1}},
        {230, bottom + 0.5, 2340, 1080, std::nullopt},  // the bar below it
        {230, 804, 2340, 1080, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " over " +
                     std::to_string(c.videoWidth) + "x" + std::to_string(c.videoHeight));
        const auto point = normalizedVideoPoint(c.x, c.y, 460, 814, c.videoWidth, c.videoHeight);
        // Has to stop the test on a mismatch, since the comparisons below read the expected point.
        ASSERT_EQ(point.has_value(), c.expected.has_value());
        if (point) {
            EXPECT_NEAR(point->x, c.expected->x, 1e-9);
            EXPECT_NEAR(point->y, c.expected->y, 1e-9);
        }
    }
    // A side of zero gives no rectangle, as no scale can be worked out from it.
    EXPECT_FALSE(aspectFitRect(0, 814, 1080, 2340));
    EXPECT_FALSE(aspectFitRect(460, 814, 0, 2340));
}

// Far larger means more than twice a side, with the picture taken either way round: 2161 exceeds 2
// * 1080 and 4700 exceeds 2 * 2340. An announced size of zero never counts as exceeded.
TEST(PictureGeometry, FramesFarLargerThanTheAnnouncedSize) {
    struct Case {
        int width, height, announcedWidth, announcedHeight;
        bool farLarger;
    };
    const Case cases[] = {
        {1080, 2340, 1080, 2340, false}, {2160, 4680, 1080, 2340, false},  // twice each side
        {2161, 2340, 1080, 2340, true},  {1080, 4681, 1080, 2340, true},
        {2340, 1080, 1080, 2340, false},  // turned before its size change arrived
        {4700, 2000, 1080, 2340, true},  {1080, 2340, 1, 1, true},
        {1080, 2340, 0, 0, false},  // nothing announced
    };
    for (const auto& c : cases)
        EXPECT_EQ(farLargerThanAnnounced(c.width, c.height, c.announcedWidth, c.announcedHeight), c.farLarger)
            << c.width << "x" << c.height << " for " << c.announcedWidth << "x" << c.announcedHeight;
}

// A move of 0.01 on both axes is still a tap and is placed where the finger left, at 0.51. A move
// of 0.02 is a drag that keeps both ends. If either end is missing, as outside the picture, there
// is no gesture.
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

// Steps keep their sign and have a size between 0.5 and 1: -20 gives -0.5 and -400 stops at -1.
// Tiny moves and NaN give no step.
TEST(PictureGeometry, ScrollSteps) {
    EXPECT_EQ(scrollStep(80), 1.0);
    EXPECT_EQ(scrollStep(-20), -0.5);
    EXPECT_EQ(scrollStep(-400), -1.0);
    EXPECT_FALSE(scrollStep(0.5));
    EXPECT_FALSE(scrollStep(std::nan("")));
}

// Enter is recognised before modifiers are looked at, so Control doesn't suppress it. For other
// keys Control and Super send nothing, while Alt must let text through or letters such as "ł"
// would be lost. Control characters are dropped except for the tab.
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
