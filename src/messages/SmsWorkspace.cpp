/*
 * Builds the two columns of the messages pane once and ties them to the phone model in two
 * separate directions. User actions go from the widgets into the model through the connected
 * handlers, which do not update other widgets themselves. The model's state comes back only
 * through refresh(), which rereads all of it, so it has to run after a change for the pane to show
 * it. Both directions guard against echoes, since writing a widget from refresh() could otherwise
 * write the model again. The list contents pass through the two list models, and their delegates
 * do the drawing.
 */
#include "messages/SmsWorkspace.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "messages/ComposerEdit.h"
#include "messages/MessagesWidgets.h"
#include "messages/PhoneSmsModel.h"
#include "messages/SmsListModels.h"
#include "messages/SystemColors.h"
#include "sync/TextRules.h"

namespace daverost {

namespace {

QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    return line;
}

// Spaces and line breaks alone count as nothing; refresh() uses this to decide whether calling and
// sending are offered.
bool isBlank(const std::string& text) {
    return sync::trimWhitespaceAndNewlines(text).empty();
}

QToolButton* symbolButton(const std::string& symbol, double size, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, size, color));
    button->setIconSize(QSize(static_cast<int>(size), static_cast<int>(size)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The model is held by reference here and in the row delegate, so it must outlive the pane. Both
// members are set before the body runs, because the column builders hand them on to the delegates.
// Until the first refresh() the widgets show only their built-in texts. The stretch of 1 gives all
// spare width to the conversation, as the thread column is fixed.
SmsWorkspace::SmsWorkspace(PhoneSmsModel& model, Clock clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(std::move(clock)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildThreadColumn());
    row->addWidget(divider(this, Qt::Vertical));
    row->addWidget(buildConversationColumn(), 1);
}

// The widgets, list models and delegates have parents in the Qt object tree and are deleted with
// the pane; the raw pointer members own nothing.
SmsWorkspace::~SmsWorkspace() = default;

// Creates the search row and the thread area, and fills the members that refresh() later uses
// without null checks, so it must run in the constructor.
QWidget* SmsWorkspace::buildThreadColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(255);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 10, 10, 10);
    searchRow->setSpacing(8);
    search_ = new QLineEdit(column);
    search_->setObjectName(QStringLiteral("threadSearch"));
    search_->setPlaceholderText(QStringLiteral("Szukaj rozmów..."));
    search_->addAction(symbolIcon("magnifyingglass", 11.5, Qt::gray), QLineEdit::LeadingPosition);
    clearSearch_ = symbolButton("xmark.circle.fill", 11, Qt::gray, search_);
    clearSearch_->setObjectName(QStringLiteral("threadSearchClear"));
    // This layout sits on the line edit itself, so the clear button appears inside the field at
    // its right end. refresh() shows it only while there is a query.
    auto* searchLayout = new QHBoxLayout(search_);
    searchLayout->setContentsMargins(0, 0, 4, 0);
    searchLayout->addStretch();
    searchLayout->addWidget(clearSearch_);
    auto* newSms = symbolButton("square.and.pencil", 13, accentColor(), column);
    newSms->setObjectName(QStringLiteral("newSmsButton"));
    newSms->setToolTip(QStringLiteral("Nowa wiadomość SMS"));
    newSms->setFixedSize(28, 28);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(newSms);
    layout->addLayout(searchRow);
    layout->addWidget(divider(column));

    threadArea_ = new QStackedWidget(column);
    auto* empty = new QWidget(threadArea_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(
        symbolIcon("bubble.left.and.bubble.right", 30, QColor(128, 128, 128, 153)).pixmap(30, 30));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyText = makeLabel(QStringLiteral("Brak rozmów SMS"), 12, QFont::Medium, empty);
    emptyText->setObjectName(QStringLiteral("noThreadsText"));
    emptyText->setAlignment(Qt::AlignCenter);
    auto* emptyNew = new QPushButton(QStringLiteral("Nowy SMS"), empty);
    emptyNew->setObjectName(QStringLiteral("emptyNewSmsButton"));
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(emptyNew, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    threadList_ = new QListView(threadArea_);
    threadList_->setObjectName(QStringLiteral("threadList"));
    threadList_->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and use that size for all. This holds because
    // ThreadRowDelegate's height does not depend on the conversation; a row height that varied by
    // content would need this turned off.
    threadList_->setUniformItemSizes(true);
    // The view's own selection is off because the chosen conversation lives in the model and the
    // delegate paints its highlight from there. Clicks are still reported.
    threadList_->setSelectionMode(QAbstractItemView::NoSelection);
    threadList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    threadList_->setSpacing(0);
    threadList_->setContentsMargins(8, 8, 8, 8);
    threads_ = new ThreadListModel(this);
    threadList_->setModel(threads_);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent to have
    // it deleted.
    threadList_->setItemDelegate(new ThreadRowDelegate(model_, clock_, threadList_));
    // The order of adding fixes the page numbers refresh() relies on: 0 is the empty notice, 1 the
    // list.
    threadArea_->addWidget(empty);
    threadArea_->addWidget(threadList_);
    layout->addWidget(threadArea_, 1);

    // textEdited fires for the user's typing but not for setText, so the text refresh() puts in
    // the field does not come back as a new query.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.searchQuery = text.toStdString(); });
    connect(clearSearch_, &QToolButton::clicked, this, [this] { model_.searchQuery = std::string(); });
    connect(newSms, &QToolButton::clicked, this, [this] { model_.startNewSms(""); });
    connect(emptyNew, &QPushButton::clicked, this, [this] { model_.startNewSms(""); });
    // Choosing a conversation also sets the recipient to its address, because the header field and
    // the call button work from recipientNumber and not from the selected thread.
    connect(threadList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& thread = threads_->thread(index.row());
        model_.selectedThreadId = thread.id;
        model_.recipientNumber = thread.address;
    });
    return column;
}

// Creates the header, the message area and the composer, and connects them. As in the thread
// column, the members set here must exist before refresh() runs.
QWidget* SmsWorkspace::buildConversationColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(11);
    headerAvatar_ = new ContactAvatarWidget(34, column);
    headerAvatar_->setObjectName(QStringLiteral("headerAvatar"));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    headerName_ = makeLabel({}, 13, QFont::DemiBold, column);
    headerName_->setObjectName(QStringLiteral("headerName"));
    recipient_ = new QLineEdit(column);
    recipient_->setObjectName(QStringLiteral("recipientField"));
    recipient_->setPlaceholderText(QStringLiteral("Wpisz numer telefonu odbiorcy..."));
    recipient_->setFrame(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    recipient_->setFont(mono);
    names->addWidget(headerName_);
    names->addWidget(recipient_);
    call_ = makeStyledButton(QStringLiteral("Zadzwoń"), "phone.fill", Qt::white,
                             systemColor(SystemColor::green), 13, column);
    call_->setObjectName(QStringLiteral("headerCallButton"));
    header->addWidget(headerAvatar_);
    header->addLayout(names, 1);
    header->addWidget(call_);
    layout->addLayout(header);
    layout->addWidget(divider(column));

    messageArea_ = new QStackedWidget(column);
    auto* empty = new QWidget(messageArea_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addSpacing(110);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(symbolIcon("message.badge.waveform", 34, QColor(128, 128, 128, 128)).pixmap(34, 34));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyConversation_ = makeLabel({}, 12, QFont::Normal, empty);
    emptyConversation_->setObjectName(QStringLiteral("emptyConversationText"));
    emptyConversation_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyConversation_);
    emptyLayout->addStretch();
    messageList_ = new QListView(messageArea_);
    messageList_->setObjectName(QStringLiteral("messageList"));
    messageList_->setFrameShape(QFrame::NoFrame);
    messageList_->setSelectionMode(QAbstractItemView::NoSelection);
    messageList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Bubbles wrap to the viewport's width, so their heights change with it; Adjust makes the view
    // lay its rows out again on resizing instead of keeping the old heights.
    messageList_->setResizeMode(QListView::Adjust);
    messageList_->setSpacing(5);
    messageList_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    bubbles_ = new MessageListModel(this);
    messageList_->setModel(bubbles_);
    messageList_->setItemDelegate(new MessageBubbleDelegate(clock_, messageList_));
    // Page 0 is the empty notice and page 1 the messages; refresh() switches between them by
    // number.
    messageArea_->addWidget(empty);
    messageArea_->addWidget(messageList_);
    layout->addWidget(messageArea_, 1);
    layout->addWidget(divider(column));

    auto* composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(14, 10, 14, 10);
    composerRow->setSpacing(10);
    composer_ = new ComposerEdit(column);
    composer_->setObjectName(QStringLiteral("composer"));
    send_ = new QToolButton(column);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setFixedSize(32, 32);
    send_->setIcon(symbolIcon("arrow.up", 14, Qt::white));
    send_->setIconSize(QSize(14, 14));
    // The radius of 16 is half the fixed size of 32, which makes the button a circle. %1 is its
    // normal fill and %2 the paler one shown while refresh() keeps it disabled.
    send_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                                        "QToolButton:disabled { background: %2; }")
                             .arg(cssColor(accentFill()), cssColor(QColor(0, 122, 255, 115))));
    composerRow->addWidget(composer_, 1, Qt::AlignBottom);
    composerRow->addWidget(send_, 0, Qt::AlignBottom);
    layout->addLayout(composerRow);

    connect(recipient_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.recipientNumber = text.toStdString(); });
    // The number is read at the moment of the click, so edits made after the last refresh() count.
    connect(call_, &QPushButton::clicked, this, [this] { model_.dial(model_.recipientNumber.get()); });
    // Unlike a line edit's textEdited, textChanged also fires when refresh() calls setPlainText.
    // Comparing first keeps that from writing the same text back into the model.
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] {
        const auto text = composer_->toPlainText().toStdString();
        if (text != model_.smsText.get()) model_.smsText = text;
    });
    // Return sends without the button's conditions; the send applies its own checks.
    connect(composer_, &ComposerEdit::submitted, this, [this] { model_.sendSms(); });
    connect(send_, &QToolButton::clicked, this, [this] { model_.sendSms(); });
    return column;
}

