/*
 * Presents one phone as a card: name and link on the left, signal, battery and address on the
 * right, and at most one cable row below. The constructor builds the whole widget tree once;
 * update() then changes texts, symbols and visibility. The choice of link text, battery look and
 * cable row comes from separate rule functions, so the card only displays their results. The query
 * methods read back what the widgets hold and are meaningful after the first update().
 */
#include "panel/DeviceCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/ElidedLabel.h"
#include "panel/PanelRules.h"
#include "panel/PanelWidgets.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost::panel {

// Four bars of rising height, lit up to the signal level.
class SignalBars : public QWidget {
  public:
    // Width is 4 bars of 2.2 and 3 gaps of 1.5 plus 1 spare: 14.3, cut to 14, while the last bar
    // ends at 13.3. Height 10 is that of the tallest bar.
    explicit SignalBars(QWidget* parent) : QWidget(parent) {
        setFixedSize(static_cast<int>(4 * 2.2 + 3 * 1.5 + 1), 10);
    }
    void setLevel(std::int64_t level) {
        level_ = level;
        update();
    }
    std::int64_t level() const { return level_; }

  protected:
    // Bars stand on the bottom edge. Bar 1 is 4 high and starts at x 0, y 6; bar 4 is 10 high and
    // starts at x 11.1, y 0. Unlit bars are drawn as well, at a quarter of the opacity, so the
    // full scale stays visible.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int bar = 1; bar <= 4; ++bar) {
            const double barHeight = 2.0 * bar + 2.0;
            const QRectF rect((bar - 1) * (2.2 + 1.5), height() - barHeight, 2.2, barHeight);
            painter.setBrush(color(ColorRole::primary, signalBarLit(level_, bar) ? 1.0 : 0.25));
            painter.drawRoundedRect(rect, 0.75, 0.75);
        }
    }

  private:
    // A negative level means no reading; DeviceCard::update() hides the bars for it.
    std::int64_t level_ = -1;
};

namespace {

QLabel* label(const QString& text, double size, QFont::Weight weight, ColorRole role, QWidget* parent,
              bool digits = false) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    styleText(result, size, weight, role, digits);
    return result;
}

// Text from the phone: one or two lines at most, cut with "…".
ElidedLabel* elidedLabel(int lines, double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    auto* result = new ElidedLabel(lines, parent);
    styleText(result, size, weight, role);
    return result;
}

}  // namespace

// Both the retry button and the switch button call retryUsbTunnel. Each handler holds its own copy
// and skips an empty function.
DeviceCard::DeviceCard(std::function<void()> retryUsbTunnel, QWidget* parent) : QWidget(parent) {
    CardFrame* card = nullptr;
    auto* column = cardColumn(this, QMargins(12, 12, 12, 12), 10, &card);

    auto* first = new QHBoxLayout;
    first->setSpacing(11);
    glyph_ = new SymbolView(QStringLiteral("iphone.gen3"), 18, ColorRole::primary);
    first->addWidget(new GlyphTile(38, 9, glyph_, card));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = elidedLabel(1, 13, QFont::DemiBold, ColorRole::primary, card);
    names->addWidget(name_);
    auto* link = new QHBoxLayout;
    link->setSpacing(5);
    linkIcon_ = new SymbolView(QStringLiteral("wifi"), 9.5, ColorRole::secondary);
    linkText_ = label(QString(), 10.5, QFont::Normal, ColorRole::secondary, card);
    link->addWidget(linkIcon_);
    link->addWidget(linkText_);
    link->addStretch(1);
    names->addLayout(link);
    first->addLayout(names);
    first->addStretch(1);

    auto* status = new QVBoxLayout;
    status->setSpacing(3);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    // A widget of its own rather than a bare layout, so bars and carrier can be hidden with a
    // single call.
    signalGroup_ = new QWidget(card);
    auto* signal = new QHBoxLayout(signalGroup_);
    signal->setContentsMargins(0, 0, 0, 0);
    signal->setSpacing(3);
    bars_ = new SignalBars(signalGroup_);
    carrier_ = elidedLabel(1, 10, QFont::Medium, ColorRole::secondary, signalGroup_);
    signal->addWidget(bars_, 0, Qt::AlignVCenter);
    signal->addWidget(carrier_);
    statusRow->addWidget(signalGroup_);
    auto* batteryGroup = new QHBoxLayout;
    batteryGroup->setSpacing(4);
    battery_ = new SymbolView(QStringLiteral("battery.100"), 12.5, ColorRole::secondary);
    percent_ = label(QString(), 11, QFont::DemiBold, ColorRole::primary, card, true);
    batteryGroup->addWidget(battery_);
    batteryGroup->addWidget(percent_);
    statusRow->addLayout(batteryGroup);
    status->addLayout(statusRow);
    address_ = label(QString(), 9.5, QFont::Normal, ColorRole::secondary, card, true);
    status->addWidget(address_, 0, Qt::AlignRight);
    first->addLayout(status);
    column->addLayout(first);

    hintRow_ = new QWidget(card);
    auto* hint = new QHBoxLayout(hintRow_);
    hint->setContentsMargins(0, 2, 0, 0);
    hint->setSpacing(8);
    hint->addWidget(new SymbolView(QStringLiteral("cable.connector"), 11.5, ColorRole::secondary));
    hint_ = elidedLabel(2, 10, QFont::Normal, ColorRole::secondary, hintRow_);
    hint->addWidget(hint_, 1);
    auto* retry = new QPushButton(QStringLiteral("Ponów"), hintRow_);
    retry->setFont(systemFont(10));
    connect(retry, &QPushButton::clicked, this, [retryUsbTunnel] {
        if (retryUsbTunnel) retryUsbTunnel();
    });
    hint->addWidget(retry);
    column->addWidget(hintRow_);

    switchButton_ = new QPushButton(QStringLiteral("Przełącz na kabel USB-C"), card);
    switchButton_->setFont(systemFont(11, QFont::Medium));
    const double scale = std::max(1.0, devicePixelRatioF());
    QPixmap cable =
        QPixmap::fromImage(platform::symbolImage("cable.connector", 11, color(ColorRole::primary), scale));
    switchButton_->setIcon(QIcon(cable));
    switchButton_->setIconSize(QSize(13, 13));
    connect(switchButton_, &QPushButton::clicked, this, [retryUsbTunnel] {
        if (retryUsbTunnel) retryUsbTunnel();
    });
    column->addWidget(switchButton_);
}

