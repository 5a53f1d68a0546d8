#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

namespace daverost::testing {

// A desktop of its own for the process: a temporary home, Xvfb and openbox. Made before the
// QApplication, which it points at the display.
class XDesktop {
  public:
    XDesktop();
    bool usable() const { return !display_.display().empty() && windowManagerReady_; }

  private:
    TemporaryHome home_;
    VirtualDisplay display_;
    std::unique_ptr<ChildProcess> windowManager_;
    bool windowManagerReady_ = false;
};

// The main of a test program whose cases need a desktop: parses the test flags and runs the
// cases through `runTests` on a desktop of the program's own (listing them needs none).
int runTestsOnXDesktop(int& argc, char** argv, const std::function<int()>& runTests);

// Serves Qt's event loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
// A shell command's standard output.
std::string run(const std::string& command);

// A key held down in the X server through XTEST, as a hand on it (or a tool that lost its
// release) leaves it, and let go at the latest when this ends, whatever failed meanwhile.
class HeldKey {
  public:
    explicit HeldKey(std::string key);
    ~HeldKey();
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    void release();

  private:
    std::string key_;
    bool down_ = true;
};

// A window that closes on Escape, as `open` shows it and it takes the focus (`focused`), driven
// through the X server's keyboard: Escape closes it; opened again with Escape held down since
// before (a hand on it, or a tool that lost its release), the key's repeats and its release leave
// it `shown`, and the next keystroke closes it.
::testing::AssertionResult closesOnEscapesOfItsOwnOnly(const std::function<void()>& open,
                                                       const std::function<bool()>& focused,
                                                       const std::function<bool()>& shown);

}  // namespace daverost::testing
