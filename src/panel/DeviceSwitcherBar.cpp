/*
 * Shows the discovered phones as a row of clickable capsules under a caption, with a button for
 * pairing another one. update() compares the new list and active id with the stored ones and, on a
 * difference, rebuilds the whole row; a click then hands a copy of the chosen device to the
 * selection callback. The row's layout ends in a stretch item, and the code that clears, fills and
 * walks the row depends on it staying last. The remaining methods read the row or click in it for
 * tests.
 */
#include "panel/DeviceSwitcherBar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"
#include "platform/qt/LiteralText.h"

namespace daverost::panel {

namespace {

// One phone in the switcher: a capsule with a dot and the name.
class Chip : public QAbstractButton {
  public:
    // Size, cut text and active look are settled here once. A chip has no setters, so a new name
    // or a new active phone means a new chip, which is what DeviceSwitcherBar::update() makes.
    Chip(const QString& name, bool active, QWidget* parent) : QAbstractButton(parent), active_(active) {
        setText(platform::literalMenuText(name));
        setAccessibleName(name);
        setFont(systemFont(11, active ? QFont::DemiBold : QFont::Normal));
        const QFontMetrics metrics(font());
        const int textWidth = std::min(metrics.horizontalAdvance(name) + 1, maxTextWidth);
        // Left margin 9, dot 6, gap 5, text, right margin 9. A name 60 wide gives 61 + 29 = 90;
        // one 210 wide is held to 150 and gives 179, and its text is then elided to those 150.
        setFixedSize(9 + 6 + 5 + textWidth + 9, std::max(metrics.height(), 6) + 10);
        shown_ = metrics.elidedText(name, Qt::ElideRight, textWidth);
        if (shown_ != name) setToolTip(platform::literalToolTip(name));
    }
    bool active() const { return active_; }
    const QString& shownText() const { return shown_; }

  protected:
    // Draws shown_ instead of the button's own text. The numbers repeat the constructor's sums:
    // the dot starts at 9 and the text at 9 + 6 + 5 = 20, so both places have to change together.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRoundedCard(painter, rect(), height() / 2.0,
                         active_ ? color(ColorRole::accent, 0.18) : color(ColorRole::primary, 0.06),
                         Qt::transparent, 0);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(active_ ? color(ColorRole::green) : color(ColorRole::secondary, 0.45));
        painter.drawEllipse(QRectF(9, (height() - 6) / 2.0, 6, 6));
        painter.setPen(color(ColorRole::primary));
        painter.setFont(font());
        painter.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, shown_);
    }

  private:
    // A long name leaves room for the other phones' chips.
    static constexpr int maxTextWidth = 150;
    bool active_;
    QString shown_;
};

}  // namespace

DeviceSwitcherBar::DeviceSwitcherBar(std::function<void(const DiscoveredDevice&)> selectDevice,
                                     std::function<void()> pairAdditionalDevice, QWidget* parent)
    : QWidget(parent), selectDevice_(std::move(selectDevice)) {
    CardFrame* card = nullptr;
    auto* column = cardColumn(this, QMargins(10, 10, 10, 10), 6, &card);

    auto* title = new QHBoxLayout;
    title->addWidget(new SymbolView(QStringLiteral("ipad.and.iphone"), 10.5, ColorRole::secondary));
    auto* caption = new QLabel(QStringLiteral("Przełącz urządzenie"), card);
    caption->setFont(systemFont(11, QFont::DemiBold));
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::secondary));
    caption->setPalette(palette);
    title->addWidget(caption);
    title->addStretch(1);
    auto* add = new QPushButton(QStringLiteral("+ Nowe"), card);
    add->setFlat(true);
    add->setFont(systemFont(10.5, QFont::Medium));
    add->setStyleSheet(
        QStringLiteral("QPushButton { color: #007AFF; border: none; background: transparent; }"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [pairAdditionalDevice = std::move(pairAdditionalDevice)] {
        // Calling an empty std::function throws, so a bar built without this callback ignores the
        // click.
        if (pairAdditionalDevice) pairAdditionalDevice();
    });
    addButton_ = add;
    title->addWidget(add);
    column->addLayout(title);

    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* strip = new QWidget(scroll);
    chips_ = new QHBoxLayout(strip);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(6);
    // The stretch pushes the chips to the left and stays the last item for the life of the bar;
    // update() counts on it.
    chips_->addStretch(1);
    scroll->setWidget(strip);
    // A chip in the regular font is the font height plus 10, so this leaves 2 pixels to spare: a
    // height of 14 gives a chip of 24 in a strip of 26.
    scroll->setFixedHeight(QFontMetrics(systemFont(11)).height() + 12);
    column->addWidget(scroll);
}

