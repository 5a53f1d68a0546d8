#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace daverost {
class AppState;
}

namespace daverost::panel {

class CircleBadge;
class SymbolView;

// Where the wizard stands: 0 welcome, 1 pairing, 2 ADB, 3 ready. Only the navigation buttons
// and the controller's show change it.
struct OnboardingModel {
    int step = 0;
    std::function<void()> onChange;
    void setStep(int value) {
        step = value;
        if (onChange) onChange();
    }
};

// The wizard's four pages with the progress capsules and the navigation row. Polish only.
class OnboardingView : public QWidget {
  public:
    // `finish` sets the done flag and closes the window (the controller's close()).
    OnboardingView(AppState& appState, OnboardingModel& model, std::function<void()> finish,
                   QWidget* parent = nullptr);

    static QImage generateQrImage(const QString& text);

    // For tests.
    QPushButton* leftButton() const { return left_; }
    QPushButton* rightButton() const { return right_; }
    QPushButton* wirelessAdbButton() const { return adbButton_; }
    bool capsuleLit(int index) const;
    bool pairingQrShown() const;
    QString connectionText() const;
    bool usbAdbLabelShown() const;
    QString readyTitle() const;
    QString readyDescription() const;
    QString readySymbol() const;
    int shownPage() const;

  private:
    class Progress;
    QWidget* welcomeStep();
    QWidget* pairStep();
    QWidget* adbDesktopStep();
    QWidget* readyStep();
    QWidget* featureRow(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent);
    void refresh();

    AppState& appState_;
    OnboardingModel& model_;
    std::function<void()> finish_;
    Progress* progress_;
    QStackedLayout* pages_;
    QPushButton* left_;
    QPushButton* right_;
    QLabel* qr_;
    QString qrText_;
    SymbolView* connectionSymbol_;
    QLabel* connectionText_;
    QPushButton* adbButton_;
    QWidget* usbAdbLabel_;
    SymbolView* readySymbol_;
    QLabel* readyTitle_;
    QLabel* readyDescription_;
};

}  // namespace daverost::panel
