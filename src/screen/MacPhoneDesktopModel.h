#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"
#include "platform/NotificationCenter.h"
#include "screen/LauncherAppList.h"

namespace daverost {

class DockBridge;
class PhoneWindowsHost;

// The desktop-style home's apps, the packages with a running window, the clock texts and the
// layout of new app windows. Lives for the whole process; main thread only.
class MacPhoneDesktopModel : public QObject {
    Q_OBJECT

  public:
    MacPhoneDesktopModel(
        PhoneWindowsHost& host, DockBridge& bridge,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });
    ~MacPhoneDesktopModel() override;

    const std::vector<VirtualAppTask>& apps() const { return list_.apps(); }
    const std::set<std::string>& runningPackages() const { return runningPackages_; }
    bool isLoading() const { return list_.isLoading(); }
    const std::string& query() const { return query_; }
    const QString& timeString() const { return timeString_; }
    const QString& dateString() const { return dateString_; }
    bool wideWindows() const { return wideWindows_; }
    bool isStarted() const { return timer_.isActive(); }

    void setQuery(const std::string& query);

    void start();
    void stop();
    void updateClock();
    void refreshRunningPackages();
    void loadAppsIfNeeded();
    void toggleWindowSizeMode();
    void openOrFocusApp(const VirtualAppTask& app);

    // The dock's apps: the pinned packages the phone has, in pinned order, then the running
    // ones; the first six apps when that is empty.
    static std::vector<VirtualAppTask> dockApps(const std::vector<VirtualAppTask>& apps,
                                                const std::set<std::string>& running);
    // Each word with its first letter upper case and the rest lower case.
    static QString capitalizedWords(const QString& text);

  signals:
    void changed();

  private:
    PhoneWindowsHost& host_;
    DockBridge& bridge_;
    std::function<QDateTime()> now_;
    LauncherAppList list_;
    std::set<std::string> runningPackages_;
    std::string query_;
    QString timeString_;
    QString dateString_;
    bool wideWindows_ = false;
    QTimer timer_;
    std::optional<platform::NotificationCenter::Token> observer_;
};

}  // namespace daverost
