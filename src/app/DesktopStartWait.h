#pragma once

#include <chrono>
#include <functional>

namespace daverost {

// The wait for a phone desktop window that was just asked for, before an app is opened on it:
// up to 25 checks 250 ms apart; once it runs, 700 ms more for its display to settle. A desktop
// that never shows ends the wait after the last check; the caller goes on either way.
// Blocks (through `pause`); `isRunning` is asked after each pause.
struct DesktopStartWait {
    using Pause = std::function<void(std::chrono::milliseconds)>;

    static constexpr int checks = 25;
    static constexpr std::chrono::milliseconds checkInterval{250};
    static constexpr std::chrono::milliseconds settleTime{700};

    static void run(const Pause& pause, const std::function<bool()>& isRunning);
};

}  // namespace daverost
