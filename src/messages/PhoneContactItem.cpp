/*
 * Works out a contact's initials and avatar colour from nothing but its name and number, without
 * keeping any state.
 */
#include "messages/PhoneContactItem.h"

#include <array>

#include "messages/PhoneTextRules.h"
#include "messages/SystemColors.h"

namespace daverost {

std::string PhoneContactItem::initials() const {
    // Words are separated by U+0020 only; tabs and other spaces belong to the words.
    std::string letters;
    std::size_t words = 0;
    std::size_t at = 0;
    while (words < 2 && at < name.size()) {
        // Without a further space, find gives npos and the end of the name is used; at then passes
        // the end and the loop stops. Doubled or leading spaces give end == at and count as no
        // word.
        const auto end = std::min(name.find(' ', at), name.size());
        if (end > at) {
            letters += leadingCharacters(std::string_view(name).substr(at, end - at), 1);
            ++words;
        }
        at = end + 1;
    }
    if (!letters.empty()) return uppercasedText(letters);
    return leadingCharacters(number, 2);
}

QColor PhoneContactItem::avatarColor() const {
    static constexpr std::array palette{SystemColor::blue, SystemColor::indigo, SystemColor::purple,
                                        SystemColor::teal, SystemColor::green,  SystemColor::orange,
                                        SystemColor::pink};
    // The remainder is 0 to 6, one for each of the seven colours. Both texts count, so namesakes
    // with different numbers can differ in colour.
    const auto index = hashMagnitude(textHash(name) ^ textHash(number)) % palette.size();
    return systemColor(palette[index]);
}

}  // namespace daverost
