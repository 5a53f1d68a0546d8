/*
 * Draws a button from an optional background shape, a symbol and a label, and reports the size
 * they need. The setters store what sizeHint and paintEvent later read, then ask Qt for a new
 * layout or a repaint. Both methods use the same symbol box (1.2 times the point size), gap of 6
 * and label font, so these must change together or the content stops fitting the hint.
 */
#include "screen/SymbolButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/qt/SystemSymbols.h"

namespace daverost {

SymbolButton::SymbolButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::setSymbol(const std::string& symbol, double pointSize, const QColor& color) {
    symbol_ = symbol;
    symbolSize_ = pointSize;
    symbolColor_ = color;
    updateGeometry();
    update();
}

void SymbolButton::setLabel(const QString& text, double pixelSize, int weight, const QColor& color) {
    label_ = text;
    labelSize_ = pixelSize;
    labelWeight_ = weight;
    labelColor_ = color;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Only a repaint is requested, because sizeHint doesn't depend on the background. The radius
// counts only for the rounded shape.
void SymbolButton::setBackground(Shape shape, const QColor& fill, double radius, const QColor& stroke,
                                 double strokeWidth) {
    shape_ = shape;
    fill_ = fill;
    radius_ = radius;
    stroke_ = stroke;
    strokeWidth_ = strokeWidth;
    update();
}

// Once a valid box is set, sizeHint returns it unchanged, so later symbol or label changes no
// longer affect the size.
void SymbolButton::setFixedBox(int width, int height) {
    fixed_ = QSize(width, height);
    setFixedSize(fixed_);
}

QSize SymbolButton::sizeHint() const {
    if (fixed_.isValid()) return fixed_;
    int width = 2 * padding_;
    // Rounded up so that the symbol isn't cut: a size of 12 needs 14.4 and gets 15.
    if (!symbol_.empty()) width += static_cast<int>(std::ceil(symbolSize_ * 1.2));
    if (!label_.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(static_cast<int>(std::lround(labelSize_)));
        font.setWeight(static_cast<QFont::Weight>(labelWeight_));
        width += QFontMetrics(font).horizontalAdvance(label_) + (symbol_.empty() ? 0 : 6);
    }
    return {width, 28};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the half-pixel inset keeps a 1-wide line inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shape_ != Shape::none) {
        QPainterPath path;
        // A widget 28 high has a box 27 high, which gives a capsule ends of radius 13.5.
        const double radius =
            shape_ == Shape::capsule || shape_ == Shape::circle ? box.height() / 2 : radius_;
        if (shape_ == Shape::circle) {
            path.addEllipse(box);
        } else {
            path.addRoundedRect(box, radius, radius);
        }
        painter.fillPath(path, fill_);
        if (strokeWidth_ > 0) painter.strokePath(path, QPen(stroke_, strokeWidth_));
    }
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(std::lround(labelSize_)));
    font.setWeight(static_cast<QFont::Weight>(labelWeight_));
    const int textWidth = label_.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(label_);
    const double symbolBox = symbol_.empty() ? 0 : symbolSize_ * 1.2;
    const double gap = (!symbol_.empty() && !label_.isEmpty()) ? 6 : 0;
    // Symbol, gap and text are centred as one group: in a width of 100, 14.4 + 6 + 40 starts at x
    // = 19.8.
    double x = (width() - (symbolBox + gap + textWidth)) / 2;
    if (!symbol_.empty()) {
        const double scale = devicePixelRatioF();
        const QImage image = platform::symbolImage(symbol_, symbolBox, symbolColor_, scale);
        const QRectF target(x, (height() - symbolBox) / 2, symbolBox, symbolBox);
        // With no image the symbol's space is still kept, so the label stays in place.
        if (!image.isNull()) painter.drawImage(target, image);
        x += symbolBox + gap;
    }
    if (!label_.isEmpty()) {
        painter.setFont(font);
        painter.setPen(labelColor_);
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    }
}

}  // namespace daverost
