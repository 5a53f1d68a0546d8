#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace daverost::panel {

class HoverTileButton;

// The panel's last section, "Połączenie i pomoc": the pairing QR and wireless ADB tiles, the
// tile for another phone, the wizard and guide tiles, and Quit.
class ConnectionHelpSection : public QWidget {
  public:
    struct Actions {
        std::function<void()> showPairing;
        std::function<void()> showWirelessAdb;
        std::function<void()> addDevice;
        std::function<void()> showWizard;
        std::function<void()> showGuide;
        std::function<void()> quit;
    };
    explicit ConnectionHelpSection(Actions actions, QWidget* parent = nullptr);
    void update(bool english, bool isPaired);

    // Row one and row two, for the tiles that join them later.
    QHBoxLayout* firstRow() const { return firstRow_; }
    QHBoxLayout* secondRow() const { return secondRow_; }

    // For tests.
    QString caption() const;
    QString qrTitle() const;
    QString quitTitle() const;
    HoverTileButton* qrTile() const { return qrTile_; }
    HoverTileButton* quitTile() const { return quitTile_; }
    HoverTileButton* wirelessAdbTile() const { return adbTile_; }
    HoverTileButton* addDeviceTile() const { return addDeviceTile_; }
    HoverTileButton* wizardTile() const { return wizardTile_; }
    HoverTileButton* guideTile() const { return guideTile_; }

  private:
    QLabel* caption_;
    HoverTileButton* qrTile_;
    QLabel* qrTitle_;
    HoverTileButton* quitTile_;
    QLabel* quitTitle_;
    HoverTileButton* adbTile_;
    HoverTileButton* addDeviceTile_;
    HoverTileButton* wizardTile_;
    QLabel* wizardTitle_;
    HoverTileButton* guideTile_;
    QLabel* guideTitle_;
    QHBoxLayout* firstRow_;
    QHBoxLayout* secondRow_;
};

}  // namespace daverost::panel
