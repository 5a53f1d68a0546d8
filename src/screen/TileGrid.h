#pragma once

#include <functional>
#include <vector>

class QGridLayout;
class QWidget;

namespace daverost {

// The app grids of the launcher and the desktop-style home: a widget whose grid layout holds
// only its tiles, in their order.

// Runs `build` with `grid` hidden, so that the tiles it adds show with the grid in one layout
// pass: each tile shown on its own in a visible grid lays the whole grid out again.
void buildTileGridHidden(QWidget& grid, const std::function<void()>& build);

// Takes every tile out of `layout` and deletes them later; `tiles` ends empty.
void clearTileGrid(QGridLayout& layout, std::vector<QWidget*>& tiles);

// Puts `tiles` in `columns` columns of `layout`, in their order. The tiles already in it move
// with their own layout items: adding a widget again would look for it in the whole layout first.
void placeTilesInColumns(QGridLayout& layout, const std::vector<QWidget*>& tiles, int columns);

}  // namespace daverost
