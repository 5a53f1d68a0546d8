/*
 * Holds the dock's geometry and visibility rules as functions of their arguments, apart from the
 * density gate, which remembers a width. A follow step first decides whether the dock may show,
 * then finds the window, tests the pointer, chooses expanded or collapsed and moves the panel if
 * its frame differs. Coordinates grow downwards, so subtracting from a bottom edge moves up.
 */
#include "screen/DockPlacement.h"

#include <algorithm>
#include <cmath>

namespace daverost::dock_placement {

std::optional<QRectF> followedWindow(const std::vector<platform::ScreenWindow>& windows, pid_t pid) {
    std::optional<QRectF> best;
    double bestArea = 0;
    for (const auto& window : windows) {
        if (window.pid != pid || window.width < 100 || window.height < 100) continue;
        const double area = double(window.width) * double(window.height);
        // The comparison is strict, so of equally large windows the first in the list wins.
        if (!best || area > bestArea) {
            best = QRectF(window.x, window.y, window.width, window.height);
            bestArea = area;
        }
    }
    return best;
}

bool followsActiveWindow(std::optional<pid_t> activePid, pid_t targetPid, pid_t ownPid, bool popoverVisible,
                         bool dockIsKey) {
    if (!activePid) return false;
    if (*activePid == targetPid) return true;
    return *activePid == ownPid && (popoverVisible || dockIsKey);
}

bool pointerInHoverBand(const QRectF& window, const QPointF& pointer, bool currentlyExpanded) {
    // The band is taller once expanded, so the dock doesn't flicker at its edge: with the window's
    // bottom at 1000 it opens from y = 954 and stays open down from 916.
    const double band = currentlyExpanded ? 84 : 46;
    return pointer.x() >= window.left() && pointer.x() <= window.right() &&
           pointer.y() >= window.bottom() - band && pointer.y() <= window.bottom() + 8;
}

bool shouldExpand(bool desktopHomeFocused, bool pinned, bool popoverOpen, bool hovering) {
    return desktopHomeFocused || pinned || popoverOpen || hovering;
}

QRectF dockFrame(const QRectF& window, bool expanded) {
    if (expanded) {
        // Leaves 24 on each side within limits: a window 800 wide gives 752, 1200 gives 980, and
        // 400 gives 440, wider than the window itself.
        const double width = std::min(std::max(window.width() - 48, 440.0), 980.0);
        return {window.center().x() - width / 2, window.bottom() - 12 - expandedHeight, width,
                expandedHeight};
    }
    return {window.center().x() - collapsedWidth / 2, window.bottom() - 6 - collapsedHeight, collapsedWidth,
            collapsedHeight};
}

QRectF firstShowFrame(const std::optional<QRectF>& availableScreen) {
    const QRectF screen = availableScreen.value_or(QRectF(0, 0, 1440, 900));
    const double width = std::min(screen.width() - 60, 920.0);
    return {screen.center().x() - width / 2, screen.bottom() - 12 - 54, width, 54};
}

// Panel geometry is in whole pixels while targets can be fractional, so half a pixel is tolerated;
// otherwise a still window could cause a move and raise at each tick.
bool needsMove(const QRectF& current, const QRectF& target) {
    return std::abs(current.x() - target.x()) > 0.5 || std::abs(current.y() - target.y()) > 0.5 ||
           std::abs(current.width() - target.width()) > 0.5 ||
           std::abs(current.height() - target.height()) > 0.5;
}

QRectF popoverFrame(const QRectF& dock, double width, double height, double rightInset) {
    return {dock.right() - width - rightInset, dock.top() - 10 - height, width, height};
}

bool DensityReportGate::shouldReport(double width) {
    // Compares with the last reported width, not the last seen, so a slow resize in small steps
    // still adds up to a report.
    if (std::abs(width - lastWidth_) <= densityThreshold) return false;
    lastWidth_ = width;
    return true;
}

}  // namespace daverost::dock_placement
