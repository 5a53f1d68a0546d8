// Cards are drawn once per size and copied, or drawn in bands where a copy can't serve (scaled
// painters): either way the card lands where it was asked for, whole, without band seams, and
// within the painter's clip.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "PanelTestApp.h"
#include "panel/PanelStyle.h"

namespace daverost::panel {
namespace {

const QColor fill(40, 90, 200);
const QColor stroke(200, 30, 30);

struct Placement {
    const char* name;
    QTransform transform;
    QRectF card;    // in the painter's coordinates
    QRect onImage;  // where it must land
};

QImage painted(const Placement& placement, const QRect& clip = QRect()) {
    QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!clip.isNull()) painter.setClipRect(clip);
    painter.setTransform(placement.transform);
    paintRoundedCard(painter, placement.card, 10, fill, stroke, 1);
    return image;
}

TEST(CardPainting, LandsWholeWhereAskedWithoutSeams) {
    testing::panelTestApp();
    const Placement placements[] = {
        {"copied", QTransform::fromTranslate(7, 11), QRectF(13, 9, 150, 300), QRect(20, 20, 150, 300)},
        {"copied again, same size elsewhere", QTransform(), QRectF(40, 50, 150, 300),
         QRect(40, 50, 150, 300)},
        {"scaled, drawn in bands", QTransform::fromScale(2, 2), QRectF(10, 10, 75, 150),
         QRect(20, 20, 150, 300)},
    };
    for (const auto& placement : placements) {
        SCOPED_TRACE(placement.name);
        const QImage image = painted(placement);
        const QRect area = placement.onImage;
        // Inside: the fill on every row, so no band boundary leaves a gap or a double blend.
        const QRgb inside = image.pixel(area.center().x(), area.top() + 20);
        for (int y = area.top() + 12; y < area.bottom() - 12; ++y) {
            ASSERT_EQ(image.pixel(area.center().x(), y), inside) << "row " << y;
        }
        EXPECT_EQ(QColor(inside).rgb(), fill.rgb());
        // The border on all four sides, nothing outside, rounded corners left clear.
        EXPECT_GT(qAlpha(image.pixel(area.center().x(), area.top())), 0);
        EXPECT_GT(qAlpha(image.pixel(area.center().x(), area.bottom())), 0);
        EXPECT_GT(qAlpha(image.pixel(area.left(), area.center().y())), 0);
        EXPECT_GT(qAlpha(image.pixel(area.right(), area.center().y())), 0);
        EXPECT_EQ(qAlpha(image.pixel(area.left() - 3, area.center().y())), 0);
        EXPECT_EQ(qAlpha(image.pixel(area.right() + 3, area.center().y())), 0);
        EXPECT_EQ(qAlpha(image.pixel(area.center().x(), area.bottom() + 3)), 0);
        EXPECT_EQ(qAlpha(image.pixel(area.left() + 1, area.top() + 1)), 0);
    }
}

TEST(CardPainting, KeepsToThePaintersClip) {
    testing::panelTestApp();
    const Placement placements[] = {
        {"copied", QTransform(), QRectF(20, 20, 150, 300), QRect(20, 20, 150, 300)},
        {"scaled, drawn in bands", QTransform::fromScale(2, 2), QRectF(10, 10, 75, 150),
         QRect(20, 20, 150, 300)},
    };
    for (const auto& placement : placements) {
        SCOPED_TRACE(placement.name);
        const QImage image = painted(placement, QRect(0, 0, 300, 100));
        EXPECT_GT(qAlpha(image.pixel(95, 80)), 0);
        EXPECT_EQ(qAlpha(image.pixel(95, 150)), 0);
        EXPECT_EQ(qAlpha(image.pixel(95, 300)), 0);
    }
}

}  // namespace
}  // namespace daverost::panel