// Safe to repeat with nothing changed: the setters used for texts and lists compare before they
// replace. The recipient and thread parts come first because later steps reuse their results, such
// as noRecipient for both buttons.
void SmsWorkspace::refresh() {
    setTextIfChanged(search_, model_.searchQuery);
    clearSearch_->setVisible(!model_.searchQuery->empty());

    threads_->setThreads(model_.threadSnapshot(), model_.filteredThreadIndices());
    // Read after setThreads, so the row count is that of the filtered list: a search without
    // matches shows the empty notice too.
    threadArea_->setCurrentIndex(threads_->rowCount() == 0 ? 0 : 1);
    // A new selection alone does not reset the thread model, so without this repaint the old row
    // would keep its highlight. It also brings the time labels up to date.
    threadList_->viewport()->update();

    // The contact comes from the open conversation if that has one, otherwise from a lookup of the
    // typed number. A number not yet written to can therefore still show a name.
    const auto active = model_.activeThread();
    std::optional<PhoneContactItem> headerContact;
    if (active && active->contact)
        headerContact = active->contact;
    else
        headerContact = model_.contactForNumber(model_.recipientNumber);
    // With no contact the number stands in as the avatar's name.
    headerAvatar_->setAvatar(
        {headerContact, headerContact ? headerContact->name : model_.recipientNumber.get(), 34});
    headerName_->setText(headerContact ? QString::fromStdString(headerContact->name) : QString());
    // Without a name the label is hidden, leaving the number field alone in the header.
    headerName_->setVisible(headerContact && !headerContact->name.empty());
    setTextIfChanged(recipient_, model_.recipientNumber);
    const bool noRecipient = isBlank(model_.recipientNumber);
    call_->setEnabled(!noRecipient);

    // A copy, because setMessages takes over the vector it is given while the conversation must
    // keep its own. The count is taken first, since the vector may no longer be read once it has
    // been moved.
    auto messages = active ? active->messages : std::vector<SmsMessageItem>{};
    const std::size_t count = messages.size();
    emptyConversation_->setText(model_.recipientNumber->empty()
                                    ? QStringLiteral("Wybierz rozmowę z listy lub wpisz numer")
                                    : QStringLiteral("Napisz pierwszą wiadomość na ten numer"));
    bubbles_->setMessages(std::move(messages));
    messageArea_->setCurrentIndex(count == 0 ? 0 : 1);
    // Comes after the new messages are set and their page is shown, so that scrolling works on the
    // new rows.
    scrollToLastMessageWhenCountChanged(count);

    // Setting the text again would move the cursor to the start and clear the undo history, so it
    // happens only when the model holds something different, for example after the draft was
    // changed from outside the composer.
    if (composer_->toPlainText().toStdString() != model_.smsText.get())
        composer_->setPlainText(QString::fromStdString(model_.smsText));
    // Sending is offered only when no send is running and both the number and the text hold more
    // than white space.
    const bool canSend = !model_.isSending && !noRecipient && !isBlank(model_.smsText);
    send_->setEnabled(canSend);
    send_->setIcon(symbolIcon(model_.isSending ? "arrow.clockwise" : "arrow.up", 14, Qt::white));
}

// Scrolls only when the count differs from the last one recorded. The first call just records:
// none to 12 does not scroll, 12 to 13 does, 13 to 13 does not, and 13 to 0 is recorded without
// scrolling. The count is all that is compared, so moving between two conversations of equal
// length leaves the position to the view.
void SmsWorkspace::scrollToLastMessageWhenCountChanged(std::size_t count) {
    const bool changed = shownMessageCount_ && *shownMessageCount_ != count;
    shownMessageCount_ = count;
    if (changed && count > 0) {
        // Laying out at once gives the scroll bar a range that includes the new rows before the
        // jump to its end.
        messageList_->doItemsLayout();
        messageList_->scrollToBottom();
    }
}

}  // namespace daverost
