#include "messages/MessagesWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "platform/qt/SystemSymbols.h"

namespace daverost {

QIcon symbolIcon(const std::string& symbol, double pointSize, const QColor& color) {
    const QImage image = platform::symbolImage(symbol, pointSize, color, 2.0);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QPushButton* makeStyledButton(const QString& text, const std::string& symbol, const QColor& foreground,
                              const QColor& background, int radius, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    if (!symbol.empty()) {
        button->setIcon(symbolIcon(symbol, 12, foreground));
        button->setIconSize(QSize(12, 12));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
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
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(pixelSize, weight));
    return label;
}

void setTextIfChanged(QLineEdit* edit, const std::string& text) {
    const auto wanted = QString::fromStdString(text);
    if (edit->text() != wanted) edit->setText(wanted);
}

ContactAvatarWidget::ContactAvatarWidget(double size, QWidget* parent) : QWidget(parent) {
    avatar_.size = size;
    const int side = static_cast<int>(size) + 2;
    setFixedSize(side, side);
}

void ContactAvatarWidget::setAvatar(ContactAvatarView avatar) {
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
