#pragma once

#include <QColor>
#include <QPainter>

#include <optional>
#include <string>

#include "messages/PhoneContactItem.h"

namespace daverost {

// The largest avatar the window draws (a contact card's), in points; photos are kept no bigger.
inline constexpr double largestAvatarSize = 46;

// The round picture that stands for a person: the contact's photo, else initials on a coloured
// gradient disc. Drawn by the rows, cards and headers that show it.
struct ContactAvatarView {
    std::optional<PhoneContactItem> contact;
    std::string fallbackText;  // initials and colour come from it without a contact
    double size = 40;

    std::string initials() const;
    QColor bgColor() const;
    double fontSize() const { return size * 0.37; }

    // Paints the avatar with its top-left corner at `origin`.
    void paint(QPainter& painter, QPointF origin) const;

  private:
    void paintDisc(QPainter& painter, QPointF origin, bool photo) const;
};

}  // namespace daverost
