#pragma once

#include <functional>

#include "panel/PanelWidgets.h"

class QLabel;

namespace daverost::panel {

class MiniSwitch;

// A settings tile: symbol (accent while on), title and a mini switch that writes its value.
class CompactToggleTile : public CardFrame {
  public:
    CompactToggleTile(const QString& icon, std::function<void(bool)> setValue, QWidget* parent = nullptr);
    void update(const QString& title, bool on);

    // For tests.
    MiniSwitch* toggle() const { return switch_; }
    QString title() const;
    QColor symbolColor() const { return symbolColor_; }

  private:
    SymbolView* symbol_;
    QColor symbolColor_;
    QLabel* title_;
    MiniSwitch* switch_;
};

}  // namespace daverost::panel
