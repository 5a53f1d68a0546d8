#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace daverost {

// One entry of an item's context menu; its title is shown as written ("&" stays a character).
struct ItemMenuEntry {
    QString title;
    std::function<void()> action;
};

// Pops up the context menu of a list item without waiting for it. The item's list may be
// rebuilt while the menu is open: the menu belongs to `item` and goes with it, so no entry
// acts on an item that is gone. Returns the menu, which deletes itself once closed.
QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::vector<ItemMenuEntry> entries);

}  // namespace daverost
