#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <string>
#include <vector>

namespace daverost::platform {

// Where a system symbol's picture comes from here: a freedesktop icon name (symbolic icons,
// monochrome) or a picture bundled with the program. One table for the whole program.
struct SymbolSource {
    const char* symbol;
    const char* freedesktopName;  // may be empty
    const char* bundled;          // resource file name, may be empty; preferred when present
};

const std::vector<SymbolSource>& symbolTable();

// True when the symbol is in the table and a picture for it can be had.
bool symbolExists(const std::string& symbol);

// The symbol drawn in one colour in a square of `pointSize` (at `scale` pixels per point).
// A null image when the symbol has no picture.
QImage symbolImage(const std::string& symbol, double pointSize, const QColor& color, double scale = 1.0);

// A button's icon drawn `size` large with `gap` empty points after it: Qt's styles leave almost
// no room between a button's icon and its label. Give the button an icon size `gap` wider.
QIcon withGapAfter(const QIcon& icon, QSize size, int gap);
inline constexpr int iconLabelGap = 5;

}  // namespace daverost::platform
