/*
 * Gathers what a desktop-like home shows and tells its views through one changed() signal that
 * carries no detail, so they compare for themselves. start() fills the clock texts, the running
 * packages and the app list; a 2 s timer then renews the first two, and a notification renews the
 * running packages in between. stop() ends both sources but keeps the data, so start() can follow
 * it again.
 */
#include "screen/MacPhoneDesktopModel.h"

#include <QLocale>
#include <QPointer>

#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "screen/AppFilter.h"
#include "screen/AppLauncherModel.h"
#include "screen/DockBridge.h"
#include "screen/PhoneWindowsHost.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {
const char* const pinnedDockPackages[] = {"com.android.chrome",          "com.sec.android.gallery3d",
                                          "com.sec.android.app.myfiles", "com.android.settings",
                                          "com.google.android.gm",       "com.whatsapp",
                                          "com.android.vending"};
}

MacPhoneDesktopModel::MacPhoneDesktopModel(PhoneWindowsHost& host, DockBridge& bridge,
                                           std::function<QDateTime()> now)
    : host_(host),
      bridge_(bridge),
      now_(std::move(now)),
      list_(host, bridge, false),
      wideWindows_(platform::Defaults::standard().boolean(AppLauncherModel::wideWindowKey).value_or(false)) {
    timer_.setInterval(2000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        updateClock();
        refreshRunningPackages();
    });
}

// stop() also takes the observer out of the notification center, which would otherwise keep it
// after the model is gone.
MacPhoneDesktopModel::~MacPhoneDesktopModel() {
    stop();
}

void MacPhoneDesktopModel::setQuery(const std::string& query) {
    query_ = query;
    emit changed();
}

void MacPhoneDesktopModel::start() {
    updateClock();
    refreshRunningPackages();
    loadAppsIfNeeded();
    timer_.start();
    // start() may run on a started model: the timer begins its 2 s anew, but the observer is added
    // only once.
    if (!observer_) {
        QPointer<MacPhoneDesktopModel> self(this);
        // Posted from the main thread, but hop anyway: the observer may be told from elsewhere.
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            UsbBridgeManager::singleAppsChangedNotification, [self] {
                platform::runOnMain([self] {
                    // An empty observer_ means that stop() ran while this hop was waiting.
                    if (self && self->observer_) self->refreshRunningPackages();
                });
            });
    }
}

void MacPhoneDesktopModel::stop() {
    timer_.stop();
    if (observer_) {
        platform::NotificationCenter::defaultCenter().removeObserver(*observer_);
        observer_.reset();
    }
}

void MacPhoneDesktopModel::updateClock() {
    // One reading serves both texts, so they can't fall on two sides of midnight.
    const QDateTime now = now_();
    timeString_ = now.toString(QStringLiteral("HH:mm"));
    dateString_ = capitalizedWords(
        QLocale(QLocale::Polish, QLocale::Poland).toString(now, QStringLiteral("ddd, d MMM")));
    emit changed();
}

void MacPhoneDesktopModel::refreshRunningPackages() {
    runningPackages_ = bridge_.runningSingleAppPackages();
    emit changed();
}

void MacPhoneDesktopModel::loadAppsIfNeeded() {
    if (anyHasIcon(list_.apps())) return;
    list_.load(this, [this] { emit changed(); });
}

void MacPhoneDesktopModel::toggleWindowSizeMode() {
    wideWindows_ = !wideWindows_;
    platform::Defaults::standard().setBoolean(AppLauncherModel::wideWindowKey, wideWindows_);
    emit changed();
}

void MacPhoneDesktopModel::openOrFocusApp(const VirtualAppTask& app) {
    host_.openSingleAppWindow(app);
    QPointer<MacPhoneDesktopModel> self(this);
    // Reads the running set 300 ms after the request, so the mark need not wait for the next 2 s
    // tick.
    QTimer::singleShot(300, this, [self] {
        if (self) self->refreshRunningPackages();
    });
}

// `used` keeps a pinned app that also runs, or a running one listed twice, from getting two
// places. With apps A, B, C, where C is pinned and A and C run, the result is C, A.
std::vector<VirtualAppTask> MacPhoneDesktopModel::dockApps(const std::vector<VirtualAppTask>& apps,
                                                           const std::set<std::string>& running) {
    std::vector<VirtualAppTask> result;
    std::set<std::string> used;
    for (const char* pinned : pinnedDockPackages) {
        for (const auto& app : apps) {
            if (app.packageName != pinned) continue;
            result.push_back(app);
            used.insert(app.packageName);
            break;
        }
    }
    for (const auto& app : apps) {
        if (running.contains(app.packageName) && !used.contains(app.packageName)) {
            result.push_back(app);
            used.insert(app.packageName);
        }
    }
    // With fewer than six apps the fallback takes them all; with none the dock has no apps.
    if (result.empty()) result.assign(apps.begin(), apps.begin() + std::min<std::size_t>(6, apps.size()));
    return result;
}

QString MacPhoneDesktopModel::capitalizedWords(const QString& text) {
    QString result = text.toLower();
    bool wordStart = true;
    for (auto& ch : result) {
        if (ch.isLetter()) {
            if (wordStart) ch = ch.toUpper();
            wordStart = false;
        } else {
            // Digits and punctuation leave the state as it is: "a-b 5c" becomes "A-b 5C".
            wordStart = ch.isSpace() || wordStart;
            if (ch.isSpace()) wordStart = true;
        }
    }
    return result;
}

}  // namespace daverost
