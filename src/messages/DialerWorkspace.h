#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace daverost {

class ContactAvatarWidget;
class PhoneSmsModel;

// The dialer pane: the number field with the matching contact under it, a phone keypad, and
// SMS, call and delete buttons. The number lives in the model, so it outlives the pane.
class DialerWorkspace : public QWidget {
  public:
    explicit DialerWorkspace(PhoneSmsModel& model, QWidget* parent = nullptr);
    void refresh();

  private:
    PhoneSmsModel& model_;
    QLineEdit* number_ = nullptr;
    QWidget* contactLine_ = nullptr;
    ContactAvatarWidget* contactAvatar_ = nullptr;
    QLabel* contactName_ = nullptr;
    QPushButton* sms_ = nullptr;
    QPushButton* call_ = nullptr;
    QPushButton* erase_ = nullptr;
};

}  // namespace daverost
