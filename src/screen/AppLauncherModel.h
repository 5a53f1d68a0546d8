#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "link/VirtualAppTask.h"
#include "screen/LauncherAppList.h"

namespace daverost {

class DockBridge;
class PhoneWindowsHost;

// The launcher's list, search text, loading state and the layout of new app windows
// (daverost_wide_app_window). Main thread only.
class AppLauncherModel : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* wideWindowKey = "daverost_wide_app_window";

    AppLauncherModel(PhoneWindowsHost& host, DockBridge& bridge);

    const std::string& query() const { return query_; }
    const std::vector<VirtualAppTask>& apps() const { return list_.apps(); }
    bool isLoading() const { return list_.isLoading(); }
    bool wideWindowMode() const { return wideWindowMode_; }
    std::vector<VirtualAppTask> filteredApps() const;

    void setQuery(const std::string& query);
    // Stored under the key on every assignment, the same value too.
    void setWideWindowMode(bool wide);

    // Loads the list for the phone in use now; only the latest load, and only while the same
    // phone is in use, is kept.
    void load();
    // On a change of the phone or of the cable flag: load again unless the list has icons.
    void reloadIfWithoutIcons();

  signals:
    void changed();

  private:
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    std::string query_;
    LauncherAppList list_;
    bool wideWindowMode_ = false;
};

}  // namespace daverost
