#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace daverost {

class ContactsWorkspace;
class DialerWorkspace;
class PhoneSmsModel;
class SmsWorkspace;

// The messages window's content: the toolbar with the tab switcher and refresh, the permission
// banner, the pane of the selected tab and the status line. Follows the model's changes and
// refreshes from the phone each time it comes on screen.
class PhoneSmsView : public QWidget {
  public:
    using Clock = std::function<QDateTime()>;
    explicit PhoneSmsView(PhoneSmsModel& model, Clock clock = &QDateTime::currentDateTime,
                          QWidget* parent = nullptr);

    // Brings every part up to the model's state (also run after each change of the model).
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildToolbar();
    QWidget* buildPermissionBanner();
    QWidget* buildStatusLine();

    PhoneSmsModel& model_;
    QButtonGroup* tabs_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* bannerDivider_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    SmsWorkspace* sms_ = nullptr;
    ContactsWorkspace* contacts_ = nullptr;
    DialerWorkspace* dialer_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QWidget* statusDivider_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
};

}  // namespace daverost
