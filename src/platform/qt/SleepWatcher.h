#pragma once

#include <QObject>

#include <functional>

namespace daverost::platform {

// Reports the computer waking from sleep: logind's PrepareForSleep(false) on the system bus.
// Where there is no system bus or no logind, start() says so in one log line and returns false.
class SleepWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SleepWatcher(QObject* parent = nullptr);

    bool start(std::function<void()> onWake);

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    std::function<void()> onWake_;
    bool started_ = false;
};

}  // namespace daverost::platform
