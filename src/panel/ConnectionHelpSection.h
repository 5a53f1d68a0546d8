#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace daverost::panel {

class HoverTileButton;

// The panel's last section, "Połączenie i pomoc": the pairing QR tile and Quit. The other
// tiles (wireless ADB, another phone, the wizard and the guide) are added with their windows.
class ConnectionHelpSection : public QWidget {
  public:
    ConnectionHelpSection(std::function<void()> showPairing, std::function<void()> quit,
                          QWidget* parent = nullptr);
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

  private:
    QLabel* caption_;
    HoverTileButton* qrTile_;
    QLabel* qrTitle_;
    HoverTileButton* quitTile_;
    QLabel* quitTitle_;
    QHBoxLayout* firstRow_;
    QHBoxLayout* secondRow_;
};

}  // namespace daverost::panel
