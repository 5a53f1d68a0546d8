#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace daverost {

class ContactListModel;
class PhoneSmsModel;

// The contacts pane: a search box with the count of contacts found, and a two-column grid of
// contact cards, each with an SMS and a call button. Keeps no state of its own.
class ContactsWorkspace : public QWidget {
  public:
    explicit ContactsWorkspace(PhoneSmsModel& model, QWidget* parent = nullptr);
    void refresh();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitGrid();

    PhoneSmsModel& model_;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QLabel* count_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QListView* grid_ = nullptr;
    ContactListModel* cards_ = nullptr;
};

}  // namespace daverost
