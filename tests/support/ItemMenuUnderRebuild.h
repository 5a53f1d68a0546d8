#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace daverost::testing {

// What became of an item's context menu while the list under it was rebuilt.
struct MenuUnderRebuild {
    bool opened = false;  // a menu was up on the item
    bool gone = false;    // and it had gone once the rebuild's deferred deletes ran
};

// Opens `item`'s context menu as a secondary click does and, while it is up (inside its own
// event loop, if it runs one), rebuilds the list, lets the deferred deletes run, chooses every
// entry still there and closes it.
inline MenuUnderRebuild rebuildWhileTheMenuIsOpen(QWidget* item, const std::function<void()>& rebuild) {
    MenuUnderRebuild result;
    QTimer::singleShot(0, item, [&] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        result.opened = menu != nullptr;
        rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        result.gone = result.opened && menu.isNull();
        if (menu) {
            for (QAction* action : menu->actions()) action->trigger();
        }
        if (menu) menu->close();
    });
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, item->mapToGlobal(at));
    QApplication::sendEvent(item, &event);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

}  // namespace daverost::testing
