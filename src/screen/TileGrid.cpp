/*
 * Fills, empties and rearranges a grid layout of tiles, whose order in the layout must match their
 * order in the vector.
 */
#include "screen/TileGrid.h"

#include <QGridLayout>
#include <QWidget>

namespace daverost {

void buildTileGridHidden(QWidget& grid, const std::function<void()>& build) {
    // This reads the grid's own hidden state, not whether its parents are visible.
    const bool hidden = grid.isHidden();
    grid.hide();
    build();
    grid.setHidden(hidden);
}

void clearTileGrid(QGridLayout& layout, std::vector<QWidget*>& tiles) {
    // From the end: taking the first item moves every other one.
    while (layout.count() > 0) delete layout.takeAt(layout.count() - 1);
    for (QWidget* tile : tiles) tile->deleteLater();
    tiles.clear();
}

// Needs at least one column, since it divides by the count. With 3 columns, tile index 7 lands in
// row 2, column 1.
void placeTilesInColumns(QGridLayout& layout, const std::vector<QWidget*>& tiles, int columns) {
    std::vector<QLayoutItem*> items(static_cast<std::size_t>(layout.count()));
    for (auto index = items.size(); index-- > 0;) items[index] = layout.takeAt(static_cast<int>(index));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
        if (i < items.size())
            layout.addItem(items[i], row, column);
        else
            layout.addWidget(tiles[i], row, column);
    }
}

}  // namespace daverost
