#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "usb/AdbRunner.h"
#include "usb/TargetSerial.h"

namespace daverost {

// One-shot things done on the phone over adb: a screenshot, a link opened, the camera, a call.
class PhoneActions {
  public:
    struct Screenshot {
        std::optional<Bytes> data;
        std::string transport;
        std::optional<std::string> error;
    };
    using ResolveTarget =
        std::function<TargetSerial(const std::string& adbPath, const std::optional<std::string>& deviceIp)>;

    PhoneActions(const AdbRunner& adb, ResolveTarget resolveTarget)
        : adb_(adb), resolveTarget_(std::move(resolveTarget)) {}

    Screenshot capturePhoneScreenshot(const std::optional<std::string>& deviceIp) const;
    bool openUrlOnPhone(const std::string& url) const;
    bool launchPhoneCamera() const;
    bool dialPhoneNumber(const std::string& number) const;
    static std::optional<std::string> sanitizeDialNumber(const std::string& text);
    // The link test of openUrlOnPhone: lower-case http or https and a well-formed URL.
    static bool isOpenableWebUrl(const std::string& trimmedUrl);

  private:
    // The wireless target of the link, camera and call actions: the saved phone address.
    std::optional<std::string> resolveSavedTarget(std::string* adbPath) const;

    const AdbRunner& adb_;
    ResolveTarget resolveTarget_;
};

}  // namespace daverost
