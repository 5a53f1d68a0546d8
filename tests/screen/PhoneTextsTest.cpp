// App and phone names from the phone shown exactly as written in the dock, the launcher and the
// desktop-style home: tags stay text and "&" stays a character.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>

#include "FakeDockParts.h"
#include "screen/AppLauncherWindow.h"
#include "screen/ClockModel.h"
#include "screen/DesktopDockBarView.h"
#include "screen/DockAppButton.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakeDockBridge;
using testing::FakeHost;

// A tooltip as the user reads it: Qt shows one that looks like markup as rich text.
QString shownToolTip(const QString& toolTip) {
    // Plain text such as "H&M" comes back unchanged. A raw "<s>Bank</s>" would be read as markup
    // and shrink to "Bank", while the escaped form turns back into the name with its tags, so a
    // match means that the user sees what the phone wrote.
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// The tooltips of `root`'s widgets as shown.
QStringList shownToolTips(QWidget* root) {
    // Hidden children count too, as visibility is not asked about; `root` itself is not among its
    // children.
    QStringList result;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->toolTip().isEmpty()) result << shownToolTip(child->toolTip());
    }
    return result;
}

// One name is valid markup, the other holds Qt's mnemonic marker: unescaped in a menu, "H&M" would
// read "HM" with the M underlined.
const char* const names[] = {"<s>Bank</s>", "H&M"};

TEST(PhoneTexts, DockShowsAppNamesAsWrittenInTooltipsAndMenu) {
    for (const char* name : names) {
        const QString written = QString::fromUtf8(name);
        FakeDockBridge bridge;
        FakeHost host;
        LiveTaskbarModel taskbar(bridge);
        ClockModel clock;
        DesktopDockBarView view(host, bridge, taskbar, clock,
                                DockActions{[] {}, [](PopoverMode) {}, [] {}, [] {}});
        view.show();
        // Asks for the recent apps; the callback it leaves in recentLoads is answered on the next
        // line, which puts the app's button in the dock.
        taskbar.refresh();
        bridge.recentLoads.back()({testing::app("org.example.shop", name)});
        DockAppButton* button = nullptr;
        for (QWidget* child : view.findChildren<QWidget*>()) {
            // The last match wins, which is enough as the list has a single app.
            if (auto* found = dynamic_cast<DockAppButton*>(child)) button = found;
        }
        ASSERT_NE(button, nullptr);
        const QStringList tips = shownToolTips(&view);
        EXPECT_TRUE(tips.contains(written)) << name << ": " << tips.join(" | ").toStdString();
        EXPECT_TRUE(tips.contains(QStringLiteral("Zamknij ") + written)) << name;

        const QPoint at(5, 5);
        // Sent to the button directly. The menu has to open without blocking, since the lines
        // after sendEvent() look for it as the active popup.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // What the entry shows: its text with mnemonic markers taken out.
        EXPECT_EQ(menu->actions().front()->iconText().toStdString(),
                  (QStringLiteral("Przełącz na ") + written).toStdString());
        // An open popup would stay the active one, so it is closed before the next name's turn.
        menu->close();
        taskbar.stop();
    }
}

TEST(PhoneTexts, LauncherAndHomeShowNamesAsWritten) {
    testing::TemporaryHome home;
    for (const char* name : names) {
        const QString written = QString::fromUtf8(name);
        FakeDockBridge bridge;
        FakeHost host;
        host.device = DiscoveredDevice{};
        // The phone gets the same awkward name as the app, so the home's top bar is tested along
        // with the icons.
        host.device->name = name;
        AppLauncherWindow launcher(host, bridge, [] {});
        launcher.show();
        bridge.launcherLoads.back()({testing::app("org.example.shop", name)});
        EXPECT_TRUE(shownToolTips(&launcher).contains(QStringLiteral("Otwórz ") + written +
                                                      QStringLiteral(" w oknie na tym komputerze")))
            << name;

        // Marked as running before the home is shown, so that the home offers to close the app's
        // window; that tooltip is checked below.
        bridge.running = {"org.example.shop"};
        MacPhoneDesktopController controller(host, bridge);
        controller.show(false);
        // The home's own request is the newest by now; the launcher's was answered above.
        bridge.launcherLoads.back()({testing::app("org.example.shop", name)});
        QApplication::processEvents();
        const QStringList tips = shownToolTips(controller.window());
        EXPECT_TRUE(tips.contains(written)) << name << ": " << tips.join(" | ").toStdString();
        EXPECT_TRUE(tips.contains(QStringLiteral("Zamknij okno ") + written)) << name;
        // The phone's name in the top bar: as wide as its characters, tags included.
        QLabel* phone = nullptr;
        for (auto* label : controller.window()->findChildren<QLabel*>()) {
            if (label->text() == written) phone = label;
        }
        ASSERT_NE(phone, nullptr) << name;
        // A label that took the name for rich text would measure just "Bank" and ask for less
        // width than the full "<s>Bank</s>" needs. Comparing the text alone would not notice,
        // since text() returns the source either way.
        EXPECT_GE(phone->sizeHint().width(), phone->fontMetrics().horizontalAdvance(written)) << name;
        controller.close();
    }
}

}  // namespace
}  // namespace daverost
