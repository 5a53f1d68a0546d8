/*
 * Lists the first few transfers as rows under a header with a clear button. refresh() takes the
 * whole list: it sets the button's visibility from all of it, then hands the first entries to
 * rows_, which matches them to rows by id. The rows share this card's actions_.
 */
#include "panel/TransfersCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"
#include "panel/TransferRow.h"
#include "panel/TransferRowText.h"

namespace daverost::panel {

namespace {

// The cap on rows; transfers after the fourth aren't listed but still count for the clear button.
constexpr std::size_t listedRows = 4;

}  // namespace

// rows_ starts on a null layout because the list layout doesn't exist yet; the end of the
// constructor replaces it, and refresh() relies on that.
TransfersCard::TransfersCard(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), rows_(nullptr) {
    // Spans its section's full width: no side margins of its own here.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = card_ = new CardFrame(this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolView(QStringLiteral("arrow.up.arrow.down.circle.fill"), 11,
                                     ColorRole::secondary, 1.0, card));
    auto* title = styledLabel(QStringLiteral("Transfery"), 11.5, QFont::DemiBold, ColorRole::secondary, card);
    header->addWidget(title);
    header->addStretch(1);
    clear_ = sheetButton(QStringLiteral("Wyczyść"), ButtonLook::plain, card);
    clear_->setFont(systemFont(10.5));
    clear_->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(0,0,0,128); border: none; "
                       "background: transparent; padding: 0px; }"));
    connect(clear_, &QPushButton::clicked, this, [this] { perform(actions_.clearCompletedTransfers); });
    header->addWidget(clear_);
    column->addLayout(header);

    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    column->addLayout(list);
    rows_ = KeyedRowList<Uuid, TransferRow>(list);
}

void TransfersCard::refresh(const std::vector<TransferTaskItem>& transfers) {
    // Asks the full list, so the button also appears when the only ended transfer is the fifth or
    // later.
    clear_->setVisible(hasEndedTransfer(transfers));
    // The smaller of the two counts keeps the range inside the vector: 7 transfers give the first
    // 4, 2 give both, none gives an empty list.
    const std::vector<TransferTaskItem> listed(
        transfers.begin(),
        transfers.begin() + static_cast<std::ptrdiff_t>(std::min(transfers.size(), listedRows)));
    // The three functions give a row's key, build a row for an item and fill a row from an item.
    // Rows refer to actions_ in this card, so they must not be used beyond its lifetime.
    rows_.sync(
        listed, [](const TransferTaskItem& item) { return item.id; },
        [this](const TransferTaskItem&) { return new TransferRow(actions_, card_); },
        [](TransferRow& row, const TransferTaskItem& item) { row.update(item); });
}

}  // namespace daverost::panel
