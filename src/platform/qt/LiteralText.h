#pragma once

#include <QString>

namespace daverost::platform {

// Texts from the phone or of files, shown exactly as written wherever Qt would otherwise read
// them: as markup in a tooltip, "&" as a mnemonic marker in a menu entry or button (any
// QAction or QAbstractButton text), or "[*]" as the modified mark in a window title.
QString literalToolTip(const QString& text);
QString literalMenuText(const QString& text);
QString literalWindowTitle(const QString& text);

}  // namespace daverost::platform
