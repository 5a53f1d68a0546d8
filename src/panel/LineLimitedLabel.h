#pragma once

#include <QWidget>

#include "panel/PanelStyle.h"

namespace daverost::panel {

// A text that wraps onto at most `maxLines` lines (0: as many as it needs) and ends the last
// one with an ellipsis when it does not fit; a single line may instead lose its middle.
class LineLimitedLabel : public QWidget {
  public:
    enum class Elide { end, middle };
    LineLimitedLabel(const QFont& font, const QColor& color, int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }
    void setElide(Elide elide);
    void setColor(const QColor& color);
    // The lines as drawn at the current width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QStringList linesFor(int width) const;
    QStringList layoutLines(int width) const;
    void forgetLines();

    QString text_;
    QFont font_;
    QColor color_;
    int maxLines_;
    Elide elide_ = Elide::end;
    mutable int cachedWidth_ = -1;
    mutable QStringList cachedLines_;
};

}  // namespace daverost::panel
