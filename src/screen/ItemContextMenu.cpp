#include "screen/ItemContextMenu.h"

#include <QMenu>

#include "platform/qt/LiteralText.h"

namespace daverost {

QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::vector<ItemMenuEntry> entries) {
    // Not exec(): a list rebuilt inside its event loop would delete the item, and with it a
    // menu still running on the item's stack.
    auto* menu = new QMenu(item);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (auto& entry : entries)
        menu->addAction(platform::literalMenuText(entry.title), item, std::move(entry.action));
    menu->popup(globalPosition);
    return menu;
}

}  // namespace daverost
