#pragma once

#include <QString>
#include <QWidget>

#include "panel/PanelStyle.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace daverost::panel {

// Building blocks of the sheets and small windows (pairing sheets, wizard, guide, drop panel).

// A text in the system font at `size`, in a colour of the panel; `wrap` lets it take as many
// lines as it needs.
QLabel* styledLabel(const QString& text, double size, QFont::Weight weight, ColorRole role, QWidget* parent,
                    bool wrap = false);
void setLabelColor(QLabel* label, ColorRole role, double opacity = 1.0);

// Buttons in the platform's looks: plain (no bezel), standard, bordered, prominent (filled accent).
enum class ButtonLook { plain, standard, bordered, prominent };
QPushButton* sheetButton(const QString& title, ButtonLook look, QWidget* parent, bool large = false);
// Gives a button another look.
void setButtonLook(QPushButton* button, ButtonLook look, bool large = false);

// The thin linear progress bar in accent, for values from 0 to 1000.
QProgressBar* linearProgressBar(QWidget* parent);

// A thin horizontal divider line.
QFrame* dividerLine(QWidget* parent);

// A circle filled with accent at 14 % with a symbol in accent on it.
class CircleBadge : public QWidget {
  public:
    CircleBadge(int side, const QString& symbol, double symbolSize, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A rounded box filled with primary at `opacity` (a capsule when `radius` is negative); its
// column holds the rows.
class FilledBox : public QWidget {
  public:
    FilledBox(double opacity, double radius, const QMargins& inset, int spacing, QWidget* parent);
    QVBoxLayout* column() const { return column_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double opacity_;
    double radius_;
    QVBoxLayout* column_;
};

}  // namespace daverost::panel
