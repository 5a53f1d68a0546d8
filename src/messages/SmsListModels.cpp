/*
 * Supplies the rows of the conversation list and of the open conversation, and paints them. The
 * models hold what they were last given and reset only when handed something different. The
 * delegates read items straight through thread() and message(), casting the index's model without
 * a check, so each delegate belongs only on a view showing its own model. A bubble's size hint and
 * its painting both go through bubbleRect and layoutBody, which keeps the measured and the drawn
 * text in step. Time labels call the clock while painting, so they are as fresh as the last
 * repaint.
 */
#include "messages/SmsListModels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "messages/ContactAvatarView.h"
#include "messages/MessagesWidgets.h"
#include "messages/ShortTime.h"
#include "messages/SystemColors.h"

namespace daverost {

namespace {

constexpr int avatarRowHeight = 58;
// Width left free beside the widest bubble, unless the row is so narrow that bubbleRect's least
// text width applies.
constexpr double bubbleSideSpace = 90;
constexpr double bubbleInsetX = 13;
constexpr double bubbleInsetY = 8;
constexpr double timeHeight = 16;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The body laid out in lines of at most `width`: words kept whole where they fit on a line, and
// broken anywhere where one alone is longer (a link). Returns the size the lines take.
// A conversation row: its padding, the name line and two whole lines of the newest message,
// descenders included; never lower than the avatar needs.
int threadRowHeight() {
    // The terms mirror ThreadRowDelegate::paint: 8 above and below, and 19 down to the message
    // text. With a line spacing of 14 the sum is 63 and wins; with 11 it is 57 and the avatar's 58
    // is used.
    return std::max(avatarRowHeight, 8 + 19 + 2 * QFontMetrics(pixelFont(11)).lineSpacing() + 8);
}

// Stacks the lines from y = 0 and leaves the layout ready to draw. Each line needs its width set
// before its height and natural width mean anything. The returned width is rounded up so that a
// second layout at that width breaks the lines in the same places: a widest line of 120.3 gives
// 121. It is then capped at `width`, since rounding alone could pass it.
QSizeF layoutBody(QTextLayout& layout, double width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    double widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSizeF(std::min(std::ceil(widest), width), std::ceil(height));
}

// QTextLayout does not break lines at '\n'; it does at the Unicode line separator, so the
// message's own line breaks survive only through this replacement.
QString bodyText(const SmsMessageItem& message) {
    QString text = QString::fromStdString(message.body);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

}  // namespace

// Snapshots are compared by pointer, not by content, so a new snapshot resets the view even if its
// conversations are equal. The indices point into this snapshot's threads and thread() does not
// check them, so the two are replaced together, inside one reset, and each index must be in range.
void ThreadListModel::setThreads(std::shared_ptr<const SmsThreadSnapshot> snapshot,
                                 std::vector<std::size_t> indices) {
    if (snapshot == snapshot_ && indices == indices_) return;
    beginResetModel();
    snapshot_ = std::move(snapshot);
    indices_ = std::move(indices);
    endResetModel();
}

// A valid parent has no children because the list is flat. Before the first setThreads the count
// is 0, which keeps data() from reaching the null snapshot.
int ThreadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(indices_.size());
}

QVariant ThreadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(thread(index.row()).displayName);
    if (role == Qt::UserRole) return QString::fromStdString(thread(index.row()).id);
    return {};
}

// Messages are compared by value, field by field, so passing a fresh copy of the same conversation
// on each refresh costs the view no reset.
void MessageListModel::setMessages(std::vector<SmsMessageItem> messages) {
    if (messages == messages_) return;
    beginResetModel();
    messages_ = std::move(messages);
    endResetModel();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(message(index.row()).body);
    if (role == Qt::UserRole) return QString::fromStdString(message(index.row()).id);
    return {};
}

// The phone model is kept by reference and read on every paint, so it must outlive the delegate.
ThreadRowDelegate::ThreadRowDelegate(const PhoneSmsModel& model, std::function<QDateTime()> clock,
                                     QObject* parent)
    : QStyledItemDelegate(parent), model_(model), clock_(std::move(clock)) {}

// The extra 4 are the gap between rows: paint takes 2 off the top and 2 off the bottom before it
// draws the fill.
QSize ThreadRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), threadRowHeight() + 4);
}

void ThreadRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto& list = static_cast<const ThreadListModel&>(*index.model());
    const auto& thread = list.thread(index.row());
    // The highlight follows the phone model's selected id, not the view's selection state, so a
    // change of selection shows only after a repaint.
    const bool selected = model_.selectedThreadId.get() == thread.id;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(0, 2, 0, -2);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accentFill());
        painter->drawRoundedRect(row, 10, 10);
    }
    const QColor primary = option.palette.color(QPalette::Text);
    // On the selected row's fill only full white keeps the smaller texts readable.
    const QColor secondary = selected ? QColor(Qt::white) : withAlpha(primary, 0.55);
    ContactAvatarView{thread.contact, thread.displayName, 38}.paint(*painter,
                                                                    QPointF(row.left() + 10, row.top() + 8));

    // Left padding 10, avatar 38, gap 10. In a row 255 wide the text starts at 58 and has 255 - 10
    // - 58 = 187 left.
    const double textLeft = row.left() + 10 + 38 + 10;
    QRectF textArea(textLeft, row.top() + 8, row.right() - 10 - textLeft, row.height() - 16);
    QString time;
    if (!thread.messages.empty())
        time = QString::fromStdString(shortTime(thread.messages.back().date, clock_()));
    // The time is measured first, in its own font, because the name gets what remains: of 187, a
    // time 30 wide leaves the name 187 - 30 - 6 = 151 before it is elided. With no messages the
    // time is empty and takes no width.
    painter->setFont(pixelFont(10));
    const double timeWidth = painter->fontMetrics().horizontalAdvance(time);
    painter->setPen(secondary);
    painter->drawText(QRectF(textArea.right() - timeWidth, textArea.top(), timeWidth, 16),
                      Qt::AlignRight | Qt::AlignVCenter, time);
    painter->setFont(pixelFont(12, QFont::DemiBold));
    painter->setPen(selected ? QColor(Qt::white) : primary);
    const QRectF nameRect(textArea.left(), textArea.top(), textArea.width() - timeWidth - 6, 16);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(QString::fromStdString(thread.displayName),
                                                        Qt::ElideRight, static_cast<int>(nameRect.width())));
    painter->setFont(pixelFont(11));
    painter->setPen(secondary);
    const QString body =
        thread.messages.empty() ? QString() : QString::fromStdString(thread.messages.back().body);
    // simplified() turns line breaks and runs of spaces into single spaces, so the preview flows
    // over both lines. It is elided to two line widths less 20, for 187 that is 354, because word
    // wrapping can leave the end of the first line unused.
    painter->drawText(QRectF(textArea.left(), textArea.top() + 19, textArea.width(), textArea.height() - 19),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      painter->fontMetrics().elidedText(body.simplified(), Qt::ElideRight,
                                                        static_cast<int>(textArea.width()) * 2 - 20));
    painter->restore();
}

MessageBubbleDelegate::MessageBubbleDelegate(std::function<QDateTime()> clock, QObject* parent)
    : QStyledItemDelegate(parent), clock_(std::move(clock)) {}

// Only the row's position and width matter; its height is ignored, which lets sizeHint pass 0. A
// row 300 wide allows text up to 300 - 90 - 26 = 184, so a bubble up to 210. The text width never
// drops below 40, and the height never below one line of the font, which also covers an empty
// body.
QRectF MessageBubbleDelegate::bubbleRect(const QRectF& row, const SmsMessageItem& message) const {
    const double maxText = std::max(40.0, row.width() - bubbleSideSpace - 2 * bubbleInsetX);
    QTextLayout layout(bodyText(message), pixelFont(13));
    const QSizeF text = layoutBody(layout, maxText);
    const double width = text.width() + 2 * bubbleInsetX;
    const double height = std::max(text.height(), QFontMetricsF(pixelFont(13)).height()) + 2 * bubbleInsetY;
    const double left = message.isOutgoing ? row.right() - width : row.left();
    return QRectF(left, row.top(), width, height);
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& list = static_cast<const MessageListModel&>(*index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Wrapping depends on the width, so it is taken from the live viewport when the option names a
    // view, and is at least 100.
    const int width = view ? view->viewport()->width() - 28 : option.rect.width();
    const QRectF bubble = bubbleRect(QRectF(0, 0, std::max(width, 100), 0), list.message(index.row()));
    // Below the bubble come a gap of 3, the time line and 10 of space before the next row. A
    // bubble 32 high gives 32 + 3 + 16 + 10 = 61. The 3 must match the offset of the time in
    // paint.
    return QSize(std::max(width, 100), static_cast<int>(std::ceil(bubble.height() + 3 + timeHeight + 10)));
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto& message = static_cast<const MessageListModel&>(*index.model()).message(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = bubbleRect(QRectF(option.rect), message);
    const QColor primary = option.palette.color(QPalette::Text);
    QPainterPath shape;
    shape.addRoundedRect(bubble, 16, 16);
    if (message.isOutgoing) {
        QLinearGradient fill(bubble.topLeft(), bubble.bottomLeft());
        fill.setColorAt(0, accentFill());
        fill.setColorAt(1, accentFill().darker(108));
        painter->fillPath(shape, fill);
    } else {
        // The application's base colour: the list's own palette has it as an empty brush, whose
        // colour reads black, once its background is made transparent.
        painter->fillPath(shape, QApplication::palette().color(QPalette::Base));
        painter->setPen(QPen(withAlpha(primary, 0.08), 1));
        painter->drawPath(shape);
    }
    painter->setPen(message.isOutgoing ? QColor(Qt::white) : primary);
    // bubbleRect's layout was local to it, so the text is laid out again, now at the bubble's
    // inner width.
    QTextLayout layout(bodyText(message), pixelFont(13));
    layoutBody(layout, bubble.width() - 2 * bubbleInsetX);
    layout.draw(painter, bubble.topLeft() + QPointF(bubbleInsetX, bubbleInsetY));
    painter->setFont(pixelFont(10));
    painter->setPen(withAlpha(primary, 0.55));
    // The time spans the row rather than the bubble, so a bubble narrower than its label does not
    // cut it; the alignment puts it on the bubble's side.
    const QRectF timeRect(option.rect.left() + 4, bubble.bottom() + 3, option.rect.width() - 8, timeHeight);
    painter->drawText(timeRect, (message.isOutgoing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                      QString::fromStdString(shortTime(message.date, clock_())));
    painter->restore();
}

}  // namespace daverost
