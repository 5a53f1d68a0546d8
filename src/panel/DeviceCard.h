/*
 * Declares the widget that presents one discovered device together with the state of its USB
 * tunnel. Data comes in through update(), the retry callback is handed over once at construction,
 * and the const getters let tests read what is shown without reaching into the child widgets.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "link/DeviceModels.h"

class QLabel;
class QAbstractButton;
class QPushButton;

namespace daverost::panel {

class ElidedLabel;
class SymbolView;
class SignalBars;

// The active phone: name, link, signal, battery and address, and the cable row.
class DeviceCard : public QWidget {
  public:
    explicit DeviceCard(std::function<void()> retryUsbTunnel, QWidget* parent = nullptr);
    // Having the same name, this hides the update() overloads of QWidget inside the class, so a
    // plain repaint request has to be written as QWidget::update().
    void update(const DiscoveredDevice& device, bool usbTunnelActive, bool usbConnected,
                const std::optional<QString>& usbSetupHint);

    // For tests.
    QString name() const;
    QString linkText() const;
    QString linkSymbol() const;
    QString glyphSymbol() const;
    QString address() const;
    QString batteryText() const;
    QString batterySymbol() const;
    QColor batteryColor() const;
    bool signalGroupShown() const;
    bool signalBarsShown() const;
    QString carrier() const;
    std::optional<QString> hint() const;
    bool retryShown() const;
    bool switchButtonShown() const;
    QAbstractButton* switchButton() const;

  private:
    SymbolView* glyph_;
    ElidedLabel* name_;
    SymbolView* linkIcon_;
    QLabel* linkText_;
    QWidget* signalGroup_;
    SignalBars* bars_;
    ElidedLabel* carrier_;
    SymbolView* battery_;
    QColor batteryColor_;
    QLabel* percent_;
    QLabel* address_;
    QWidget* hintRow_;
    ElidedLabel* hint_;
    QPushButton* switchButton_;
};

}  // namespace daverost::panel
