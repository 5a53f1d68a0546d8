#pragma once

#include <QStringList>
#include <QWidget>

namespace daverost::panel {

// Text that never asks for more width than it is given: it wraps onto at most `maxLines` lines
// and the last one ends in "…" when the rest doesn't fit. Phone names and status texts come from
// outside and can be any length. The whole text is its tooltip while it is cut, shown wrapped.
class ElidedLabel : public QWidget {
  public:
    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);
    // The lines as drawn at the current width.
    QStringList shownLines() const { return lines_; }
    bool isElided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    bool event(QEvent*) override;

  private:
    QStringList layoutLines(int width, bool* elided) const;
    void relayout();

    int maxLines_;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QStringList lines_;
    bool elided_ = false;
};

}  // namespace daverost::panel
