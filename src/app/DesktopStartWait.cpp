/*
 * Alternates pauses and checks; a desktop that never runs costs 25 × 250 ms, 6.25 s of pauses.
 */
#include "app/DesktopStartWait.h"

namespace daverost {

void DesktopStartWait::run(const Pause& pause, const std::function<bool()>& isRunning) {
    for (int check = 0; check < checks; ++check) {
        pause(checkInterval);
        if (isRunning()) {
            pause(settleTime);
            return;
        }
    }
}

}  // namespace daverost
