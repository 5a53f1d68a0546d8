#pragma once

#include <sys/types.h>

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

#include "platform/ProcessWindows.h"

namespace daverost {

// The rules by which the dock follows the desktop's window. Rectangles are in screen
// coordinates with the origin at the top left, so a window's bottom edge is its bottom().
namespace dock_placement {

constexpr double expandedHeight = 52;
constexpr double collapsedWidth = 160;
constexpr double collapsedHeight = 16;
constexpr double densityThreshold = 40;

// The largest window of at least 100 × 100 of the process; of equal areas the frontmost (the
// list runs front to back).
std::optional<QRectF> followedWindow(const std::vector<platform::ScreenWindow>& windows, pid_t pid);

// Whether the dock shows: the followed process is in front, or we are and a popover is shown
// or the dock itself has the focus.
bool followsActiveWindow(std::optional<pid_t> activePid, pid_t targetPid, pid_t ownPid, bool popoverVisible,
                         bool dockIsKey);

// The pointer band that keeps the dock expanded: taller while it is expanded (84) than the
// band that expands a collapsed one (46); both reach 8 below the window.
bool pointerInHoverBand(const QRectF& window, const QPointF& pointer, bool currentlyExpanded);

bool shouldExpand(bool desktopHomeFocused, bool pinned, bool popoverOpen, bool hovering);

// Where the dock goes over the window.
QRectF dockFrame(const QRectF& window, bool expanded);
// The dock's place before any window was found: centred low on the screen's usable area.
QRectF firstShowFrame(const std::optional<QRectF>& availableScreen);
// A move is worth it only when some edge is more than half a point off.
bool needsMove(const QRectF& current, const QRectF& target);
// A popover sits above the dock's right end.
QRectF popoverFrame(const QRectF& dock, double width, double height, double rightInset);

// Decides when a window width is reported to the phone: after a change of more than 40 since
// the last scheduled report (the first width after a reset always counts).
class DensityReportGate {
  public:
    // True when a report of this width should be scheduled; the width is then remembered.
    bool shouldReport(double width);
    void reset() { lastWidth_ = 0; }
    double lastWidth() const { return lastWidth_; }

  private:
    double lastWidth_ = 0;
};

}  // namespace dock_placement
}  // namespace daverost
