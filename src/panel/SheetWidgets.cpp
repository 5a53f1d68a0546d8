/*
 * Supplies labels, buttons, a progress bar, a divider and two painted containers for sheets.
 * Standard Qt widgets get their look from fonts, palettes and style sheets, while CircleBadge and
 * FilledBox paint a background beneath their children. styledLabel and sheetButton go through
 * setLabelColor and setButtonLook, which can also restyle an existing widget in place. Each
 * created widget belongs to the parent passed in.
 */
#include "panel/SheetWidgets.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"

namespace daverost::panel {

QLabel* styledLabel(const QString& text, double size, QFont::Weight weight, ColorRole role, QWidget* parent,
                    bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(size, weight));
    label->setWordWrap(wrap);
    // Markup in the text is shown literally instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, role);
    return label;
}

void setLabelColor(QLabel* label, ColorRole role, double opacity) {
    // Works on a copy of the label's palette, so its other colours stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(role, opacity));
    label->setPalette(palette);
}

QPushButton* sheetButton(const QString& title, ButtonLook look, QWidget* parent, bool large) {
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    setButtonLook(button, look, large);
    return button;
}

// Replaces the font, the flat flag and the whole style sheet, so a button can switch looks without
// traces of the old one. The size isn't remembered from an earlier call and follows `large` each
// time.
void setButtonLook(QPushButton* button, ButtonLook look, bool large) {
    button->setFont(
        systemFont(large ? 13 : 12, look == ButtonLook::prominent ? QFont::DemiBold : QFont::Normal));
    button->setFlat(look == ButtonLook::plain);
    const QString padding = large ? QStringLiteral("6px 16px") : QStringLiteral("4px 12px");
    switch (look) {
        case ButtonLook::plain:
            button->setStyleSheet(QStringLiteral("QPushButton { color: rgba(0,0,0,128); border: none; "
                                                 "background: transparent; padding: %1; }")
                                      .arg(padding));
            break;
        // These two looks differ only in background: white, or black at alpha 12 of 255, about 5
        // %.
        case ButtonLook::standard:
        case ButtonLook::bordered:
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: rgba(0,0,0,217); background: %1; border: 1px solid "
                               "rgba(0,0,0,40); border-radius: 6px; padding: %2; }"
                               " QPushButton:pressed { background: rgba(0,0,0,25); }")
                    .arg(look == ButtonLook::standard ? QStringLiteral("white")
                                                      : QStringLiteral("rgba(0,0,0,12)"),
                         padding));
            break;
        case ButtonLook::prominent:
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: white; background: #007AFF; border: none; "
                               "border-radius: 6px; padding: %1; }"
                               " QPushButton:pressed { background: #0062CC; }"
                               " QPushButton:disabled { background: rgba(0,122,255,90); }")
                    .arg(padding));
            break;
    }
}

QProgressBar* linearProgressBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // Values count thousandths, so 425 fills 42.5 % of the bar.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    // The 3-pixel corner radius in the style sheet is half this height, which rounds the ends
    // fully.
    bar->setFixedHeight(6);
    bar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(0,0,0,20); border: none; border-radius: 3px; }"
                       " QProgressBar::chunk { background: #007AFF; border-radius: 3px; }"));
    return bar;
}

QFrame* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    return line;
}

CircleBadge::CircleBadge(int side, const QString& symbol, double symbolSize, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(side, side);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Qt paints children after their parent, so the symbol lies on top of the circle.
    layout->addWidget(new SymbolView(symbol, symbolSize, ColorRole::accent, 1.0, this), 0, Qt::AlignCenter);
}

void CircleBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(ColorRole::accent, 0.14));
    painter.drawEllipse(QRectF(rect()));
}

// The column is installed as the box's layout, so widgets added to it become children of the box.
FilledBox::FilledBox(double opacity, double radius, const QMargins& inset, int spacing, QWidget* parent)
    : QWidget(parent), opacity_(opacity), radius_(radius), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(inset);
    column_->setSpacing(spacing);
}

void FilledBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A negative radius asks for fully rounded ends that follow the current height: a box 24 high
    // gets 12.
    const double radius = radius_ < 0 ? height() / 2.0 : radius_;
    paintRoundedCard(painter, rect(), radius, color(ColorRole::primary, opacity_), Qt::transparent, 0);
}

}  // namespace daverost::panel
