#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "FakeAdb.h"
#include "platform/MainQueue.h"
#include "sync/FakeAppState.h"

namespace daverost::testing {

// The application state as the USB bridge reads it.
class BridgeAppState : public FakeAppState {
  public:
    bool isUSBConnected() const override { return usbConnected; }
    void phoneWindowsClosed() override { ++windowsClosed; }
    bool usbConnected = false;
    int windowsClosed = 0;
};

// Runs a blocking bridge operation on a worker thread while this (main) thread serves its
// main-thread reads, as the application's event loop does.
template <typename Operation>
auto runWithMainQueue(platform::ManualMainQueue& main, Operation operation) -> decltype(operation()) {
    auto result = std::async(std::launch::async, std::move(operation));
    main.pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   std::chrono::seconds(60));
    return result.get();
}

// The fake adb's install folder with the fake scrcpy bundled beside it.
inline void installFakeScrcpy(const FakeAdb& adb) {
    const auto folder = adb.root() / "libexec" / "daverost" / "scrcpy";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(FAKE_SCRCPY_PATH, folder / "scrcpy");
    std::ofstream(folder / "scrcpy-server") << "server";
}

}  // namespace daverost::testing
