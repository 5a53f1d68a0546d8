/*
 * Tests run in order: named keys first, then modifiers, then function keys, and what remains is
 * sent as text.
 */
#include "screen/ScreenKeyMapping.h"

namespace daverost {

namespace {
bool isFunctionKeyText(const QString& text) {
    for (const QChar c : text) {
        // One such character drops the whole text.
        const char16_t u = c.unicode();
        // The private-use range some systems give function keys, and DEL (forward delete).
        if ((u >= 0xF700 && u <= 0xF8FF) || u == 0x7F) return true;
    }
    return false;
}
}  // namespace

ScreenKey mapScreenKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return {ScreenKey::Kind::special, "enter"};
        case Qt::Key_Backspace:
            return {ScreenKey::Kind::special, "backspace"};
        case Qt::Key_Escape:
            return {ScreenKey::Kind::special, "escape"};
        default:
            break;
    }
    if (text.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) return {};
    // Qt numbers its non-character keys from Key_Escape up, far above letters and digits. Tab lies
    // in that range too but is let through to send its tab character.
    const bool functionKey = key >= Qt::Key_Escape && key < Qt::Key_unknown && key != Qt::Key_Tab;
    if (functionKey || isFunctionKeyText(text)) return {};
    return {ScreenKey::Kind::text, text.toStdString()};
}

}  // namespace daverost