// Takes the full device data on each call and rewrites every changeable part, so nothing from a
// previously shown device remains.
void DeviceCard::update(const DiscoveredDevice& device, bool usbTunnelActive, bool usbConnected,
                        const std::optional<QString>& usbSetupHint) {
    glyph_->setSymbol(usbTunnelActive ? QStringLiteral("cable.connector") : QStringLiteral("iphone.gen3"));
    name_->setText(QString::fromStdString(device.name));
    const LinkLine line = linkLine(usbTunnelActive, usbConnected);
    linkIcon_->setSymbol(line.symbol);
    linkText_->setText(line.text);

    const QString carrier = QString::fromStdString(device.carrierName);
    // The group shows if either half has something to say. Level -1 with a carrier name shows the
    // name alone, level 0 with no name shows the bars alone, and -1 with no name hides the group.
    signalGroup_->setVisible(device.signalLevel >= 0 || !carrier.isEmpty());
    bars_->setVisible(device.signalLevel >= 0);
    bars_->setLevel(device.signalLevel);
    carrier_->setVisible(!carrier.isEmpty());
    carrier_->setText(carrier);

    // The panel:: prefix is needed: inside the class, the members batterySymbol() and
    // batteryColor() hide the free functions of the same names.
    battery_->setSymbol(panel::batterySymbol(device.isCharging, device.batteryPct));
    batteryColor_ = color(panel::batteryColor(device.batteryPct));
    battery_->setColor(panel::batteryColor(device.batteryPct));
    percent_->setText(QString::number(device.batteryPct) + QStringLiteral("%"));
    // Over the tunnel the loopback address takes the place of the phone's network address.
    address_->setText(usbTunnelActive ? QStringLiteral("127.0.0.1")
                                      : QString::fromStdString(device.ipAddress));

    // One enum value decides both rows, so the hint and the switch button are never shown
    // together.
    const CableRow row = cableRow(usbSetupHint.has_value(), usbConnected, usbTunnelActive);
    hintRow_->setVisible(row == CableRow::hint);
    hint_->setText(usbSetupHint.value_or(QString()));
    switchButton_->setVisible(row == CableRow::switchButton);
}

QString DeviceCard::name() const {
    return name_->text();
}
QString DeviceCard::linkText() const {
    return linkText_->text();
}
QString DeviceCard::linkSymbol() const {
    return linkIcon_->symbol();
}
QString DeviceCard::glyphSymbol() const {
    return glyph_->symbol();
}
QString DeviceCard::address() const {
    return address_->text();
}
QString DeviceCard::batteryText() const {
    return percent_->text();
}
QString DeviceCard::batterySymbol() const {
    return battery_->symbol();
}
QColor DeviceCard::batteryColor() const {
    return batteryColor_;
}
// isHidden() reflects the card's own setVisible() calls; isVisible() would also be false whenever
// the window itself is not shown.
bool DeviceCard::signalGroupShown() const {
    return !signalGroup_->isHidden();
}
bool DeviceCard::signalBarsShown() const {
    return !bars_->isHidden();
}
QString DeviceCard::carrier() const {
    return carrier_->isHidden() ? QString() : carrier_->text();
}
// Goes by the row, not the text: a hint that cableRow() decided against is reported as nullopt.
std::optional<QString> DeviceCard::hint() const {
    if (hintRow_->isHidden()) return std::nullopt;
    return hint_->text();
}
// The retry button lives in the hint row, so the two are shown and hidden together.
bool DeviceCard::retryShown() const {
    return !hintRow_->isHidden();
}
QAbstractButton* DeviceCard::switchButton() const {
    return switchButton_;
}
bool DeviceCard::switchButtonShown() const {
    return !switchButton_->isHidden();
}

}  // namespace daverost::panel
