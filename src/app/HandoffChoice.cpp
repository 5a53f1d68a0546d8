/*
 * Decides which phone app a hand-off, a take-over or a typed name refers to. Both choices prefer
 * the foreground package and fall back to the first recent app. A foreground package missing from
 * the lists searched gets a bare record titled from its last segment.
 */
#include "app/HandoffChoice.h"

#include <QLocale>
#include <QString>

namespace daverost {

namespace {

bool samePackage(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The unsigned char parameters keep std::tolower defined for bytes above 127.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<VirtualAppTask> matchByPackage(const std::vector<VirtualAppTask>& apps,
                                             const std::string& package) {
    for (const auto& app : apps)
        if (samePackage(app.packageName, package)) return app;
    return std::nullopt;
}

}  // namespace

VirtualAppTask packageRecord(const std::string& package, const std::string& displayName) {
    VirtualAppTask app;
    app.id = package;
    app.packageName = package;
    app.displayName = displayName;
    return app;
}

std::string lastSegmentTitle(const std::string& package) {
    const auto dot = package.rfind('.');
    QString segment = QString::fromStdString(dot == std::string::npos ? package : package.substr(dot + 1));
    segment = segment.toLower();
    bool wordStart = true;
    // Only a letter at the start or after whitespace is raised, so "2go" stays "2go", and "MyApp",
    // lowercased above, becomes "Myapp".
    for (auto& c : segment) {
        if (c.isLetter() && wordStart) c = c.toUpper();
        wordStart = c.isSpace();
    }
    return segment.toStdString();
}

bool sameAppNameIgnoringCase(const std::string& a, const std::string& b) {
    const QLocale locale;
    return locale.toLower(QString::fromStdString(a)) == locale.toLower(QString::fromStdString(b));
}

std::optional<VirtualAppTask> matchAppByName(const std::vector<VirtualAppTask>& apps,
                                             const std::string& name) {
    const QLocale locale;
    const QString wanted = locale.toLower(QString::fromStdString(name));
    for (const auto& app : apps)
        if (locale.toLower(QString::fromStdString(app.displayName)) == wanted) return app;
    // A second pass, so an exact name later in the list beats an earlier partial one: "mail" picks
    // "Mail" even when "Gmail" comes first. An empty name that equals none gives the first app,
    // since every string contains it.
    for (const auto& app : apps)
        if (locale.toLower(QString::fromStdString(app.displayName)).contains(wanted)) return app;
    return std::nullopt;
}

std::optional<VirtualAppTask> offeredHandoffApp(const PhoneAppsSnapshot& snapshot) {
    if (const auto& package = snapshot.foregroundPackage) {
        if (auto app = matchByPackage(snapshot.launcherApps, *package)) return app;
        return packageRecord(*package, lastSegmentTitle(*package));
    }
    if (snapshot.recentApps.empty()) return std::nullopt;
    // Returned as the phone desktop lists it, without the launcher lookup that takeoverApp makes.
    return snapshot.recentApps.front();
}

std::optional<VirtualAppTask> takeoverApp(const PhoneAppsSnapshot& snapshot) {
    std::string package;
    if (snapshot.foregroundPackage) {
        package = *snapshot.foregroundPackage;
    } else if (!snapshot.recentApps.empty()) {
        package = snapshot.recentApps.front().packageName;
    } else {
        return std::nullopt;
    }
    // The launcher's record wins over the desktop's for the same package. A package taken from
    // recentApps is found there at the latest, so the bare record below serves only a foreground
    // package.
    if (auto app = matchByPackage(snapshot.launcherApps, package)) return app;
    if (auto app = matchByPackage(snapshot.recentApps, package)) return app;
    return packageRecord(package, lastSegmentTitle(package));
}

}  // namespace daverost
