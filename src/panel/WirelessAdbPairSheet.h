#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "panel/WirelessAdbPairState.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace daverost::panel {

// The sheet that pairs adb with a phone over Wi-Fi, by the phone scanning a QR code or by the
// address and six-digit code the phone shows. Polish only. The panel presents it over its
// content; each presentation gets a state of its own.
class WirelessAdbPairSheet : public QWidget {
  public:
    // `close` lowers the sheet's flag on the application state.
    explicit WirelessAdbPairSheet(std::function<void()> close, QWidget* parent = nullptr);
    void setServices(WirelessAdbServices services) { services_ = std::move(services); }

    // The sheet was raised: a fresh state and the address of the active phone offered. Its QR
    // pairing runs only while the sheet is on screen (the panel may be closed when it is raised).
    void presented(const std::optional<std::string>& activeDeviceAddress);
    // The sheet was lowered, whatever closed it: its QR pairing stops.
    void dismissed();

    const std::shared_ptr<WirelessAdbPairState>& state() const { return state_; }
    QPushButton* modeButton(WirelessAdbPairMode mode) const;
    QLineEdit* hostField() const { return hostField_; }
    QLineEdit* codeField() const { return codeField_; }
    QPushButton* pairButton() const { return pairButton_; }
    QPushButton* newQrButton() const { return newQrButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* statusDetailLabel() const { return statusDetail_; }
    bool statusIsSuccess() const;
    bool statusIsError() const { return state_ && state_->statusIsError; }
    bool qrShown() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class QrView;
    void cancel();
    void refresh();
    std::function<void()> closeAction();

    std::function<void()> close_;
    WirelessAdbServices services_;
    std::shared_ptr<WirelessAdbPairState> state_;
    bool raised_ = false;
    QPushButton* qrTab_;
    QPushButton* codeTab_;
    QWidget* qrPage_;
    QWidget* codePage_;
    QrView* qrView_;
    QLineEdit* hostField_;
    QLineEdit* codeField_;
    QLabel* status_;
    QLabel* statusDetail_;
    QPushButton* cancelButton_;
    QPushButton* newQrButton_;
    QPushButton* pairButton_;
};

}  // namespace daverost::panel
