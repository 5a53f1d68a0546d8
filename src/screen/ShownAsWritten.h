#pragma once

#include <QString>

namespace daverost {

// Texts from the phone (app and phone names) shown exactly as written, wherever Qt would read
// them otherwise.

// For a menu entry or button: "&" is not read as a mnemonic marker.
QString withoutMnemonic(QString text);

// For a tooltip, which Qt reads as rich text when it looks like markup: tags from the phone
// show as typed.
QString plainToolTip(const QString& text);

}  // namespace daverost