void DeviceSwitcherBar::update(const std::vector<DiscoveredDevice>& devices,
                               const std::optional<std::string>& activeId) {
    // An unchanged list leaves the chips alone, so repeated updates cost no rebuild and don't
    // replace a chip in the middle of a press.
    if (devices == devices_ && activeId == activeId_) return;
    devices_ = devices;
    activeId_ = activeId;
    // Stops at one item, the stretch. takeAt() passes the layout item to the caller, which must
    // delete it, and that does not delete the widget inside. The widget goes through deleteLater()
    // because this may run from the chip's own click, by way of selectDevice_.
    while (chips_->count() > 1) {
        QLayoutItem* item = chips_->takeAt(0);
        if (item->widget() != nullptr) item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const bool active = activeId_ && *activeId_ == devices_[i].id;
        auto* chip = new Chip(QString::fromStdString(devices_[i].name), active, chips_->parentWidget());
        // The handler keeps its own copy. A reference into devices_ would dangle as soon as the
        // next update() replaces the vector.
        const DiscoveredDevice device = devices_[i];
        connect(chip, &QAbstractButton::clicked, this, [this, device] {
            if (selectDevice_) selectDevice_(device);
        });
        // Inserting at i keeps the chips in the order of the list and moves the stretch along
        // behind them.
        chips_->insertWidget(static_cast<int>(i), chip);
    }
}

std::vector<QString> DeviceSwitcherBar::chipNames() const {
    std::vector<QString> names;
    for (const auto& device : devices_) names.push_back(QString::fromStdString(device.name));
    return names;
}

std::vector<QWidget*> DeviceSwitcherBar::chipWidgets() const {
    std::vector<QWidget*> chips;
    for (int i = 0; i < chips_->count(); ++i) {
        // The stretch has no widget, so the cast yields null and it is skipped. Chip has no
        // Q_OBJECT macro, which is why this is a dynamic_cast and not a qobject_cast.
        if (auto* chip = dynamic_cast<Chip*>(chips_->itemAt(i)->widget())) chips.push_back(chip);
    }
    return chips;
}

std::vector<QString> DeviceSwitcherBar::shownChipTexts() const {
    std::vector<QString> texts;
    for (QWidget* chip : chipWidgets()) texts.push_back(static_cast<Chip*>(chip)->shownText());
    return texts;
}

std::optional<QString> DeviceSwitcherBar::activeChip() const {
    for (const auto& device : devices_) {
        // An active id that matches no listed device gives nullopt, the same as having no active
        // id.
        if (activeId_ && *activeId_ == device.id) return QString::fromStdString(device.name);
    }
    return std::nullopt;
}

void DeviceSwitcherBar::clickChip(std::size_t index) {
    // The index must lie within the layout. With three chips, 0 to 2 click a chip, and 3 is the
    // stretch, which has no widget and is passed over.
    if (auto* chip = qobject_cast<QAbstractButton*>(chips_->itemAt(static_cast<int>(index))->widget()))
        chip->click();
}

void DeviceSwitcherBar::clickAddDevice() {
    // The cast holds because the constructor stores a QPushButton in addButton_; the header keeps
    // it as a plain QWidget.
    static_cast<QPushButton*>(addButton_)->click();
}

}  // namespace daverost::panel
