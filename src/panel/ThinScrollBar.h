#pragma once

#include <QScrollBar>

namespace daverost::panel {

// The panel's vertical scroller: no arrows, no groove, a thin rounded handle. Drawn as one
// copied card, so a repaint of the panel doesn't rasterize a tall gradient.
class ThinScrollBar : public QScrollBar {
  public:
    explicit ThinScrollBar(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace daverost::panel
