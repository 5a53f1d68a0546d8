#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace daverost {

class H264DisplayView;

// The phone screen window: the live picture above a slim bar with the phone's navigation
// buttons, a one-line status text and a full-screen button. Kept after closing and shown again.
class PhoneScreenWindow : public QWidget {
  public:
    PhoneScreenWindow();

    H264DisplayView* displayView() const { return displayView_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QWidget* bar() const { return bar_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* homeButton() const { return home_; }
    QToolButton* recentsButton() const { return recents_; }
    QToolButton* fullScreenButton() const { return fullScreen_; }

    std::function<void()> onClose;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QToolButton* makeNavButton(const char* symbol, const QString& tooltip);

    H264DisplayView* displayView_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* home_ = nullptr;
    QToolButton* recents_ = nullptr;
    QToolButton* fullScreen_ = nullptr;
};

}  // namespace daverost
