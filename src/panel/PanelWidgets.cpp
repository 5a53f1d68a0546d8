/*
 * Supplies the hand-painted building blocks of the panel: symbols, cards, tiles, small buttons and
 * a spinner, plus helpers that assemble and edit them. The widgets keep their look in plain
 * fields, and the next paintEvent draws from whatever those fields hold. Tiles are
 * HoverTileButtons filled by macActionTile or symbolTileButton; the title and icon functions later
 * find the label or SymbolView by child type, so a tile should hold at most one of each. The full
 * title lives in a dynamic property on the label, which setTileTitle writes and tileTitle reads
 * back, because the visible text may be shortened.
 */
#include "panel/PanelWidgets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/qt/ItemContextMenu.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost::panel {

SymbolView::SymbolView(const QString& symbol, double pointSize, ColorRole role, double opacity,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize), color_(color(role, opacity)) {
    // Mouse events pass through to the widget beneath, so a click on the symbol inside a tile
    // still presses the tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

void SymbolView::setColor(ColorRole role, double opacity) {
    color_ = color(role, opacity);
    update();
}

// A width at or below the symbol's own side has no effect, since sizeHint takes the larger of the
// two. The size policy is fixed, so the layout has to be told to ask for the hint again.
void SymbolView::setBoxWidth(int width) {
    boxWidth_ = width;
    updateGeometry();
}

QSize SymbolView::sizeHint() const {
    // The side is 1.2 times the point size, rounded to the nearest whole number: 11.5 gives 13.8 +
    // 0.5 = 14.3, so 14.
    const int side = static_cast<int>(pointSize_ * 1.2 + 0.5);
    return {std::max(side, boxWidth_), side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    const double scale = devicePixelRatioF();
    const QImage image = platform::symbolImage(symbol_.toStdString(), pointSize_, color_, scale);
    if (image.isNull()) return;
    QPainter painter(this);
    // The image's width counts device pixels and the widget's counts logical ones; dividing by the
    // scale lets the two be compared. At scale 2, 28 pixels take 14 units.
    const QSizeF size(image.width() / scale, image.height() / scale);
    painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
}

CardFrame::CardFrame(QWidget* parent)
    : QWidget(parent), fill_(color(ColorRole::primary, 0.055)), stroke_(color(ColorRole::primary, 0.08)) {}

void CardFrame::setColors(const QColor& fill, const QColor& stroke, double radius) {
    fill_ = fill;
    stroke_ = stroke;
    radius_ = radius;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedCard(painter, rect(), radius_, fill_, stroke_);
}

GlyphTile::GlyphTile(int side, double radius, QWidget* child, QWidget* parent)
    : QWidget(parent), radius_(radius) {
    setFixedSize(side, side);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the child to this layout also makes it a child of the tile, which then deletes it.
    layout->addWidget(child, 0, Qt::AlignCenter);
}

void GlyphTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedCard(painter, rect(), radius_, color(ColorRole::primary, 0.08), Qt::transparent, 0);
}

// `section` must not have a layout yet, because Qt refuses a second one. The caller adds its
// content to the returned column, not to the section.
QVBoxLayout* cardColumn(QWidget* section, const QMargins& inner, int spacing, CardFrame** card) {
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(14, 0, 14, 0);
    auto* frame = new CardFrame(section);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(inner);
    column->setSpacing(spacing);
    if (card != nullptr) *card = frame;
    return column;
}

void styleText(QWidget* widget, double size, QFont::Weight weight, ColorRole role, bool monospacedDigits) {
    widget->setFont(systemFont(size, weight, monospacedDigits));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color(role));
    widget->setPalette(palette);
}

QLabel* sectionHeader(const QString& title, QWidget* parent) {
    // Upper-casing happens here once; code that sets new text on the label later has to do it
    // itself.
    auto* label = new QLabel(title.toUpper(), parent);
    QFont font = systemFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::secondary, 0.85));
    label->setPalette(palette);
    label->setContentsMargins(2, 0, 0, 0);
    return label;
}

HoverTileButton::HoverTileButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(120);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    // The slot holds its own copy of the action for as long as the button lives. An empty function
    // makes a click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// The hint comes from the layout's content, so a tile grows with its symbol and title; 80 × 30
