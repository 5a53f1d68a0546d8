#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QProgressBar;
class QPushButton;

namespace daverost {
class AppState;
}

namespace daverost::panel {

class SymbolView;

// The drop-to-phone panel's content: a dashed drop area that sends every dropped file to the
// phone, the progress of the current transfer, its outcome line and a button for the chooser.
class DropZoneView : public QWidget {
  public:
    struct Actions {
        std::function<void(const std::filesystem::path&)> sendFile;  // one send per dropped item
        std::function<void()> pickAndSend;                           // "Wybierz plik"
    };
    DropZoneView(AppState& appState, Actions actions, QWidget* parent = nullptr);

    // For tests.
    QWidget* dropArea() const;
    QString bottomLine() const;
    bool progressShown() const;
    bool highlighted() const;
    QPushButton* chooseButton() const { return choose_; }

  private:
    class DropArea;
    void refresh();

    AppState& appState_;
    Actions actions_;
    DropArea* dropArea_;
    SymbolView* symbol_;
    QProgressBar* progress_;
    QWidget* line_;
    QString lineText_;
    QPushButton* choose_;
};

}  // namespace daverost::panel
