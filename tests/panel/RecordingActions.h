/*
 * Turns what the panel does and shows into plain strings that a test can compare. A test passes
 * the callbacks from actions() to the code it drives, and each callback appends a line to the
 * shared log, which the test then reads whole or through last(). For menus, entries() and choose()
 * both go through shownText(), so a test names an entry by the text the user sees, without
 * mnemonic marks.
 */
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

#include <memory>
#include <string>
#include <vector>

#include "panel/PanelState.h"

namespace daverost::testing {

// Keeps a missing value apart from an empty one: nullopt gives -, an empty string gives two quotes
// with nothing between them.
inline std::string describe(const std::optional<std::string>& value) {
    return value ? "'" + *value + "'" : "-";
}

// PanelActions that write one line per call, naming the operation and its arguments.
struct RecordingActions {
    std::vector<std::string> log;

    void add(const std::string& line) { log.push_back(line); }
    std::string last() const { return log.empty() ? std::string() : log.back(); }

    // The callbacks capture this, so the recorder must stay alive and at the same address for as
    // long as anything can call them.
    panel::PanelActions actions() {
        panel::PanelActions a;
        // The inner lambda keeps only the name's pointer, which is enough because the names passed
        // below are string literals.
        const auto plain = [this](const char* name) { return [this, name] { add(name); }; };
        const auto flag = [this](const char* name) {
            return [this, name](bool on) { add(std::string(name) + (on ? " true" : " false")); };
        };
        a.openPhoneNotification = [this](const std::optional<std::string>& key,
                                         const std::optional<std::string>& app,
                                         const std::optional<std::string>& package, bool desktop) {
            add("openPhoneNotification key=" + describe(key) + " app=" + describe(app) +
                " package=" + describe(package) + (desktop ? " desktop" : " mac"));
        };
        a.openSingleAppWindow = [this](const VirtualAppTask& app) {
            // The suffix " extra" appears when a field beyond id, package and name is set, so a
            // test that compares the whole line also proves that the others were left unset.
            add("openSingleAppWindow id=" + app.id + " package=" + app.packageName +
                " name=" + app.displayName +
                (app.isVisible || app.isFreeform || app.taskId || app.bounds || app.iconImage ? " extra"
                                                                                              : ""));
        };
        a.dismissNotification = [this](const Uuid& id) { add("dismissNotification " + id.toString()); };
        a.toggleNotificationExpanded = [this](const Uuid& id) {
            add("toggleNotificationExpanded " + id.toString());
        };
        a.openVirtualDesktop = flag("openVirtualDesktop fullscreen");
        a.showMessages = plain("showMessages");
        a.showAppLauncher = plain("showAppLauncher");
        a.takeoverPhoneAppOnMac = flag("takeoverPhoneAppOnMac forceRefresh");
        a.refreshPhoneHandoff = plain("refreshPhoneHandoff");
        a.cancelTransfer = [this](const Uuid& id) { add("cancelTransfer " + id.toString()); };
        a.clearCompletedTransfers = plain("clearCompletedTransfers");
        a.revealInFileManager = [this](const std::filesystem::path& file) {
            add("revealInFileManager " + file.string());
        };
        a.mountDevice = flag("mountDevice isAutomatic");
        a.openFinder = plain("openFinder");
        a.unmountDevice = plain("unmountDevice");
        a.showDropZone = plain("showDropZone");
        a.pickAndSendFileToPhone = plain("pickAndSendFileToPhone");
        a.sendClipboardNow = plain("sendClipboardNow");
        a.capturePhoneScreenshotToClipboard = flag("capturePhoneScreenshotToClipboard saveToDesktop");
        a.capturePhotoToClipboard = plain("capturePhotoToClipboard");
        a.fetchRecentPhotos = plain("fetchRecentPhotos");
        a.openClipboardUrlOnPhone = plain("openClipboardUrlOnPhone");
        a.ringPhone = plain("ringPhone");
        a.openRecentPhoto = [this](const RecentPhonePhoto& photo, bool copyOnly, bool reveal) {
            add("openRecentPhoto " + photo.name + (copyOnly ? " copyOnly" : "") + (reveal ? " reveal" : ""));
        };
        // From here the switches are logged without their "set" prefix:
        // setClipboardSyncEnabled(true) gives "clipboardSyncEnabled true".
        a.setClipboardSyncEnabled = flag("clipboardSyncEnabled");
        a.setNotificationsEnabled = flag("notificationsEnabled");
        a.setAudioSyncEnabled = flag("audioSyncEnabled");
        a.setAutoMount = flag("autoMount");
        a.setShowingPairing = flag("showingPairing");
        a.setShowingWirelessAdbSheet = flag("showingWirelessAdbSheet");
        a.pairAdditionalDevice = plain("startPairAdditionalDevice");
        a.showWizard = plain("showWizard");
        a.showGuide = plain("showGuide");
        a.quit = plain("quit");
        return a;
    }
};

// A menu entry's text as drawn: "&&" shows one "&", a single "&" marks the next letter as the
// mnemonic and is not shown.
inline std::string shownText(const QAction& action) {
    const QString text = action.text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The increment steps over the first "&", so the letter after it is added as it is:
        // "&Open" gives "Open" and "A && B" gives "A & B". A lone "&" at the end is dropped, and
        // the break keeps the index inside the text.
        if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
        shown += text[i];
    }
    return shown.toStdString();
}

// The shown texts of a menu's entries, separators as "---".
inline std::vector<std::string> entries(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        texts.push_back(action->isSeparator() ? "---" : shownText(*action));
    }
    return texts;
}

// Triggers the menu entry shown with that text; false when there is none.
inline bool choose(QMenu& menu, const std::string& text) {
    // The first match wins when two entries show the same text. Returning right after the trigger
    // means that no other entry is touched once a handler has run, even if it rebuilt the menu.
    // True tells that the entry was found.
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && shownText(*action) == text) {
            action->trigger();
            return true;
        }
    }
    return false;
}

}  // namespace daverost::testing
