#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace daverost {
class AppState;
}

namespace daverost::panel {

// The quick help guide: four cards on the ways to link the phone and on the shortcuts, in the
// language of the application state, with buttons to open the wizard and to close.
class HelpGuideView : public QWidget {
  public:
    struct Card {
        const char* icon;
        const char* titlePolish;
        const char* titleEnglish;
        const char* bodyPolish;
        const char* bodyEnglish;
    };
    static const std::vector<Card>& cards();

    // `openWizard` closes the guide and shows the wizard; `onClose` closes the guide.
    HelpGuideView(AppState& appState, std::function<void()> openWizard, std::function<void()> onClose,
                  QWidget* parent = nullptr);

    // For tests.
    QString heading() const;
    QString subheading() const;
    QString cardTitle(std::size_t index) const;
    QString cardBody(std::size_t index) const;
    QPushButton* wizardButton() const { return wizard_; }
    QPushButton* closeButton() const { return close_; }

  private:
    void refresh();

    AppState& appState_;
    QLabel* heading_;
    QLabel* subheading_;
    std::vector<QLabel*> titles_;
    std::vector<QLabel*> bodies_;
    QPushButton* wizard_;
    QPushButton* close_;
};

}  // namespace daverost::panel
