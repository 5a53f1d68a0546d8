#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace daverost {

// The dock's time ("HH:mm") and date ("dd.MM"), refreshed every 15 s. Main thread only.
class ClockModel : public QObject {
    Q_OBJECT

  public:
    explicit ClockModel(std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    const QString& timeString() const { return timeString_; }
    const QString& dateString() const { return dateString_; }
    void update();

  signals:
    void changed();

  private:
    std::function<QDateTime()> now_;
    QString timeString_;
    QString dateString_;
    QTimer timer_;
};

}  // namespace daverost
