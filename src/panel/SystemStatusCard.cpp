/*
 * Shows one status line as a coloured card, with either a close button or an upload bar next to
 * it. The constructor builds the parts once and starts hidden; each update() picks a text from the
 * message and the progress, hides the card if there is none, and otherwise restyles every part
 * before showing it. The getters read the widgets back instead of keeping copies.
 */
#include "panel/SystemStatusCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "panel/ElidedLabel.h"
#include "panel/PanelRules.h"
#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"

namespace daverost::panel {

SystemStatusCard::SystemStatusCard(std::function<void()> clearSystemMessage, QWidget* parent)
    : QWidget(parent) {
    auto* column = cardColumn(this, QMargins(11, 8, 11, 8), 6, &card_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    icon_ = new SymbolView(QStringLiteral("info.circle.fill"), 12, ColorRole::accent);
    icon_->setBoxWidth(16);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    message_ = new ElidedLabel(2, card_);
    message_->setFont(systemFont(11.5, QFont::Medium));
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(message_, 1);
    close_ = new NotificationActionButton(QStringLiteral("xmark"), QStringLiteral("Ukryj komunikat"),
                                          std::move(clearSystemMessage), card_);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    progress_ = linearProgressBar(card_);
    column->addWidget(progress_);
    hide();
}

void SystemStatusCard::update(const std::optional<QString>& latestSystemMessage,
                              std::optional<double> transferProgress) {
    const auto text = systemStatusText(latestSystemMessage, transferProgress);
    if (!text) {
        // The parts keep their last content here, so message(), symbol() and isErrorStyle() still
        // describe the previous line while the card is hidden.
        hide();
        return;
    }
    error_ = isErrorMessage(*text);
    // A failure often says what to do about it: it gets the room to say it whole.
    message_->setMaxLines(error_ ? 6 : 2);
    message_->setText(*text);
    icon_->setSymbol(statusIconName(*text, error_));
    icon_->setColor(error_ ? ColorRole::orange : ColorRole::accent);
    card_->setColors(error_ ? color(ColorRole::orange, 0.09) : color(ColorRole::accent, 0.08),
                     error_ ? color(ColorRole::orange, 0.22) : color(ColorRole::accent, 0.18), 11);
    // The close button and the bar exclude each other: a line can't be dismissed while a transfer
    // reports progress.
    close_->setVisible(!transferProgress.has_value());
    progress_->setVisible(transferProgress.has_value());
    if (transferProgress) {
        // Clamped first, so a value outside 0 to 1 stays in the bar's range: 0.25 gives 250, 1.7
        // gives 1000.
        progress_->setValue(static_cast<int>(std::clamp(*transferProgress, 0.0, 1.0) * 1000));
    }
    show();
}

QString SystemStatusCard::message() const {
    return message_->text();
}
QString SystemStatusCard::symbol() const {
    return icon_->symbol();
}
bool SystemStatusCard::closeButtonShown() const {
    // isHidden() reads the button's own flag, so the answer holds even when the card itself isn't
    // on screen.
    return !close_->isHidden();
}
std::optional<int> SystemStatusCard::progressPercent() const {
    if (progress_->isHidden()) return std::nullopt;
    // From thousandths to whole percent, rounded down: 756 gives 75.
    return progress_->value() / 10;
}

}  // namespace daverost::panel
