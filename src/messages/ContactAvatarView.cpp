#include "messages/ContactAvatarView.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>

#include <array>
#include <cmath>

#include "messages/PhoneTextRules.h"
#include "messages/SystemColors.h"
#include "platform/qt/PaintCache.h"
#include "sync/TextRules.h"

namespace daverost {

std::string ContactAvatarView::initials() const {
    if (contact) return contact->initials();
    const auto text = sync::trimWhitespaceAndNewlines(fallbackText);
    if (text.empty()) return "?";
    return uppercasedText(leadingCharacters(text, 2));
}

QColor ContactAvatarView::bgColor() const {
    if (contact) return contact->avatarColor();
    static constexpr std::array palette{SystemColor::blue, SystemColor::indigo, SystemColor::teal,
                                        SystemColor::purple, SystemColor::orange};
    return systemColor(palette[hashMagnitude(textHash(fallbackText)) % palette.size()]);
}

void ContactAvatarView::paint(QPainter& painter, QPointF origin) const {
    // A list repaints every avatar it shows on each keystroke. The disc (its shadow, the photo or
    // the colour, the outline) is painted once per photo or colour and size, then copied; initials
    // are set on it in place.
    const bool photo = contact && contact->avatarImage && !contact->avatarImage->isNull();
    const QString look =
        photo ? QStringLiteral("avatar-photo:%1:%2").arg(contact->avatarImage->cacheKey()).arg(size)
              : QStringLiteral("avatar:%1:%2").arg(bgColor().rgba(), 0, 16).arg(size);
    // Room for the shadow below and the outline's half outside the circle.
    platform::paintThroughCache(painter, origin, QSizeF(size, size), 2, look,
                                [this, photo](QPainter& on, QPointF at) { paintDisc(on, at, photo); });
    if (photo) return;
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize()))));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(origin, QSizeF(size, size)), Qt::AlignCenter, QString::fromStdString(initials()));
    painter.restore();
}

void ContactAvatarView::paintDisc(QPainter& painter, QPointF origin, bool photo) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(origin, QSizeF(size, size));
    // Shadow: black at 12 %, one point down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 31));
    painter.drawEllipse(circle.translated(0, 1));

    if (photo) {
        const QImage& image = *contact->avatarImage;
        // Fill the square, aspect kept, the overflow cut by the circle.
        const double scale = std::max(size / image.width(), size / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(circle.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        painter.drawImage(target, image);
        painter.setClipping(false);
    } else {
        const QColor color = bgColor();
        QColor light = color;
        light.setAlphaF(0.72f);
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        gradient.setColorAt(0, light);
        gradient.setColorAt(1, color);
        painter.setBrush(gradient);
        painter.drawEllipse(circle);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 56), 1));
    painter.drawEllipse(circle);
    painter.restore();
}

}  // namespace daverost
