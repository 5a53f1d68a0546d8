/*
 * Draws a checkable button as a pill with a round knob, which sits at the left while off and at
 * the right while on.
 */
#include "panel/MiniSwitch.h"

#include <QPainter>

#include "panel/PanelStyle.h"

namespace daverost::panel {

MiniSwitch::MiniSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void MiniSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 26 by 15 the track is 25 by 14 and the knob 12 across, leaving a 1 px gap; its left edge
    // is at 1.5 while off and 12.5 while on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? color(ColorRole::accent) : color(ColorRole::primary, 0.12));
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 2;
    const double x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(color(ColorRole::primary, 0.12), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
}

}  // namespace daverost::panel
