#pragma once

#include <QWidget>

class QLabel;

namespace daverost::panel {

class ElidedLabel;

// While no phone is active: a spinner and the connection's status line.
class SearchingCard : public QWidget {
  public:
    explicit SearchingCard(QWidget* parent = nullptr);
    void update(const QString& statusMessage);
    QString text() const;

  private:
    ElidedLabel* message_;
};

}  // namespace daverost::panel
