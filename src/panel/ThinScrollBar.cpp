/*
 * Draws a vertical scroll bar as nothing but a rounded thumb. The style sheet fixes the geometry,
 * and paintEvent() asks the style for the handle's rectangle, so the painted thumb stays where the
 * mouse can grab it.
 */
#include "panel/ThinScrollBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include "panel/PanelStyle.h"

namespace daverost::panel {

ThinScrollBar::ThinScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    // The sheet only sizes the parts (no arrows, a handle of some height); paintEvent draws.
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; margin: 0px; background: transparent; border: none; }"
        "QScrollBar::handle:vertical { min-height: 28px; background: transparent; border: none; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; "
        "background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

void ThinScrollBar::paintEvent(QPaintEvent*) {
    // Everything fits, so there is nothing to scroll and no thumb.
    if (maximum() <= minimum()) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (handle.isEmpty()) return;
    QPainter painter(this);
    // Inset within the 8 px bar: the thumb is 8 - 2 - 1 = 5 px wide, and its radius of 2.5 makes
    // the ends half circles.
    const QRectF thumb = QRectF(handle).adjusted(2, 2, -1, -2);
    paintRoundedCard(painter, thumb, thumb.width() / 2,
                     color(ColorRole::primary, isSliderDown() ? 0.45 : 0.3), Qt::transparent, 0);
}

}  // namespace daverost::panel
