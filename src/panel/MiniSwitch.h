#pragma once

#include <QAbstractButton>

namespace daverost::panel {

// The platform's switch at the mini size: a pill with a knob, accent while on.
class MiniSwitch : public QAbstractButton {
  public:
    explicit MiniSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 15}; }

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace daverost::panel
