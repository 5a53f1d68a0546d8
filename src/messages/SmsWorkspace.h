#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace daverost {

class ComposerEdit;
class ContactAvatarWidget;
class MessageListModel;
class PhoneSmsModel;
class ThreadListModel;

// The conversations pane: the searchable thread list on the left; on the right the chosen
// conversation's header, its messages as bubbles and the composer. Keeps no state of its own.
class SmsWorkspace : public QWidget {
  public:
    using Clock = std::function<QDateTime()>;
    SmsWorkspace(PhoneSmsModel& model, Clock clock, QWidget* parent = nullptr);
    ~SmsWorkspace() override;

    // Brings every part up to the model's state.
    void refresh();

  private:
    QWidget* buildThreadColumn();
    QWidget* buildConversationColumn();
    void scrollToLastMessageWhenCountChanged(std::size_t count);

    PhoneSmsModel& model_;
    Clock clock_;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QStackedWidget* threadArea_ = nullptr;
    QListView* threadList_ = nullptr;
    ThreadListModel* threads_ = nullptr;
    ContactAvatarWidget* headerAvatar_ = nullptr;
    QLabel* headerName_ = nullptr;
    QLineEdit* recipient_ = nullptr;
    QPushButton* call_ = nullptr;
    QStackedWidget* messageArea_ = nullptr;
    QLabel* emptyConversation_ = nullptr;
    QListView* messageList_ = nullptr;
    MessageListModel* bubbles_ = nullptr;
    ComposerEdit* composer_ = nullptr;
    QToolButton* send_ = nullptr;
    std::optional<std::size_t> shownMessageCount_;
};

}  // namespace daverost
