#pragma once

#include <QWidget>

#include "panel/PanelState.h"

class QLabel;
class QProgressBar;

namespace daverost {
class SymbolButton;
}

namespace daverost::panel {

class LineLimitedLabel;
class SymbolView;

// One transfer: direction, name, path badge and cancel or reveal button; below, the progress
// while it runs, else its outcome.
class TransferRow : public QWidget {
  public:
    enum class Button { none, cancel, reveal };
    TransferRow(const PanelActions& actions, QWidget* parent = nullptr);
    void update(const TransferTaskItem& item);

    // For tests.
    Button button() const { return button_; }
    SymbolButton* rowButton() const { return rowButton_; }
    SymbolView* directionSymbol() const { return direction_; }
    LineLimitedLabel* nameLabel() const { return name_; }
    QString transportText() const;
    QString outcomeText() const;   // empty while running
    double progressShown() const;  // 0…1; -1 when no bar is shown
    QColor directionColor() const { return directionColor_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    const PanelActions& actions_;
    TransferTaskItem item_;
    Button button_ = Button::none;
    SymbolView* direction_;
    QColor directionColor_;
    LineLimitedLabel* name_;
    QLabel* transport_;
    SymbolButton* rowButton_;
    QProgressBar* progress_;
    QLabel* outcome_;
};

}  // namespace daverost::panel
