/*
 * Queues work to an object moved to the application's thread, whose event loop then runs it;
 * without an application, the object stays on the thread that created it.
 */
#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace daverost::platform {

QtMainQueue::QtMainQueue() : context_(new QObject()) {
    if (auto* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
}

QtMainQueue::~QtMainQueue() {
    context_->deleteLater();
}

void QtMainQueue::post(Work work) {
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const {
    return QThread::currentThread() == context_->thread();
}

}  // namespace daverost::platform
