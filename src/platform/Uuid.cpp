/*
 * Makes random UUIDs and converts them to and from text. The sixteen bytes are the only state, and
 * toString and parse agree on where the dashes stand, so a printed value parses back to an equal
 * one.
 */
#include "platform/Uuid.h"

#include <cctype>

#include "platform/Crypto.h"

namespace daverost {

Uuid::Uuid() {
    platform::crypto::randomBytes(bytes_.data(), bytes_.size());
    // The version goes in the high half of byte 6 and the variant in the top two bits of byte 8:
    // 0xAB becomes 0x4B, 0xFF becomes 0xBF.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0f) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3f) | 0x80);
}

std::string Uuid::toString() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0f]);
    }
    return text;
}

std::optional<Uuid> Uuid::parse(const std::string& text) {
    // 32 digits and four dashes. This fixed length also keeps text[i + 1] in range and `at` within
    // the array, since each group has an even number of digits.
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i++] != '-') return std::nullopt;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (std::isdigit(static_cast<unsigned char>(c))) return c - '0';
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        };
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[at++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

}  // namespace daverost
