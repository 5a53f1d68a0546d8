#pragma once

#include <QColor>
#include <QImage>

#include <optional>
#include <string>

namespace daverost {

// One contact as the phone reported it.
struct PhoneContactItem {
    std::string id;  // name "|" number; unique within a fetched list
    std::string name;
    std::string number;
    std::string photoBase64;            // empty when the phone sent no photo
    std::optional<QImage> avatarImage;  // the photo decoded; absent when it did not decode

    bool operator==(const PhoneContactItem&) const = default;

    // The first letters of the first two space-separated words of the name, upper-cased; without
    // any, the first two characters of the number.
    std::string initials() const;
    QColor avatarColor() const;
};

}  // namespace daverost
