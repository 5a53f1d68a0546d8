#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "panel/PanelStyle.h"

class QLabel;
class QMenu;
class QVBoxLayout;
class QVariantAnimation;
class QTimer;

namespace daverost::panel {

// A system symbol in a fixed box, drawn in one colour.
class SymbolView : public QWidget {
  public:
    SymbolView(const QString& symbol, double pointSize, ColorRole role, double opacity = 1.0,
               QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setColor(ColorRole role, double opacity = 1.0);
    void setBoxWidth(int width);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString symbol_;
    double pointSize_;
    QColor color_;
    int boxWidth_ = 0;
};

// A card: cardBackground behind its content and cardBorder over it, with its own inner margins.
class CardFrame : public QWidget {
  public:
    explicit CardFrame(QWidget* parent = nullptr);
    // Replaces the fill and outline (status card, chips).
    void setColors(const QColor& fill, const QColor& stroke, double radius);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor fill_;
    QColor stroke_;
    double radius_ = 12;
};

// A rounded square filled with primary 8 % with one widget centred on it.
class GlyphTile : public QWidget {
  public:
    GlyphTile(int side, double radius, QWidget* child, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double radius_;
};

// Builds a card inside `section` (outer margins 14 left and right) and returns the card's
// column, with the card's inner margins and spacing; `card` receives the frame when asked.
QVBoxLayout* cardColumn(QWidget* section, const QMargins& inner, int spacing, CardFrame** card = nullptr);

// Gives a text widget the panel's font at `size` and a text colour.
void styleText(QWidget* widget, double size, QFont::Weight weight, ColorRole role,
               bool monospacedDigits = false);

// The section caption: the title upper-cased, small, semibold, spaced, secondary at 85 %.
QLabel* sectionHeader(const QString& title, QWidget* parent = nullptr);

// A borderless tile whose fill and outline strengthen while the pointer is over it (0.12 s).
class HoverTileButton : public QAbstractButton {
  public:
    explicit HoverTileButton(std::function<void()> action, QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }
    double hoverProgress() const { return progress_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void animateTo(double target);

    bool hovered_ = false;
    double progress_ = 0;
    QVariantAnimation* animation_;
};

// The action tile: symbol and title on one line, at the leading edge.
HoverTileButton* macActionTile(const QString& icon, const QString& title, std::function<void()> action,
                               QWidget* parent = nullptr);

// A tile without a title: the symbol alone (11 points, medium, secondary) centred in 28 × 31.
HoverTileButton* symbolTileButton(const QString& icon, std::function<void()> action,
                                  QWidget* parent = nullptr);

// The title and symbol of a tile made by macActionTile, changed in place (hover survives).
void setTileTitle(HoverTileButton* tile, const QString& title);
QString tileTitle(const HoverTileButton* tile);
void setTileIcon(HoverTileButton* tile, const QString& icon);
QString tileIcon(const HoverTileButton* tile);

// A context menu on a secondary click, built fresh from `build` each time it opens. It belongs to
// `widget` and goes with it; its entries name what they act on, not the widget.
void attachContextMenu(QWidget* widget, std::function<std::unique_ptr<QMenu>()> build);

// A small icon button (28 × 26) whose fill and symbol colour switch at once on hover.
class NotificationActionButton : public QAbstractButton {
  public:
    NotificationActionButton(const QString& icon, const QString& helpText, std::function<void()> action,
                             QWidget* parent = nullptr);
    bool isHovered() const { return hovered_; }
    const QString& symbol() const { return icon_; }
    void setSymbol(const QString& icon, const QString& helpText);
    QSize sizeHint() const override { return {28, 26}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    QString icon_;
    bool hovered_ = false;
};

// The small spinning progress indicator.
class Spinner : public QWidget {
  public:
    explicit Spinner(int side = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    int side_;
    int angle_ = 0;
    QTimer* timer_;
};

}  // namespace daverost::panel
