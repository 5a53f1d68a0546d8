/*
 * Stacks a spinner over a status text inside one card; the constructor builds everything, and
 * update() afterwards replaces just the text.
 */
#include "panel/SearchingCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "panel/ElidedLabel.h"
#include "panel/PanelWidgets.h"

namespace daverost::panel {

SearchingCard::SearchingCard(QWidget* parent) : QWidget(parent) {
    CardFrame* card = nullptr;
    auto* column = cardColumn(this, QMargins(14, 16, 14, 16), 8, &card);
    // The spinner needs no control from here, as its own show and hide events start and stop it
    // along with the card.
    column->addWidget(new Spinner(16, card), 0, Qt::AlignHCenter);
    message_ = new ElidedLabel(2, card);
    message_->setFont(systemFont(11));
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::secondary));
    message_->setPalette(palette);
    column->addWidget(message_);
}

void SearchingCard::update(const QString& statusMessage) {
    message_->setText(statusMessage);
}
QString SearchingCard::text() const {
    return message_->text();
}

}  // namespace daverost::panel
