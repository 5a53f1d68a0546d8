#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"
#include "screen/AppIconCache.h"
#include "screen/PhoneWindowsDependencies.h"

class QLabel;
class QLineEdit;

namespace daverost {

class DockBridge;
class MacPhoneDesktopController;
class MacPhoneDesktopModel;
class PhoneWindowsHost;
class SymbolButton;

// The desktop-style home: a top bar (phone, search, window size, battery, date and time, full
// screen), a grid of the phone's apps and a dock of pinned and running apps.
class MacPhoneDesktopView : public QWidget {
  public:
    static constexpr int gridIconWidth = 108;
    static constexpr int gridSpacing = 14;

    // Its full-screen and power buttons act on `controller`, which built it.
    MacPhoneDesktopView(MacPhoneDesktopController& controller, PhoneWindowsHost& host, DockBridge& bridge,
                        MacPhoneDesktopModel& model, QWidget* parent = nullptr);

    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Lays the grid's icons out in as many columns as its viewport holds, when that changed.
    void placeGridIcons();
    QWidget* makeIcon(const VirtualAppTask& app, bool running, bool dock, QWidget* area);
    // The grid and the dock from the apps they show.
    void rebuildGrid();
    void rebuildDock();
    void closeApp(const std::string& packageName);

    MacPhoneDesktopController& controller_;
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    MacPhoneDesktopModel& model_;
    QLabel* phoneName_;
    QLineEdit* search_;
    SymbolButton* sizeSwitch_;
    SymbolButton* battery_;
    QLabel* clock_;
    QWidget* spinner_;
    QWidget* grid_;
    QWidget* gridScroll_;
    QWidget* gridViewport_;
    std::vector<QWidget*> gridIcons_;
    int gridColumns_ = 0;
    QWidget* dock_;
    // The apps each area shows, in its order, and which of them have a window running; the
    // dock's close-all button says how many windows run (none before the dock is first built).
    std::vector<VirtualAppTask> gridApps_;
    std::vector<bool> gridRunning_;
    std::vector<VirtualAppTask> dockApps_;
    std::vector<bool> dockRunning_;
    std::optional<std::size_t> dockRunningCount_;
    AppIconCache icons_;
};

// The desktop-style home window. Nothing else opens it; show() is its whole entry. The window
// is built once and kept; its model lives as long as the controller.
class MacPhoneDesktopController {
  public:
    // Built by main() through configureShared(), or on the stand-ins on first use.
    static MacPhoneDesktopController& shared();
    // Builds the shared controller; false when it was already asked for (and so built without these).
    static bool configureShared(PhoneWindowsDependencies dependencies);
    MacPhoneDesktopController(PhoneWindowsHost& host, DockBridge& bridge);
    ~MacPhoneDesktopController();

    void show(bool fullscreen);
    void toggleFullscreen();
    void close();
    QWidget* window() const { return window_; }
    MacPhoneDesktopModel& model() { return *model_; }

  private:
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    std::unique_ptr<MacPhoneDesktopModel> model_;
    QWidget* window_ = nullptr;
};

}  // namespace daverost
