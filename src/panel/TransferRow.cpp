/*
 * Shows one transfer and offers the action that fits its state. The constructor builds all parts
 * once; update() stores a copy of the item, derives the button's role from status, direction and
 * local file, and switches between progress bar and outcome text. A click acts on that stored role
 * and item, so update() must run before the row is of use.
 */
#include "panel/TransferRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "panel/LineLimitedLabel.h"
#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"
#include "panel/TransferRowText.h"
#include "screen/SymbolButton.h"

namespace daverost::panel {

namespace {

// The path badge: the text on a capsule of primary 7 %.
class CapsuleLabel : public QLabel {
  public:
    // The margins leave room for the round ends around the text. Plain text keeps a badge with
    // markup characters from being rendered as rich text.
    explicit CapsuleLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(systemFont(9.5, QFont::DemiBold));
        setContentsMargins(5, 2, 5, 2);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color(ColorRole::secondary));
        setPalette(palette);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        paintRoundedCard(painter, rect(), height() / 2.0, color(ColorRole::primary, 0.07), Qt::transparent,
                         0);
        // QLabel opens its own painter on the same widget, and only one may be active at a time,
        // so this one ends first. The capsule is painted before the text, so it lies beneath it.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Shared by the bar's range, update() and progressShown(), so a fraction converts to bar steps and
// back with the same factor.
constexpr int progressSteps = 1000;

}  // namespace

// The actions are kept by reference, not copied: the object passed in must outlive any use of the
// row.
TransferRow::TransferRow(const PanelActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(8, 6, 8, 6);
    lines->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    direction_ = new SymbolView(QStringLiteral("arrow.up.circle.fill"), 12, ColorRole::accent, 1.0, this);
    first->addWidget(direction_);
    name_ = new LineLimitedLabel(systemFont(11.5, QFont::Medium), color(ColorRole::primary), 1, this);
    name_->setElide(LineLimitedLabel::Elide::middle);
    // With an ignored width hint a long name can't widen the row; it takes the space left over and
    // is elided in the middle, which keeps the file extension readable.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name_, 1);
    transport_ = new CapsuleLabel(this);
    first->addWidget(transport_);
    rowButton_ = new SymbolButton(this);
    rowButton_->setFixedBox(18, 18);
    // Connected once for both roles. The role and the item are read at the time of the click, so
    // update() can change them without reconnecting.
    connect(rowButton_, &QAbstractButton::clicked, this, [this] {
        if (button_ == Button::cancel) perform(actions_.cancelTransfer, item_.id);
        if (button_ == Button::reveal && item_.localURL)
            perform(actions_.revealInFileManager, *item_.localURL);
    });
    first->addWidget(rowButton_);
    lines->addLayout(first);
    progress_ = linearProgressBar(this);
    progress_->setRange(0, progressSteps);
    lines->addWidget(progress_);
    outcome_ = new QLabel(this);
    outcome_->setFont(systemFont(10));
    QPalette palette = outcome_->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::secondary));
    outcome_->setPalette(palette);
    lines->addWidget(outcome_);
}

void TransferRow::update(const TransferTaskItem& item) {
    item_ = item;
    const bool running = item.status == TransferState::inProgress;
    direction_->setSymbol(item.direction == TransferDirection::toMac
                              ? QStringLiteral("arrow.down.circle.fill")
                              : QStringLiteral("arrow.up.circle.fill"));
    const ColorRole role = transferStateColor(item.status);
    // The colour is compared rather than the role, and set only on a change. directionColor_
    // starts as an invalid QColor, so the first update sets it.
    if (color(role) != directionColor_) {
        directionColor_ = color(role);
        direction_->setColor(role);
    }
    name_->setText(QString::fromStdString(item.fileName));
    const QString transport = QString::fromStdString(item.transport);
    // Skips setText() for an unchanged badge, which spares needless layout and repaint work on
    // frequent progress updates.
    if (transport_->text() != transport) transport_->setText(transport);
    transport_->setVisible(!transport.isEmpty());

    // Running transfers can be cancelled. Reveal needs a completed transfer towards the Mac side
    // with a known local file; a completed one in the other direction, a failed or a cancelled one
    // gets no button.
    if (running) {
        button_ = Button::cancel;
    } else if (item.status == TransferState::completed && item.direction == TransferDirection::toMac &&
               item.localURL) {
        button_ = Button::reveal;
    } else {
        button_ = Button::none;
    }
    rowButton_->setVisible(button_ != Button::none);
    if (button_ == Button::cancel) {
        rowButton_->setSymbol("xmark.circle.fill", 13, color(ColorRole::secondary));
        rowButton_->setToolTip(QStringLiteral("Anuluj transfer"));
    } else if (button_ == Button::reveal) {
        rowButton_->setSymbol("folder", 11, color(ColorRole::secondary));
        rowButton_->setToolTip(QStringLiteral("Pokaż w menedżerze plików"));
    }

    progress_->setVisible(running);
    outcome_->setVisible(!running);
    if (running) {
        // Fraction to steps, cut to a whole number: 0.5 becomes 500.
        progress_->setValue(static_cast<int>(item.progress() * progressSteps));
    } else {
        const QString outcome = transferOutcomeText(item);
        if (outcome_->text() != outcome) outcome_->setText(outcome);
    }
}

QString TransferRow::transportText() const {
    return transport_->text();
}

QString TransferRow::outcomeText() const {
    // The label keeps its old text while hidden, so the flag decides, not the text.
    return outcome_->isHidden() ? QString() : outcome_->text();
}

double TransferRow::progressShown() const {
    // Goes by the bar's own hidden flag, so it also works before the row is on screen; 500 steps
    // read back as 0.5.
    return progress_->isHidden() ? -1.0 : static_cast<double>(progress_->value()) / progressSteps;
}

void TransferRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedCard(painter, rect(), 8, color(ColorRole::primary, 0.04), Qt::transparent, 0);
}

}  // namespace daverost::panel
