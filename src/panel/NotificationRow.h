#pragma once

#include <QWidget>

#include <memory>

#include "panel/PanelState.h"

class QAbstractButton;
class QLabel;
class QMenu;

namespace daverost::panel {

class ElidedLabel;
class LineLimitedLabel;
class NotificationActionButton;

// One of the latest notifications: app, time, title and text that open it on click, the
// dismiss button and, for a text, the expand button. Kept while its notification stays listed.
class NotificationRow : public QWidget {
  public:
    NotificationRow(const PanelActions& actions, QWidget* parent = nullptr);

    void update(const PhoneNotificationItem& item, bool expanded);
    const PhoneNotificationItem& item() const { return item_; }

    // The menu of a secondary click on the content.
    std::unique_ptr<QMenu> contextMenu();

    // For tests.
    QAbstractButton* contentButton() const { return content_; }
    NotificationActionButton* dismissButton() const { return dismiss_; }
    NotificationActionButton* expandButton() const { return expand_; }
    QString appText() const;
    QString timeText() const;
    LineLimitedLabel* titleLabel() const { return title_; }
    LineLimitedLabel* textLabel() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    const PanelActions& actions_;
    PhoneNotificationItem item_;
    QAbstractButton* content_;
    ElidedLabel* app_;
    QLabel* time_;
    LineLimitedLabel* title_;
    LineLimitedLabel* text_;
    NotificationActionButton* dismiss_;
    NotificationActionButton* expand_;
};

}  // namespace daverost::panel
