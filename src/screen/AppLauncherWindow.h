#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "link/DeviceModels.h"
#include "screen/AppIconCache.h"
#include "screen/LauncherGridLayout.h"
#include "screen/PhoneWindowsDependencies.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace daverost {

class AppLauncherModel;
class DockBridge;
class PhoneWindowsHost;
class SymbolButton;

// The launcher: a searchable grid of the phone's apps; choosing one opens it in a window of
// its own. Escape, a chosen app or Enter on a match call `onClose`.
class AppLauncherWindow : public QWidget {
  public:
    static constexpr const char* title = "Aplikacje z telefonu";

    AppLauncherWindow(PhoneWindowsHost& host, DockBridge& bridge, std::function<void()> onClose);
    ~AppLauncherWindow() override;

    AppLauncherModel& model() { return *model_; }
    QLineEdit* searchField() const { return search_; }
    // The grid's columns as they are laid out now.
    std::optional<LauncherGridLayout> gridLayout() const { return gridLayout_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The list or the search changed: the grid is built again only when its apps differ.
    void modelChanged();
    // Texts, pills and which page shows; the grid stays as it is.
    void refresh();
    void rebuildGrid();
    void placeTiles();
    void openApp(std::size_t filteredIndex);
    void openFirstMatch();

    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    std::function<void()> onClose_;
    std::unique_ptr<AppLauncherModel> model_;
    QLineEdit* search_;
    SymbolButton* clear_;
    QLabel* count_;
    SymbolButton* phonePill_;
    SymbolButton* tabletPill_;
    QStackedWidget* content_;
    QLabel* emptySymbol_;
    QLabel* emptyText_;
    QLabel* emptyDetail_;
    QWidget* grid_;
    bool loadedOnce_ = false;
    std::optional<DiscoveredDevice> lastDevice_;
    bool lastTunnel_ = false;
    // The apps the grid shows, in its order.
    std::vector<VirtualAppTask> filtered_;
    QWidget* viewport_ = nullptr;
    std::vector<QWidget*> tiles_;
    std::optional<LauncherGridLayout> gridLayout_;
    AppIconCache icons_;
};

// Shows, toggles and closes the launcher. Closing it through the hot key, Escape, a choice or
// close() releases the window; its own close button only hides it.
class AppLauncherWindowController {
  public:
    // Built by main() through configureShared(), or on the stand-ins on first use.
    static AppLauncherWindowController& shared();
    // Builds the shared controller; false when it was already asked for (and so built without these).
    static bool configureShared(PhoneWindowsDependencies dependencies);
    AppLauncherWindowController(PhoneWindowsHost& host, DockBridge& bridge);
    ~AppLauncherWindowController();

    void show();
    void toggle();
    void close();
    AppLauncherWindow* window() const { return window_; }

  private:
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    AppLauncherWindow* window_ = nullptr;
};

}  // namespace daverost
