#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace daverost {

// Runs `notify` once in a later event-loop turn, however many times it is asked before then: the
// published properties' many assignments of one operation become one change signal.
template <typename Notify>
void notifyOncePerTurn(QObject* context, bool& pending, Notify notify) {
    if (pending) return;
    pending = true;
    QMetaObject::invokeMethod(
        context,
        [&pending, notify = std::move(notify)] {
            pending = false;
            notify();
        },
        Qt::QueuedConnection);
}

}  // namespace daverost
