/*
 * Shows the contacts matching the model's search as a grid of painted cards. refresh pulls the
 * query, the matching indices and the contact list from the model into the widgets; typing and
 * clicks go the other way, as writes to the model or calls on it, and their outcome appears at the
 * next refresh. The cards are not widgets: the delegate paints them and tests mouse releases
 * against the same rectangles. The cell width is worked out again on each resize and refresh.
 */
#include "messages/ContactsWorkspace.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

#include "messages/ContactAvatarView.h"
#include "messages/MessagesWidgets.h"
#include "messages/PhoneSmsModel.h"
#include "messages/SystemColors.h"
#include "platform/qt/PaintCache.h"

namespace daverost {

// The cards' contacts: the indices the search kept into one state of the contact list, which the
// model holds whole while the cards show it, so a repaint never reads a list being replaced.
class ContactListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    // Resets only when the contacts or the filter changed.
    void setContacts(std::shared_ptr<const std::vector<PhoneContactItem>> contacts,
                     std::vector<std::size_t> indices) {
        // Lists are compared by pointer, not by content, so a changed list has to arrive as a new
        // vector; one edited in place would go unnoticed. Skipping an equal call spares the view a
        // reset on every refresh.
        if (contacts == contacts_ && indices == indices_) return;
        beginResetModel();
        // Both members change within one reset because the indices are positions in this very
        // list; old indices on a shorter new list could point past its end.
        contacts_ = std::move(contacts);
        indices_ = std::move(indices);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat, so a valid parent, which would be a card, has no rows.
        return parent.isValid() ? 0 : static_cast<int>(indices_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(contact(index.row()).name);
        if (role == Qt::UserRole) return QString::fromStdString(contact(index.row()).id);
        return {};
    }
    // Unchecked: the row must be below rowCount(), which also guarantees that a list has been set.
    // With indices {4, 9}, row 1 gives the contact at position 9 of the full list.
    const PhoneContactItem& contact(int row) const { return (*contacts_)[indices_[row]]; }

  private:
    std::shared_ptr<const std::vector<PhoneContactItem>> contacts_;
    std::vector<std::size_t> indices_;
};

namespace {

constexpr int cardHeight = 84;
// Used twice: card() takes it off inside the cell, and fitGrid adds it to the cell's height.
constexpr int gridSpacing = 12;

// A card: avatar, name, number, and the SMS and "Zadzwoń" capsules, which it reports by row.
class ContactCardDelegate : public QStyledItemDelegate {
  public:
    // Both take a row of the model as it stands at the click. A capsule whose callback is unset
    // does not react.
    std::function<void(int)> onSms;
    std::function<void(int)> onCall;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QRectF card(const QRect& cell) {
        // Half the spacing comes off each side, so cells that touch leave 6 + 6 = 12 between their
        // cards.
        return QRectF(cell).adjusted(gridSpacing / 2.0, gridSpacing / 2.0, -gridSpacing / 2.0,
                                     -gridSpacing / 2.0);
    }
    // paintFace and editorEvent both use these rectangles, so what is drawn is what can be
    // clicked. Measured from the card's left edge, SMS spans 70 to 126 and the call capsule 132 to
    // 216, leaving a gap of 6.
    static QRectF smsButton(const QRectF& card) { return QRectF(card.left() + 70, card.top() + 52, 56, 20); }
    static QRectF callButton(const QRectF& card) {
        return QRectF(card.left() + 132, card.top() + 52, 84, 20);
    }

