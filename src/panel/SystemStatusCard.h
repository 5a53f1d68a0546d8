#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace daverost::panel {

class ElidedLabel;

class CardFrame;
class NotificationActionButton;
class SymbolView;

// The status card: the latest status line with its symbol, a close button, and the upload's
// progress bar while one runs. Hidden while there is neither a line nor a progress.
class SystemStatusCard : public QWidget {
  public:
    explicit SystemStatusCard(std::function<void()> clearSystemMessage, QWidget* parent = nullptr);
    void update(const std::optional<QString>& latestSystemMessage, std::optional<double> transferProgress);

    // For tests.
    QString message() const;
    QString symbol() const;
    bool isErrorStyle() const { return error_; }
    bool closeButtonShown() const;
    std::optional<int> progressPercent() const;

  private:
    CardFrame* card_;
    SymbolView* icon_;
    ElidedLabel* message_;
    NotificationActionButton* close_;
    QProgressBar* progress_;
    bool error_ = false;
};

}  // namespace daverost::panel