// serves a tile that has no layout. minimumSizeHint returns the same value.
QSize HoverTileButton::sizeHint() const {
    return layout() != nullptr ? layout()->sizeHint() : QSize(80, 30);
}

// Starts from the current progress_ rather than from an end point, so a pointer that leaves
// halfway causes no jump: at 0.4 the tile fades from 0.4 to 0. The full 120 ms is used whatever
// distance is left.
void HoverTileButton::animateTo(double target) {
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void HoverTileButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    animateTo(1.0);
    QAbstractButton::enterEvent(event);
}

void HoverTileButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    animateTo(0.0);
    QAbstractButton::leaveEvent(event);
}

void HoverTileButton::hideEvent(QHideEvent* event) {
    // A hidden panel gets no leave event when the pointer goes elsewhere (a window the tile
    // opened, say): the tile would come back highlighted. Shown under the pointer, it gets an
    // enter event again.
    hovered_ = false;
    // Stopped before progress_ is cleared, since a running animation would go on writing values
    // into it.
    animation_->stop();
    progress_ = 0;
    QAbstractButton::hideEvent(event);
}

void HoverTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Both opacities are interpolated by progress_: 0 gives 0.055 and 0.08, the same as a default
    // CardFrame, 0.5 gives 0.0875 and 0.12, and 1 gives 0.12 and 0.16.
    const double fill = 0.055 + (0.12 - 0.055) * progress_;
    const double stroke = 0.08 + (0.16 - 0.08) * progress_;
    paintRoundedCard(painter, rect(), 12, color(ColorRole::primary, fill), color(ColorRole::primary, stroke));
}

HoverTileButton* macActionTile(const QString& icon, const QString& title, std::function<void()> action,
                               QWidget* parent) {
    auto* tile = new HoverTileButton(std::move(action), parent);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(9, 8, 9, 8);
    row->setSpacing(6);
    row->addWidget(new SymbolView(icon, 11.5, ColorRole::secondary, 1.0, tile));
    auto* label = new QLabel(title, tile);
    label->setTextFormat(Qt::PlainText);  // titles may carry a phone app's name
    label->setFont(systemFont(11.5, QFont::Medium));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::primary));
    label->setPalette(palette);
    row->addWidget(label);
    // The stretch takes the spare width and holds symbol and title at the leading edge, until
    // setTileTitle gives the label a far larger factor.
    row->addStretch(1);
    tile->setAccessibleName(title);
    return tile;
}

HoverTileButton* symbolTileButton(const QString& icon, std::function<void()> action, QWidget* parent) {
    auto* tile = new HoverTileButton(std::move(action), parent);
    // The fixed size overrides the expanding policy set in the constructor. With no QLabel inside,
    // setTileTitle leaves such a tile alone and tileTitle returns an empty string, while the icon
    // functions work.
    tile->setFixedSize(28, 31);
    auto* box = new QHBoxLayout(tile);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new SymbolView(icon, 11, ColorRole::secondary, 1.0, tile), 0, Qt::AlignCenter);
    return tile;
}

namespace {

// Besides storing the title, the presence of this property marks a label that setTileTitle has
// already prepared.
const char* const fullTitleProperty = "daverostFullTitle";

void elideTitle(QLabel* label) {
    const QString full = label->property(fullTitleProperty).toString();
    const QString shown =
        label->width() > 0 ? label->fontMetrics().elidedText(full, Qt::ElideRight, label->width()) : full;
    // Setting text can trigger another layout pass, so an unchanged result is not set again on
    // each resize.
    if (label->text() != shown) label->setText(shown);
}

// Keeps a tile's title on one line within the width it gets, ending it with an ellipsis.
class TitleElider : public QObject {
  public:
    using QObject::QObject;

  protected:
    // The cast relies on the filter being installed on labels alone. Returning false lets the
    // label handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) elideTitle(static_cast<QLabel*>(watched));
        return false;
    }
};

}  // namespace

