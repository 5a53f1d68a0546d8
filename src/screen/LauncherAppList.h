#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"

namespace daverost {

class DockBridge;
class PhoneWindowsHost;

// The phone's launcher apps as the newest load brought them, for the launcher and the desktop-style
// home alike: an earlier load, or one made for a phone no longer in use, changes nothing when it
// ends. Loading again the list of the phone it is for keeps the list meanwhile and reports a
// change only when the apps differ.
class LauncherAppList {
  public:
    LauncherAppList(PhoneWindowsHost& host, DockBridge& bridge, bool loading);

    const std::vector<VirtualAppTask>& apps() const { return apps_; }
    bool isLoading() const { return loading_; }

    // Starts a load; `changed` runs now and again when the load ends, while `owner` lives (a
    // reload of the list shown: only when it ends with other apps).
    void load(QObject* owner, const std::function<void()>& changed);

  private:
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    std::vector<VirtualAppTask> apps_;
    // The phone the list is of; none before the first load for the phone in use ends.
    std::optional<std::string> listPhone_;
    bool loading_;
    std::uint64_t generation_ = 0;
};

}  // namespace daverost