    // A card fills its grid cell.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const auto* grid = qobject_cast<const QListView*>(option.widget);
        // The width follows the cell size set by fitGrid; 240 serves while no grid size is set or
        // when the widget is not a list view.
        return QSize(grid && grid->gridSize().isValid() ? grid->gridSize().width() : 240, cardHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cast is unchecked: the view's model must be a ContactListModel itself, with no proxy
        // model in between.
        const auto& contact = static_cast<const ContactListModel&>(*index.model()).contact(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = card(option.rect);
        const QColor primary = option.palette.color(QPalette::Text);
        const QColor base = option.palette.color(QPalette::Base);
        // The face every card shares (its shape and the two capsules) is painted once per look.
        const QString look = QStringLiteral("contact-card:%1:%2:%3:%4:%5")
                                 .arg(QString::number(base.rgba(), 16), QString::number(primary.rgba(), 16),
                                      QString::number(accentColor().rgba(), 16),
                                      QString::number(systemColor(SystemColor::green).rgba(), 16),
                                      pixelFont(11, QFont::DemiBold).key());
        // Every colour and font that paintFace uses has to be part of the key, or a palette change
        // would keep showing the old face. The avatar and texts differ from card to card, so they
        // are painted on top afterwards.
        platform::paintThroughCache(
            *painter, box.topLeft(), box.size(), 1, look,
            [&](QPainter& on, QPointF at) { paintFace(on, QRectF(at, box.size()), base, primary); });
        // The avatar ends at 12 + 46 = 58, which leaves 12 before the text column at 70; a larger
        // avatar size would eat into that gap.
        ContactAvatarView{contact, contact.name, largestAvatarSize}.paint(
            *painter, QPointF(box.left() + 12, box.top() + 12));
        const double textLeft = box.left() + 70;
        // A card 300 wide leaves 300 - 12 - 70 = 218 for the text, and anything longer is elided.
        const double textWidth = box.right() - 12 - textLeft;
        // The font is set before the metrics are read, since eliding has to measure with the font
        // that draws.
        painter->setFont(pixelFont(13, QFont::DemiBold));
        painter->setPen(primary);
        painter->drawText(QRectF(textLeft, box.top() + 10, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(QString::fromStdString(contact.name),
                                                            Qt::ElideRight, static_cast<int>(textWidth)));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        painter->setFont(mono);
        QColor secondary = primary;
        secondary.setAlphaF(0.55f);
        painter->setPen(secondary);
        painter->drawText(QRectF(textLeft, box.top() + 30, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(QString::fromStdString(contact.number),
                                                            Qt::ElideRight, static_cast<int>(textWidth)));
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Acts on the release only. The cell rectangle and the mouse position are both in the
        // viewport's coordinates, so they compare directly; a release outside the capsules returns
        // false and is left to the view.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        const QRectF box = card(option.rect);
        if (smsButton(box).contains(at) && onSms) {
            onSms(index.row());
            return true;
        }
        if (callButton(box).contains(at) && onCall) {
            onCall(index.row());
            return true;
        }
        return false;
    }

  private:
    // Takes no contact, because its picture is shared between cards. The box may sit at another
    // origin when it is painted for the cache, so every position is derived from it.
    static void paintFace(QPainter& painter, const QRectF& box, const QColor& base, const QColor& primary) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(box, 14, 14);
        painter.fillPath(shape, base);
        QColor outline = primary;
        outline.setAlphaF(0.07f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
        capsule(painter, smsButton(box), QStringLiteral("SMS"), accentColor(), 0.14, base, primary);
        capsule(painter, callButton(box), QStringLiteral("Zadzwoń"), systemColor(SystemColor::green), 0.15,
                base, primary);
        painter.restore();
    }

    // The capsule's word darkened where its tint on the card's base would not read.
    static void capsule(QPainter& painter, const QRectF& rect, const QString& word, const QColor& color,
                        double opacity, const QColor& base, const QColor& text) {
        QColor fill = color;
        fill.setAlphaF(static_cast<float>(opacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        painter.setFont(pixelFont(11, QFont::DemiBold));
        // The tint is translucent, so contrast is judged against the colour it makes once laid
        // over the base, not against the tint alone.
        painter.setPen(readableTextColor(color, composited(fill, base), text));
        painter.drawText(rect, Qt::AlignCenter, word);
    }
};

}  // namespace

// Builds and connects the widgets but fills in no data: the count, the empty text and the cards
// stay blank until the first refresh.
ContactsWorkspace::ContactsWorkspace(PhoneSmsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("contactSearch"));
    search_->setPlaceholderText(QStringLiteral("Szukaj kontaktów po imieniu lub numerze..."));
    search_->addAction(symbolIcon("magnifyingglass", 12, Qt::gray), QLineEdit::LeadingPosition);
    clearSearch_ = new QToolButton(search_);
    clearSearch_->setObjectName(QStringLiteral("contactSearchClear"));
    clearSearch_->setAutoRaise(true);
    clearSearch_->setIcon(symbolIcon("xmark.circle.fill", 12, Qt::gray));
    // A layout on the line edit itself holds the clear button at the right end, with the stretch
    // taking up the rest.
    auto* searchLayout = new QHBoxLayout(search_);
    searchLayout->setContentsMargins(0, 0, 4, 0);
    searchLayout->addStretch();
    searchLayout->addWidget(clearSearch_);
    count_ = makeLabel({}, 11, QFont::Medium, this);
    count_->setObjectName(QStringLiteral("contactCount"));
    header->addWidget(search_, 1);
    header->addWidget(count_);
    layout->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    layout->addWidget(line);

    content_ = new QStackedWidget(this);
    auto* empty = new QWidget(content_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(symbolIcon("person.2.slash", 36, QColor(128, 128, 128, 153)).pixmap(36, 36));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyText_ = makeLabel({}, 13, QFont::Medium, empty);
    emptyText_->setObjectName(QStringLiteral("noContactsText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    grid_ = new QListView(content_);
    grid_->setObjectName(QStringLiteral("contactGrid"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Lets the view measure one item for all of them, which holds because sizeHint does not depend
    // on the index.
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always present keeps the viewport's width the same for few and many
    // contacts, so the columns do not shift while a search narrows the list.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cards_ = new ContactListModel(this);
    grid_->setModel(cards_);
    // setItemDelegate does not take ownership; the grid deletes the delegate as its parent.
    auto* delegate = new ContactCardDelegate(grid_);
    delegate->onSms = [this](int row) { model_.startNewSms(cards_->contact(row).number); };
    delegate->onCall = [this](int row) { model_.dial(cards_->contact(row).number); };
    grid_->setItemDelegate(delegate);
    // The order counts: refresh picks page 0 for no contacts and page 1 for the grid.
    content_->addWidget(empty);
    content_->addWidget(grid_);
    layout->addWidget(content_, 1);

    // textEdited fires for the user's edits but not for setText, so refresh can write the query
    // into the field without sending it back to the model.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.searchQuery = text.toStdString(); });
    // Only the model is cleared here; the field empties when refresh copies the query back.
    connect(clearSearch_, &QToolButton::clicked, this, [this] { model_.searchQuery = std::string(); });
}

void ContactsWorkspace::refresh() {
    setTextIfChanged(search_, model_.searchQuery);
    clearSearch_->setVisible(!model_.searchQuery->empty());
    auto found = model_.filteredContactIndices();
    count_->setText(QStringLiteral("%1 kontaktów").arg(found.size()));
    // The permission flag chooses only the wording. Whether this page shows at all depends on the
    // search having found nothing.
    emptyText_->setText(model_.contactsPermissionMissing
                            ? QStringLiteral("Brak dostępu do kontaktów na telefonie")
                            : QStringLiteral("Nie znaleziono kontaktów"));
    content_->setCurrentIndex(found.empty() ? 0 : 1);
    // The indices refer to positions in the snapshot, so both are fetched in the same pass. This
    // moves the indices away, so the count and the page choice have to come before it.
    cards_->setContacts(model_.contactSnapshot(), std::move(found));
    fitGrid();
}

void ContactsWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitGrid();
}

void ContactsWorkspace::fitGrid() {
    // As many flexible columns as cards of their narrowest width fit, two at least.
    constexpr int narrowestCard = 300;
    // One pixel is held back from the columns. A viewport of 905 gives 904, then 904 / 300 = 3
    // columns of 301, 903 in all; one of 500 gives the minimum of 2 columns, each 249 wide and so
    // below the narrowest width.
    const int viewport = grid_->viewport()->width() - 1;
    const int columns = std::max(2, viewport / narrowestCard);
    // Keeps the cell width positive while the viewport has next to no width and the division could
    // give 0.
    const int width = std::max(20, viewport / columns);
    // The height is constant, so comparing widths is enough to avoid a needless new layout.
    if (grid_->gridSize().width() != width) grid_->setGridSize(QSize(width, cardHeight + gridSpacing));
}

}  // namespace daverost