void setTileTitle(HoverTileButton* tile, const QString& title) {
    auto* label = tile->findChild<QLabel*>();
    if (label == nullptr) return;
    // The property is missing only on the first call, so the sizing rules and the event filter are
    // set up once per label.
    if (!label->property(fullTitleProperty).isValid()) {
        // An ignored width hint and a minimum width of 1 let the layout make the label narrower
        // than its text; otherwise a long title would widen the tile instead of being elided.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumSize(1, label->fontMetrics().height());
        // The title, not the trailing space, takes the tile's width.
        if (auto* row = qobject_cast<QBoxLayout*>(tile->layout())) row->setStretchFactor(label, 1000);
        // The filter is a child of the label and is deleted with it.
        label->installEventFilter(new TitleElider(label));
    } else if (label->property(fullTitleProperty).toString() == title) {
        return;
    }
    // Stored before eliding, because elideTitle reads the full title from the property.
    label->setProperty(fullTitleProperty, title);
    elideTitle(label);
    tile->setAccessibleName(title);
}

QString tileTitle(const HoverTileButton* tile) {
    const auto* label = tile->findChild<QLabel*>();
    if (label == nullptr) return {};
    const QVariant full = label->property(fullTitleProperty);
    // Until setTileTitle has run there is no property, and the label's text is still the whole
    // title.
    return full.isValid() ? full.toString() : label->text();
}

void setTileIcon(HoverTileButton* tile, const QString& icon) {
    if (auto* symbol = tile->findChild<SymbolView*>()) symbol->setSymbol(icon);
}

QString tileIcon(const HoverTileButton* tile) {
    const auto* symbol = tile->findChild<SymbolView*>();
    return symbol != nullptr ? symbol->symbol() : QString();
}

// The position arrives in the widget's coordinates and is mapped to the screen for the popup. The
// widget is also the connection's context, so the raw pointer captured here is not used after its
// deletion.
void attachContextMenu(QWidget* widget, std::function<std::unique_ptr<QMenu>()> build) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [widget, build = std::move(build)](const QPoint& at) {
                         platform::popUpItemMenu(widget, widget->mapToGlobal(at), build());
                     });
}

// Symbol and help text are compared separately, so one can change without touching the other.
// Tooltip and accessible name are kept equal.
void NotificationActionButton::setSymbol(const QString& icon, const QString& helpText) {
    if (icon != icon_) {
        icon_ = icon;
        update();
    }
    if (helpText != toolTip()) {
        setToolTip(helpText);
        setAccessibleName(helpText);
    }
}

NotificationActionButton::NotificationActionButton(const QString& icon, const QString& helpText,
                                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setToolTip(helpText);
    setAccessibleName(helpText);
    setFixedSize(28, 26);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void NotificationActionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NotificationActionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NotificationActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedCard(painter, rect(), 6, color(ColorRole::primary, hovered_ ? 0.14 : 0.04), Qt::transparent,
                     0);
    const double scale = devicePixelRatioF();
    const QImage image = platform::symbolImage(
        icon_.toStdString(), 10.5, color(hovered_ ? ColorRole::primary : ColorRole::secondary), scale);
    // Without an image, the button still shows its background.
    if (!image.isNull()) {
        const QSizeF size(image.width() / scale, image.height() / scale);
        painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image);
    }
}

Spinner::Spinner(int side, QWidget* parent) : QWidget(parent), side_(side), timer_(new QTimer(this)) {
    setFixedSize(side, side);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make a turn, so at 80 ms a step it takes 960 ms; 330 wraps to
        // 0.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner causes no wake-ups.
void Spinner::showEvent(QShowEvent*) {
    timer_->start();
}
void Spinner::hideEvent(QHideEvent*) {
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    const double radius = side_ / 2.0;
    for (int i = 0; i < 12; ++i) {
        // Opacity rises around the circle from 0.25 at i = 0 to 1 at i = 11, giving a tail behind
        // the brightest spoke. For side 16 the pen is 1.6 wide and the spokes run from 3.6 to 7.2,
        // so the round caps end at the radius of 8.
        painter.setPen(QPen(color(ColorRole::secondary, 0.25 + 0.75 * i / 11.0), side_ / 10.0, Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(30);
    }
}

}  // namespace daverost::panel
