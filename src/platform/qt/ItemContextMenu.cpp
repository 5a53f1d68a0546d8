#include "platform/qt/ItemContextMenu.h"

#include <QMenu>

#include "platform/qt/LiteralText.h"

namespace daverost::platform {

QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::unique_ptr<QMenu> menu) {
    if (!menu || menu->isEmpty()) return nullptr;
    // Not exec(): a list rebuilt inside its event loop would delete the item, and with it a
    // menu still running on the item's stack.
    QMenu* shown = menu.release();
    shown->setParent(item, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPosition);
    return shown;
}

QMenu* popUpItemMenu(QWidget* item, const QPoint& globalPosition, std::vector<ItemMenuEntry> entries) {
    auto menu = std::make_unique<QMenu>();
    for (auto& entry : entries) menu->addAction(literalMenuText(entry.title), item, std::move(entry.action));
    return popUpItemMenu(item, globalPosition, std::move(menu));
}

}  // namespace daverost::platform
