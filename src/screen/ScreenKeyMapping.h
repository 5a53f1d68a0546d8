#pragma once

#include <QString>
#include <Qt>

#include <string>

namespace daverost {

// What a key press over the phone screen sends: a named key, typed text, or nothing.
struct ScreenKey {
    enum class Kind { none, special, text };
    Kind kind = Kind::none;
    std::string value;  // the key's name or the UTF-8 text
    bool operator==(const ScreenKey&) const = default;
};

// Return, keypad Enter, Backspace and Escape are named whatever modifiers are held. Other keys
// send their text unless Control or Super is held; function keys (arrows, Delete, F-keys…) send
// nothing, since the phone would receive them as stray characters.
ScreenKey mapScreenKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

}  // namespace daverost
