/*
 * Builds the top row once and then rewrites its changeable parts from a State value. The
 * constructor creates the widgets, hands the two callbacks to the button clicks and ends by
 * applying a default State, so no text is left unset. Later calls to update() overwrite the glyph,
 * subtitle, language label, tooltips and badge together, with no comparison against the previous
 * state. The badge dot works differently from the labels: it reads its color from a member of the
 * row whenever it paints, so it needs an explicit repaint after a change.
 */
#include "panel/HeaderRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/ElidedLabel.h"
#include "panel/PanelWidgets.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost::panel {

namespace {

class Dot : public QWidget {
  public:
    // Adding 0.5 before the cast rounds to the nearest whole pixel: a side of 6.5 gives a 7 by 7
    // widget. The dot keeps only the pointer, so the color it points to has to stay in place while
    // the dot can still paint.
    Dot(double side, QColor* colorSource, QWidget* parent) : QWidget(parent), colorSource_(colorSource) {
        setFixedSize(static_cast<int>(side + 0.5), static_cast<int>(side + 0.5));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*colorSource_);
        painter.drawEllipse(QRectF(rect()));
    }

  private:
    QColor* colorSource_;
};

// The badge's capsule background.
class Capsule : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A radius of half the height turns the short ends into half circles, whatever height the
        // badge layout arrives at.
        paintRoundedCard(painter, rect(), height() / 2.0, color(ColorRole::primary, 0.06), Qt::transparent,
                         0);
    }
};

// Sets both text roles, since labels draw with WindowText and buttons with ButtonText. It starts
// from a copy of the widget's own palette so that the other roles keep their values.
void setTextColor(QWidget* widget, const QColor& value) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, value);
    palette.setColor(QPalette::ButtonText, value);
    widget->setPalette(palette);
}

}  // namespace

HeaderRow::HeaderRow(std::function<void()> toggleLanguage, std::function<void()> showGuide, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 0);
    row->setSpacing(10);

    glyph_ = new SymbolView(headerGlyphSymbol(false, false), 13.5, ColorRole::primary);
    row->addWidget(new GlyphTile(28, 8, glyph_, this));

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Daverost"), this);
    title->setFont(systemFont(13.5, QFont::DemiBold));
    setTextColor(title, color(ColorRole::primary));
    subtitle_ = new ElidedLabel(1, this);
    subtitle_->setText(QStringLiteral("Daverost"));
    subtitle_->setFont(systemFont(10.5));
    setTextColor(subtitle_, color(ColorRole::secondary));
    titles->addWidget(title);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    // The stretch takes the spare width, which keeps the titles at the left and pushes the buttons
    // and badge to the right edge.
    row->addStretch(1);

    language_ = new QPushButton(QStringLiteral("PL"), this);
    language_->setFlat(true);
    language_->setFont(systemFont(10, QFont::Bold));
    language_->setCursor(Qt::PointingHandCursor);
    language_->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(0,0,0,128); background: rgba(0,0,0,15);"
                       " border: none; border-radius: 6px; padding: 3px 6px; }"));
    // An empty std::function would throw when called, so the click checks it first; a row built
    // without a callback just ignores the click.
    connect(language_, &QPushButton::clicked, this, [toggleLanguage = std::move(toggleLanguage)] {
        if (toggleLanguage) toggleLanguage();
    });
    row->addWidget(language_);

    // The guide button: the symbol alone, without a bezel.
    auto* guide = new QPushButton(this);
    guide->setFlat(true);
    guide->setCursor(Qt::PointingHandCursor);
    guide->setIcon(QIcon(QPixmap::fromImage(
        platform::symbolImage("questionmark.circle", 14, color(ColorRole::secondary), devicePixelRatioF()))));
    guide->setIconSize(QSize(14, 14));
    guide->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px; }"));
    connect(guide, &QPushButton::clicked, this, [showGuide = std::move(showGuide)] {
        if (showGuide) showGuide();
    });
    guide_ = guide;
    row->addWidget(guide);

    auto* badge = new Capsule(this);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(9, 4, 9, 4);
    badgeRow->setSpacing(5);
    // dotColor_ holds no color yet; the update() at the end of the constructor sets it before the
    // first paint.
    badgeDot_ = new Dot(6.5, &dotColor_, badge);
    badgeText_ = new QLabel(badge);
    badgeText_->setFont(systemFont(10.5, QFont::Medium));
    setTextColor(badgeText_, color(ColorRole::secondary));
    badgeRow->addWidget(badgeDot_, 0, Qt::AlignVCenter);
    badgeRow->addWidget(badgeText_);
    row->addWidget(badge);

    update(State{});
}

void HeaderRow::update(const State& state) {
    glyph_->setSymbol(headerGlyphSymbol(state.usbTunnelActive, state.usbConnected));
    // Only a missing name falls back to the product name. A name that is present but empty shows
    // as a blank subtitle, and still counts as an active device for the badge below.
    subtitle_->setText(state.activeDeviceName.value_or(QStringLiteral("Daverost")));
    // The button shows the language in use, not the one a click would switch to.
    language_->setText(state.english ? QStringLiteral("EN") : QStringLiteral("PL"));
    language_->setToolTip(state.english ? QStringLiteral("Switch language (PL / EN)")
                                        : QStringLiteral("Zmień język (PL / EN)"));
    guide_->setToolTip(state.english ? QStringLiteral("Quick guide (QR, USB-C, ADB Wi-Fi, shortcuts)")
                                     : QStringLiteral("Krótki przewodnik (QR, USB-C, ADB Wi-Fi, skróty)"));
    const StatusBadge badge =
        statusBadge(state.isMounted, state.activeDeviceName.has_value(), state.isPaired);
    dotColor_ = color(badge.dot);
    badgeText_->setText(badge.text);
    // Assigning dotColor_ schedules no paint by itself, unlike setText() on a label; without this
    // call the old color could stay on screen.
    badgeDot_->update();
}

QString HeaderRow::subtitle() const {
    return subtitle_->text();
}
QString HeaderRow::languageLabel() const {
    return language_->text();
}
QString HeaderRow::badgeText() const {
    return badgeText_->text();
}
QColor HeaderRow::badgeDotColor() const {
    return dotColor_;
}
QString HeaderRow::glyphSymbol() const {
    return glyph_->symbol();
}
QString HeaderRow::languageToolTip() const {
    return language_->toolTip();
}

}  // namespace daverost::panel
