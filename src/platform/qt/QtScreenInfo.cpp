/*
 * Describes the primary screen, or else the first one listed, as ScreenMetrics, and returns
 * nothing when there is no screen.
 */
#include "platform/qt/QtScreenInfo.h"

#include <QGuiApplication>
#include <QScreen>

namespace daverost::platform {

std::optional<ScreenMetrics> QtScreenInfo::mainScreen() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        if (screens.isEmpty()) return std::nullopt;
        screen = screens.first();
    }
    // A 3840×2160 panel at ratio 2 is reported as 1920×1080 with 2.0.
    const QRect frame = screen->geometry();
    return ScreenMetrics{screen->devicePixelRatio(), static_cast<double>(frame.width()),
                         static_cast<double>(frame.height()), 0.0};
}

}  // namespace daverost::platform
