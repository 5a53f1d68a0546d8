#pragma once

#include <QAbstractButton>

class QLabel;

namespace daverost::panel {

class ElidedLabel;

// One cell of the per-app count grid: the count on a capsule and the app's name.
class NotificationCountCell : public QAbstractButton {
  public:
    explicit NotificationCountCell(QWidget* parent = nullptr);
    void update(const QString& app, long long count);
    QString app() const;
    QString countText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QLabel* count_;
    ElidedLabel* app_;
};

}  // namespace daverost::panel
