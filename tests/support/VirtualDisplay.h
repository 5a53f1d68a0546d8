#pragma once

#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace daverost::testing {

// A private X server (Xvfb) on a display number it picks itself, stopped with the test.
// Several tests start one at once; two servers can race for one number and the loser exits
// ("server already active"), so the start is retried.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(int width = 1280, int height = 800, bool blackRoot = false);
    // ":N", or empty when no server could be started.
    const std::string& display() const { return display_; }

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

}  // namespace daverost::testing
