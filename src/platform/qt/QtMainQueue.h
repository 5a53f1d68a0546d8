#pragma once

#include <QObject>
#include <QThread>

#include "platform/MainQueue.h"

namespace daverost::platform {

// Runs posted work on the Qt event loop of the thread that owns the application object.
class QtMainQueue : public MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(Work work) override;
    bool isMainThread() const override;

  private:
    QObject* context_;
};

}  // namespace daverost::platform
