#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages/PhoneSmsModel.h"

namespace daverost {

// The thread list's rows: a snapshot of the conversations and the indices the search kept.
class ThreadListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    // Resets only when the conversations or the filter changed.
    void setThreads(std::shared_ptr<const SmsThreadSnapshot> snapshot, std::vector<std::size_t> indices);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const SmsThreadItem& thread(int row) const { return snapshot_->threads[indices_[row]]; }

  private:
    std::shared_ptr<const SmsThreadSnapshot> snapshot_;
    std::vector<std::size_t> indices_;
};

// The open conversation's messages, oldest first.
class MessageListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    void setMessages(std::vector<SmsMessageItem> messages);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const SmsMessageItem& message(int row) const { return messages_[row]; }

  private:
    std::vector<SmsMessageItem> messages_;
};

// One conversation row: avatar, name, time of the newest message and its text.
class ThreadRowDelegate : public QStyledItemDelegate {
  public:
    ThreadRowDelegate(const PhoneSmsModel& model, std::function<QDateTime()> clock, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    const PhoneSmsModel& model_;
    std::function<QDateTime()> clock_;
};

// One message: a bubble on the right for outgoing, on the left for incoming, its time below.
class MessageBubbleDelegate : public QStyledItemDelegate {
  public:
    MessageBubbleDelegate(std::function<QDateTime()> clock, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The message's bubble in a row: as wide as its text needs, never wider than the row leaves
    // for it; a word longer than a line is broken anywhere.
    QRectF bubbleRect(const QRectF& row, const SmsMessageItem& message) const;

  private:
    std::function<QDateTime()> clock_;
};

}  // namespace daverost
