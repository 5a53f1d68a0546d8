#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "usb/UsbBridgeManager.h"

namespace daverost::testing {

// A temporary install folder whose bundled adb is tests/fakes/fake_adb.py: a manager configured
// with it finds that adb first and nothing else.
class FakeAdb {
  public:
    FakeAdb();
    ~FakeAdb();
    FakeAdb(const FakeAdb&) = delete;
    FakeAdb& operator=(const FakeAdb&) = delete;

    void setScenario(const nlohmann::json& scenario) const;
    // Every argument list adb was run with, in order.
    std::vector<std::vector<std::string>> calls() const;
    // Waits until at least `count` runs are logged.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path adbPath() const { return root_ / "libexec" / "daverost" / "adb"; }
    std::filesystem::path logPath() const { return root_ / "libexec" / "daverost" / "adb-log.jsonl"; }
    UsbBridgeManager::Configuration configuration() const;

  private:
    std::filesystem::path root_;
};

using Args = std::vector<std::string>;

// The companion app's permission line as the phone must receive it, written out here so that a
// change of the code's copy shows.
inline const std::string expectedGrantLine =
    "pm grant com.quorvane.app android.permission.WRITE_SECURE_SETTINGS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.READ_SMS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.SEND_SMS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.READ_CONTACTS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.CALL_PHONE 2>/dev/null; "
    "cmd notification allow_listener com.quorvane.app/com.quorvane.app.core.sync.NotificationMirrorService "
    "2>/dev/null; true";

}  // namespace daverost::testing
