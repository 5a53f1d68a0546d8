/*
 * Turns a width into a column count and width: 412 gives 424 / 106 = 4 columns of (412 - 36) / 4 =
 * 94.
 */
#include "screen/LauncherGridLayout.h"

#include <algorithm>

namespace daverost {

LauncherGridLayout LauncherGridLayout::forWidth(int width) {
    LauncherGridLayout layout;
    layout.columns = std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
    const int share = (width - spacing * (layout.columns - 1)) / layout.columns;
    layout.columnWidth = std::clamp(share, minimumColumnWidth, maximumColumnWidth);
    return layout;
}

}  // namespace daverost
