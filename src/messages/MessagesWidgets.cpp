/*
 * Builds the icons, labels, buttons and style strings that the messages panes are put together
 * from. A wanted colour is checked against the palette's window colour, adjusted where the
 * contrast is too low, and then drawn into a symbol or written into a style sheet. The palette and
 * the application's font are read at call time, so a button already made keeps the colours worked
 * out for it then. Only the avatar widget holds data of its own: setAvatar stores it and asks for
 * a repaint, and paintEvent draws what is stored.
 */
#include "messages/MessagesWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "messages/SystemColors.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost {

// A null image gives an empty icon, so a button with text still shows its text.
QIcon symbolIcon(const std::string& symbol, double pointSize, const QColor& color) {
    const QImage image = platform::symbolImage(symbol, pointSize, color, 2.0);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QColor secondaryTextColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    // Integer halves: black on white gives 127, 127, 127, about 4:1 against the white, so
    // readableTextColor has to darken it to reach 4.5:1.
    const QColor back = palette.color(QPalette::Window);
    // Half way from the text to the background, pulled back to the text as far as readability asks
    // (the palette's own "mid" grey falls below 2:1).
    const QColor halfway((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                         (text.blue() + back.blue()) / 2);
    return readableTextColor(halfway, back, text);
}

QString thinScrollBarsStyle() {
    // The 28px minimum keeps the handle large enough to grab when the content is very long.
    return QStringLiteral(
        "QScrollBar:vertical { width: 8px; margin: 0px; background: transparent; border: none; }"
        "QScrollBar:horizontal { height: 8px; margin: 0px; background: transparent; border: none; }"
        "QScrollBar::handle { background: rgba(128,128,128,0.45); border-radius: 3px; margin: 2px 1px 2px "
        "1px; }"
        "QScrollBar::handle:vertical { min-height: 28px; }"
        "QScrollBar::handle:horizontal { min-width: 28px; }"
        "QScrollBar::handle:pressed { background: rgba(128,128,128,0.7); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: "
        "none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
}

QString cssColor(const QColor& color) {
    // Alpha is written as a fraction with three decimals: alpha 128 becomes 0.502. The markers
    // have no L, so the decimal sign is a point in every locale.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QPushButton* makeStyledButton(const QString& text, const std::string& symbol, const QColor& wantedForeground,
                              const QColor& wantedBackground, int radius, QWidget* parent) {
    // Kept readable on the window: a solid fill darkens behind its text, a tint's text darkens.
    const QPalette colors = parent ? parent->palette() : QApplication::palette();
    QColor foreground = wantedForeground;
    QColor background = wantedBackground;
    // Contrast only makes sense between opaque colours, so a translucent background is first laid
    // over the window colour.
    const QColor behind = composited(background, colors.color(QPalette::Window));
    if (contrastRatio(foreground, behind) < minimumTextContrast) {
        if (background.alpha() == 255)
            background = fillBehindText(background, foreground);
        else
            foreground = readableTextColor(foreground, behind, colors.color(QPalette::WindowText));
    }
    auto* button = new QPushButton(text, parent);
    if (!symbol.empty() && !text.isEmpty()) {
        // The gap is part of the icon's picture, so the icon size below must grow by the same
        // iconLabelGap; at 12 by 12 the symbol would be squeezed. The icon takes the adjusted
        // foreground, to match the text.
        button->setIcon(withGapAfter(symbolIcon(symbol, 12, foreground), QSize(12, 12), iconLabelGap));
        button->setIconSize(QSize(12 + iconLabelGap, 12));
    } else if (!symbol.empty()) {
        button->setIcon(symbolIcon(symbol, 12, foreground));
        button->setIconSize(QSize(12, 12));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // Disabled text is the same foreground at alpha 110 of 255, about 43%.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: %3px;"
                       " padding: 5px 10px; font-size: 12px; font-weight: 600; }"
                       "QPushButton:disabled { color: %4; }")
            .arg(cssColor(foreground), cssColor(background))
            .arg(radius)
            .arg(cssColor(QColor(foreground.red(), foreground.green(), foreground.blue(), 110))));
    return button;
}

QFont pixelFont(int size, QFont::Weight weight) {
    QFont font = QApplication::font();
    // A pixel size replaces the point size of the application's font; its family stays.
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, because QLabel by default guesses from the content whether it is rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(pixelFont(pixelSize, weight));
    return label;
}

void setTextIfChanged(QLineEdit* edit, const std::string& text) {
    const auto wanted = QString::fromStdString(text);
    // setText also emits textChanged, so leaving equal text alone stops a field and the model from
    // echoing each other.
    if (edit->text() != wanted) edit->setText(wanted);
}

ContactAvatarWidget::ContactAvatarWidget(double size, QWidget* parent) : QWidget(parent) {
    avatar_.size = size;
    // The fraction is cut off and two pixels are added: a size of 36 gives a widget 38 pixels
    // square.
    const int side = static_cast<int>(size) + 2;
    setFixedSize(side, side);
}

void ContactAvatarWidget::setAvatar(ContactAvatarView avatar) {
    // The widget's side was fixed in the constructor, so the size the caller put into the view is
    // overridden. Doing it first also lets the early return below ignore a differing size.
    avatar.size = avatar_.size;
    if (avatar.contact == avatar_.contact && avatar.fallbackText == avatar_.fallbackText) return;
    avatar_ = std::move(avatar);
    update();
}

void ContactAvatarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    avatar_.paint(painter, QPointF(0, 0));
}

}  // namespace daverost
