#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace daverost::panel {

// The system's semantic colours of the panel, in its light appearance.
enum class ColorRole { primary, secondary, accent, green, orange, red, blue };
QColor color(ColorRole role, double opacity = 1.0);
QColor panelBackground();
QColor controlBackground();

// The system font at a pixel size (points at 96 dpi), with optional equal-width digits.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);

// A rounded rectangle filled and stroked, as the cards and tiles draw themselves.
void paintRoundedCard(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      const QColor& stroke, double lineWidth = 0.5);

// cardBackground and cardBorder of every panel card.
void paintCardStyle(QPainter& painter, const QRectF& rect);

}  // namespace daverost::panel
