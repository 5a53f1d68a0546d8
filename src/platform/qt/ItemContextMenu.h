#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace daverost::platform {

// One entry of an item's context menu; its title is shown as written ("&" stays a character).
struct ItemMenuEntry {
    QString title;
    std::function<void()> action;
};

// Pops up `menu` as the context menu of a list item or a tile without waiting for it. The item's
// list may be rebuilt while the menu is open: the menu belongs to `item` and goes with it, so no
// entry acts on an item that is gone. Returns the menu, which deletes itself once closed; nothing
// for an empty one.
QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::unique_ptr<QMenu> menu);
QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::vector<ItemMenuEntry> entries);

}  // namespace daverost::platform
