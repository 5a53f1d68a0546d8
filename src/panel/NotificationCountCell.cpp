/*
 * Shows a count and an app name side by side as one clickable cell. Both labels let the mouse
 * through, so a click anywhere lands on the button itself. The labels also hold the cell's data:
 * update() compares against their texts and the getters read them back.
 */
#include "panel/NotificationCountCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "panel/ElidedLabel.h"
#include "panel/PanelStyle.h"

namespace daverost::panel {

namespace {

// The count on a capsule of primary 14 %.
class CountBadge : public QLabel {
  public:
    explicit CountBadge(QWidget* parent) : QLabel(parent) {
        QFont font = systemFont(10.5, QFont::Bold);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
        setContentsMargins(5, 1, 5, 1);
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const double radius = height() / 2.0;
        paintRoundedCard(painter, rect(), radius, color(ColorRole::primary, 0.14), Qt::transparent, 0);
        // Must end before the label paints its text, because a widget takes one active painter at
        // a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

NotificationCountCell::NotificationCountCell(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    count_ = new CountBadge(this);
    row->addWidget(count_);
    app_ = new ElidedLabel(1, this);
    app_->setFont(systemFont(11, QFont::Medium));
    app_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The name's own length does not count towards the width; it gets what the badge leaves.
    app_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(app_, 1);
}

void NotificationCountCell::update(const QString& app, long long count) {
    const QString number = QString::number(count);
    // Setting a text can trigger a new layout, so unchanged values are skipped.
    if (count_->text() != number) count_->setText(number);
    if (app_->text() != app) {
        app_->setText(app);
        setAccessibleName(app);
    }
}

QString NotificationCountCell::app() const {
    return app_->text();
}

QString NotificationCountCell::countText() const {
    return count_->text();
}

QSize NotificationCountCell::sizeHint() const {
    return layout()->sizeHint();
}

QSize NotificationCountCell::minimumSizeHint() const {
    // A fixed minimum width keeps long names from widening the cell.
    return {110, layout()->sizeHint().height()};
}

void NotificationCountCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedCard(painter, rect(), 8, color(ColorRole::primary, 0.05), Qt::transparent, 0);
}

}  // namespace daverost::panel
