/*
 * Shows two rows of tiles for opening the phone's desktop, messages and apps, and passes clicks on
 * through perform(). The callbacks stay in actions_, and both the tile lambdas and the menu
 * entries reach them through this. refresh() sets the texts and stores the hand-off offer and
 * recent apps, and handoffMenu() later builds its entries from these stored values. The menu is
 * thus as recent as the last refresh() call.
 */
#include "panel/DesktopPhoneSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"
#include "platform/qt/LiteralText.h"

namespace daverost::panel {

DesktopPhoneSection::DesktopPhoneSection(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    caption_ = sectionHeader(QString(), this);
    column->addWidget(caption_);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* desktopGroup = new QHBoxLayout;
    desktopGroup->setSpacing(4);
    // The window tile and the full-screen button share one callback and differ in the flag they
    // pass.
    desktop_ = macActionTile(
        QStringLiteral("macwindow.on.rectangle"), QString(),
        [this] { perform(actions_.openVirtualDesktop, false); }, this);
    desktopGroup->addWidget(desktop_);
    fullscreen_ = symbolTileButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"),
        [this] { perform(actions_.openVirtualDesktop, true); }, this);
    desktopGroup->addWidget(fullscreen_);
    first->addLayout(desktopGroup, 1);
    messages_ = macActionTile(
        QStringLiteral("message.fill"), QString(), [this] { perform(actions_.showMessages); }, this);
    first->addWidget(messages_, 1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    apps_ = macActionTile(
        QStringLiteral("app.badge"), QString(), [this] { perform(actions_.showAppLauncher); }, this);
    second->addWidget(apps_, 1);
    handoff_ = macActionTile(
        QStringLiteral("arrow.triangle.2.circlepath"), QString(),
        [this] { perform(actions_.takeoverPhoneAppOnMac, false); }, this);
    handoff_->setToolTip(QStringLiteral(
        "Kliknij, aby przejąć aktywną aplikację (Super+Shift+H) • Prawy klik: wybór z ostatnich aplikacji"));
    // A builder is given instead of a finished menu, because the offer and the recent apps can
    // change with each refresh().
    attachContextMenu(handoff_, [this] { return handoffMenu(); });
    second->addWidget(handoff_, 1);
    column->addLayout(second);
}

void DesktopPhoneSection::refresh(const PanelState& state) {
    const bool en = state.english;
    const QString caption = textIn(en, "Pulpit i telefon", "Desktop & Phone").toUpper();
    if (caption_->text() != caption) caption_->setText(caption);
    setTileTitle(desktop_, textIn(en, "Pulpit", "Desktop"));
    desktop_->setToolTip(textIn(en, "Otwórz Pulpit telefonu w oknie", "Open Phone Desktop in a window"));
    fullscreen_->setToolTip(textIn(en, "Otwórz Pulpit na pełnym ekranie", "Open Phone Desktop fullscreen"));
    setTileTitle(messages_, textIn(en, "Telefon i SMS", "Phone & SMS"));
    messages_->setToolTip(
        textIn(en, "Kontakty, połączenia i wiadomości SMS", "Contacts, calls, and SMS messages"));
    setTileTitle(apps_, textIn(en, "Aplikacje (Super+Shift+A)", "Apps (Super+Shift+A)"));
    apps_->setToolTip(textIn(en, "Otwórz aplikację z telefonu w osobnym oknie (Super+Shift+A)",
                             "Open a phone app in a separate window (Super+Shift+A)"));
    // Copies kept for handoffMenu(), which runs later, when the PanelState passed in may be gone.
    handoffApp_ = state.handoffApp;
    recentApps_ = state.recentPhoneApps;
    // With an offer the title names the app: a displayName of Camera gives Take over: Camera in
    // English. Without one it is Take over app.
    setTileTitle(handoff_, handoffApp_ ? textIn(en, "Przejmij", "Take over") + QStringLiteral(": ") +
                                             QString::fromStdString(handoffApp_->displayName)
                                       : textIn(en, "Przejmij z tel.", "Take over app"));
}

// Returns a menu without a parent, owned by the caller. Its actions capture this, so the section
// has to outlive it. With an offer and no recent apps it holds the offer, a separator and the
// refresh entry; an app that is both offered and recent is listed twice.
std::unique_ptr<QMenu> DesktopPhoneSection::handoffMenu() {
    auto menu = std::make_unique<QMenu>();
    if (handoffApp_) {
        // A copy, so a refresh() while the menu is open cannot change or clear the app the action
        // opens.
        const VirtualAppTask app = *handoffApp_;
        menu->addAction(platform::literalMenuText(QStringLiteral("Przejmij teraz: ") +
                                                  QString::fromStdString(app.displayName)),
                        [this, app] { perform(actions_.openSingleAppWindow, app); });
        menu->addSeparator();
    }
    if (recentApps_.empty()) {
        menu->addAction(QStringLiteral("Odśwież listę ostatnich aplikacji"),
                        [this] { perform(actions_.refreshPhoneHandoff); });
    }
    for (const VirtualAppTask& app : recentApps_) {
        menu->addAction(
            platform::literalMenuText(QStringLiteral("Otwórz: ") + QString::fromStdString(app.displayName)),
            [this, app] { perform(actions_.openSingleAppWindow, app); });
    }
    return menu;
}

QString DesktopPhoneSection::caption() const {
    return caption_->text();
}

}  // namespace daverost::panel
