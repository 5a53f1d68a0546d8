#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

#include "link/DeviceModels.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace daverost::panel {

class Spinner;

// The pairing sheet: the pairing URL as a QR code, a preview of the key with a copy button,
// and a field for a key typed by hand. Its texts are Polish only.
class PairingView : public QWidget {
  public:
    struct Actions {
        std::function<void()> preparePairing;                  // each time the sheet is shown
        std::function<void(const std::string&)> copyKey;       // the whole Base64 key
        std::function<void()> openManualInput;                 // showManualInput = true
        std::function<void(const QString&)> manualKeyChanged;  // manualKeyInput, two-way
        std::function<void(const QString&)> confirmManualKey;  // "Zatwierdź"
        std::function<void()> dismiss;                         // closes the sheet
    };

    explicit PairingView(Actions actions, QWidget* parent = nullptr);
    void update(const std::optional<PairingPayload>& payload, bool showManualInput,
                const QString& manualKeyInput);

    // The QR image of a text: 10 pixels per module, shown at 210 × 210; null when it can't be made.
    static QImage generateQRCode(const QString& text);

    // For tests.
    bool showsQrCode() const { return !qrImage_.isNull(); }
    std::optional<QString> keyPreviewText() const;
    bool manualFieldShown() const;
    bool confirmEnabled() const;
    QString qrText() const { return qrText_; }
    void typeKey(const QString& text);
    void clickConfirm();
    void clickClose();
    void clickCopy();
    void clickManualLink();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    class QrBox;

    Actions actions_;
    QrBox* qrBox_;
    QImage qrImage_;
    QString qrText_;
    QWidget* keyRow_;
    QLabel* keyPreview_;
    QPushButton* copy_;
    std::string pskBase64_;
    QPushButton* manualLink_;
    QWidget* manualBox_;
    QLineEdit* field_;
    QPushButton* confirm_;
    QPushButton* close_;
};

}  // namespace daverost::panel
