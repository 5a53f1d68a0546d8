#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <string>

namespace daverost {

// A flat button of the dock and its windows: an optional filled shape, a system symbol and an
// optional text beside it. Takes no keyboard focus, so clicking it leaves the focus where it was.
class SymbolButton : public QAbstractButton {
  public:
    enum class Shape { none, rounded, capsule, circle };

    explicit SymbolButton(QWidget* parent = nullptr);

    void setSymbol(const std::string& symbol, double pointSize, const QColor& color);
    void setLabel(const QString& text, double pixelSize, int weight, const QColor& color);
    void setBackground(Shape shape, const QColor& fill, double radius = 0, const QColor& stroke = {},
                       double strokeWidth = 0);
    void setFixedBox(int width, int height);
    void setPadding(int horizontal) { padding_ = horizontal; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    double symbolSize_ = 12;
    QColor symbolColor_ = Qt::white;
    QString label_;
    double labelSize_ = 11;
    int labelWeight_ = 500;
    QColor labelColor_ = Qt::white;
    Shape shape_ = Shape::none;
    QColor fill_;
    double radius_ = 0;
    QColor stroke_;
    double strokeWidth_ = 0;
    int padding_ = 0;
    QSize fixed_;
};

}  // namespace daverost
