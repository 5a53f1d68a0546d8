#pragma once

#include <QDate>
#include <QWidget>

#include <functional>
#include <vector>

#include "link/PhoneNotificationItem.h"

class QLabel;
class QScrollArea;

namespace daverost {

class PhoneWindowsHost;

// The dock's list of the phone's recent notifications; a row opens its app on the desktop. Both
// popovers close on Escape.
class NotificationsPopoverView : public QWidget {
  public:
    NotificationsPopoverView(PhoneWindowsHost& host, std::function<void()> onClose,
                             QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showRows();
    QWidget* makeRow(const PhoneNotificationItem& item);

    PhoneWindowsHost& host_;
    std::function<void()> onClose_;
    std::vector<PhoneNotificationItem> shown_;
    QLabel* empty_;
    QScrollArea* scroll_;
};

// The dock's month calendar, Monday first, with month navigation and the phone's calendar app.
class CalendarPopoverView : public QWidget {
  public:
    CalendarPopoverView(
        PhoneWindowsHost& host, std::function<void()> onClose,
        std::function<QDate()> today = [] { return QDate::currentDate(); }, QWidget* parent = nullptr);
    int monthOffset() const { return monthOffset_; }
    void setMonthOffset(int offset);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    PhoneWindowsHost& host_;
    std::function<void()> onClose_;
    std::function<QDate()> today_;
    int monthOffset_ = 0;
    QWidget* grid_;
    QLabel* title_;
};

}  // namespace daverost
