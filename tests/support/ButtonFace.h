#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace daverost::testing {

// Pixels between a button's icon and its label, read off the button's face: the columns with
// ink (far from the fill left of the icon) form the icon's run first, then the label's letters.
// The outer 3 px, where a border runs, are left out. Nothing when the face shows no two runs.
inline std::optional<int> iconToLabelGap(const QImage& face) {
    constexpr int border = 3;
    const QColor fill = face.pixelColor(border, face.height() / 2);
    std::vector<bool> ink(face.width());
    for (int x = border; x < face.width() - border; ++x)
        for (int y = face.height() / 4; y < face.height() * 3 / 4; ++y) {
            const QColor pixel = face.pixelColor(x, y);
            if (std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green()) +
                    std::abs(pixel.blue() - fill.blue()) >
                90)
                ink[x] = true;
        }
    const auto iconStart = std::find(ink.begin(), ink.end(), true);
    const auto iconEnd = std::find(iconStart, ink.end(), false);
    const auto labelStart = std::find(iconEnd, ink.end(), true);
    if (labelStart == ink.end()) return std::nullopt;
    return int(labelStart - iconEnd);
}

}  // namespace daverost::testing
