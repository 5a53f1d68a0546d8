// Long phone names and status texts in the 368-wide panel, on a real X server (Xvfb) when the
// test runs on its own: cut with "…", never wider than the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

#include "PanelTestApp.h"
#include "panel/DeviceCard.h"
#include "panel/DeviceSwitcherBar.h"
#include "panel/ElidedLabel.h"
#include "panel/HeaderRow.h"
#include "panel/MenuBarView.h"
#include "panel/NotificationRow.h"
#include "panel/NotificationsSection.h"
#include "panel/PanelWidgets.h"
#include "panel/SearchingCard.h"
#include "panel/SystemStatusCard.h"
#include "support/VirtualDisplay.h"

namespace daverost::panel {
namespace {

// Starts the program's application on Xvfb when this test is the first to need one.
void applicationOnXvfb() {
    // Static, so the X server runs on after this call and serves the tests that follow. Only a
    // call that finds no application starts it; later calls keep what is there.
    static std::unique_ptr<testing::VirtualDisplay> display;
    if (QCoreApplication::instance() == nullptr) {
        display = std::make_unique<testing::VirtualDisplay>(1024, 768);
        // The variables have to be set before panelTestApp(), since Qt picks its platform when the
        // application is constructed. If no server came up, the name is empty and the environment
        // stays as it was.
        if (!display->display().empty()) {
            ::setenv("DISPLAY", display->display().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    testing::panelTestApp();
}

void settle() {
    // Showing and resizing post layout requests that can post more of their own, so widths and cut
    // lines are read only after several rounds.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// Adds a carrier text too long for its line to the usual test phone. A test that wants short texts
// has to replace carrierName itself.
DiscoveredDevice phone(const std::string& id, const std::string& name) {
    DiscoveredDevice device = testing::panelTestPhone(id, name);
    device.carrierName = "Orange Polska Spółka Akcyjna — roaming krajowy i zagraniczny";
    return device;
}

// The two names fail in different ways: this one has spaces where a line may wrap.
const std::string longName =
    "Samsung Galaxy S23 Ultra Enterprise Edition należący do Jana Kowalskiego-Wiśniewskiego (512 GB)";
// 8 + 120 = 128 characters without a space, so word wrapping finds no place to break and the width
// has to be limited by cutting.
const std::string unbrokenName = "Telefon_" + std::string(120, 'W');

// The labels of a widget tree (the class has no meta-object of its own, so no qobject_cast).
std::vector<const ElidedLabel*> elidedLabels(const QWidget* root) {
    std::vector<const ElidedLabel*> labels;
    for (const QWidget* child : root->findChildren<QWidget*>())
        if (const auto* label = dynamic_cast<const ElidedLabel*>(child)) labels.push_back(label);
    return labels;
}

// Where a widget ends, in the panel's coordinates.
int rightEdge(const QWidget* widget, const QWidget* panel) {
    // The point is one past the widget's last column, so the result is its x plus its width: a
    // label at 14 that is 340 wide ends at 354, just what a limit of 368 - 14 allows. `panel` must
    // be an ancestor of the widget, as mapTo() requires.
    return widget->mapTo(panel, QPoint(widget->width(), 0)).x();
}

// Fills each place that shows a phone's name or a status text, lays the panel out at its own size
// and then measures the labels. Both names go through the same checks, each with a new view, so
// nothing laid out for the first can affect the second.
TEST(LongTexts, StayInsideThePanelAndEndInAnEllipsis) {
    applicationOnXvfb();
    for (const std::string& name : {longName, unbrokenName}) {
        SCOPED_TRACE(name);
        MenuBarView view{PanelActions{}};
        view.setVisibleScreenHeight(1000);
        PanelState state;
        state.isPaired = true;
        state.activeDevice = phone("a", name);
        // Several phones make the switcher appear. The prefix keeps the second phone's text
        // different from the first's, and "Pixel" is the short name that must come through uncut
        // beside them.
        state.discoveredDevices = {*state.activeDevice, phone("b", "Drugi " + name), phone("c", "Pixel")};
        state.pairedProfileCount = 3;
        state.usbConnected = true;
        state.usbSetupHint = QString::fromStdString(
            "Zezwól na debugowanie USB na telefonie " + name +
            " i odłącz, a potem podłącz kabel jeszcze raz, " +
            "jeśli okno zgody się nie pojawiło, a następnie sprawdź tryb przesyłania plików");
        state.latestSystemMessage = QString::fromStdString(
            "Wysłano plik „Sprawozdanie kwartalne — wersja ostateczna poprawiona (3).pdf” na telefon " +
            name + "; zapisano go w folderze Pobrane, skąd można go otworzyć albo udostępnić dalej");
        view.refresh(state);
        // Asked after refresh(), because the panel's size depends on the content it has just been
        // given.
        const QSize size = view.panelSize();
        EXPECT_EQ(size.width(), 368);
        view.setFixedSize(size);
        view.show();
        settle();

        const std::string shotName = name == longName ? "long-texts.png" : "long-unbroken-name.png";
        view.grab().save(QString::fromStdString(testing::artifactPath(shotName).string()));

        // Nothing asks for more than the panel, so nothing hides past its edge.
        EXPECT_LE(view.minimumSizeHint().width(), 368);
        const auto* content = view.findChild<QScrollArea*>()->widget();
        EXPECT_LE(content->width(), 368) << "the content is no wider than the panel";
        for (const ElidedLabel* label : elidedLabels(&view)) {
            if (!label->isVisibleTo(&view)) continue;
            // Labels keep 14 pixels free on both sides, so their text lies between x = 14 and x =
            // 354.
            EXPECT_LE(rightEdge(label, &view), 368 - 14) << label->text().toStdString();
            EXPECT_GE(label->mapTo(&view, QPoint(0, 0)).x(), 14) << label->text().toStdString();
        }

        // Names: one line with "…"; status texts: two lines, the second ending in "…".
        struct Expect {
            const char* what;
            const ElidedLabel* label;
            int lines;
        };
        // Compares the full text, not the cut lines, so a shortened label is still found. It takes
        // the first visible match and gives nullptr if there is none, which the ASSERT_NE in the
        // loop below reports under the entry's name.
        const auto find = [&](const QString& text) -> const ElidedLabel* {
            for (const ElidedLabel* label : elidedLabels(&view))
                if (label->text() == text && label->isVisibleTo(&view)) return label;
            return nullptr;
        };
        const Expect expectations[] = {
            {"card name", find(QString::fromStdString(name)), 1},
            {"carrier", find(QString::fromStdString(state.activeDevice->carrierName)), 1},
            {"hint", find(*state.usbSetupHint), 2},
            {"status message", find(*state.latestSystemMessage), 2},
        };
        for (const auto& e : expectations) {
            ASSERT_NE(e.label, nullptr) << e.what;
            EXPECT_TRUE(e.label->isElided()) << e.what;
            // An assertion, so that back() on the next line isn't reached with an unexpected
            // number of lines, such as none.
            ASSERT_EQ(e.label->shownLines().size(), e.lines) << e.what;
            EXPECT_TRUE(e.label->shownLines().back().endsWith(QStringLiteral("…"))) << e.what;
            EXPECT_EQ(e.label->toolTip(), e.label->text()) << e.what << ": the whole text on hover";
        }
        EXPECT_EQ(view.header()->subtitle().toStdString(), name);
        const ElidedLabel* subtitle = nullptr;
        // Keeps the last label found in the header, or nullptr if it has none.
        for (const ElidedLabel* label : elidedLabels(view.header())) subtitle = label;
        ASSERT_NE(subtitle, nullptr);
        EXPECT_TRUE(subtitle->isElided()) << "header subtitle";
        EXPECT_EQ(subtitle->shownLines().size(), 1);

        // Chips: the long names cut, the short one whole, none wider than a third of the panel and more.
        const auto texts = view.switcher()->shownChipTexts();
        // The texts come in the order of discoveredDevices, so index 2 is the short "Pixel".
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_TRUE(texts[0].endsWith(QStringLiteral("…")));
        EXPECT_TRUE(texts[1].endsWith(QStringLiteral("…")));
        EXPECT_EQ(texts[2], "Pixel");
        for (const QWidget* chip : view.switcher()->chipWidgets()) EXPECT_LE(chip->width(), 200);
        EXPECT_LE(rightEdge(view.switcher(), &view), 368);
    }
}

TEST(LongTexts, ShortTextsAreShownWhole) {
    applicationOnXvfb();
    MenuBarView view{PanelActions{}};
    PanelState state;
    state.activeDevice = phone("a", "Pixel 8");
    // Replaces the long carrier that phone() fills in, which would be cut and fail this test.
    state.activeDevice->carrierName = "Play";
    state.latestSystemMessage = QStringLiteral("Wysłano plik");
    view.refresh(state);
    view.setFixedSize(view.panelSize());
    view.show();
    settle();
    for (const ElidedLabel* label : elidedLabels(&view)) {
        // Hidden labels aren't part of the panel as shown, and empty ones have no line to compare.
        if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
        EXPECT_FALSE(label->isElided()) << label->text().toStdString();
        // A wrapped text loses the space at its line break, so joining the lines with a space must
        // give the original back.
        EXPECT_EQ(label->shownLines().join(' '), label->text());
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
}

// Where a nested scroll area (the photo strip) holds the widget, it may run past its own viewport.
bool insideNestedScroll(const QWidget* widget, const QScrollArea* outer) {
    // Climbs from the widget to the top. The outer area is passed over because all of the panel's
    // content lies in it; any other scroll area on the way means the widget may be scrolled
    // sideways out of sight, so its edge says nothing about the panel's width.
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        const auto* area = qobject_cast<const QScrollArea*>(up);
        if (area != nullptr && area != outer) return true;
    }
    return false;
}

// Puts one long app name, and texts built from it or from the unbroken name, into the sections fed
// by the phone: notification counts, a notification, the handoff, a transfer and a photo. Where
// the previous test looks at labels, this one measures the widgets of every class in the scrolled
// content.
TEST(LongTexts, NoTextFromThePhoneWidensThePanel) {
    applicationOnXvfb();
    const std::string longApp = "Powiadomienia systemowe Samsung Experience Service — Menedżer urządzeń";
    // 12 + 90 = 102 characters with no space, in the form of a package name shown where an app has
    // no readable one.
    const std::string unbrokenApp = "com.example." + std::string(90, 'x');
    for (const std::string& app : {longApp, unbrokenApp}) {
        SCOPED_TRACE(app);
        MenuBarView view{PanelActions{}};
        view.setVisibleScreenHeight(2000);
        PanelState state;
        state.isPaired = true;
        state.activeDevice = phone("a", longName);
        state.notificationsEnabled = true;
        state.notificationCounts = {{app, 12}, {"Drugie " + app, 3}, {"Gmail", 1}};
        // Matches the counts above: 12 + 3 + 1.
        state.totalNotificationCount = 16;
        PhoneNotificationItem note;
        note.app = app;
        note.title = "Tytuł " + app;
        note.text = "Treść " + unbrokenName + " i dalszy ciąg wiadomości, który zajmuje kilka linii w panelu";
        note.date = std::chrono::system_clock::now();
        note.packageName = "com.example";
        state.recentNotifications = {note};
        VirtualAppTask handoff;
        handoff.id = "com.example/.Main";
        handoff.packageName = "com.example";
        handoff.displayName = app;
        state.handoffApp = handoff;
        TransferTaskItem sent;
        sent.fileName = "Sprawozdanie_" + unbrokenName + ".pdf";
        sent.status = TransferState::completed;
        sent.transport = "Wi-Fi";
        state.transfers = {sent};
        RecentPhonePhoto photo;
        photo.name = app + ".jpg";
        state.recentPhotos = {photo};
        view.refresh(state);
        view.setFixedSize(view.panelSize());
        view.show();
        settle();
        if (app == longApp)
            view.grab().save(QString::fromStdString(testing::artifactPath("long-notification.png").string()));

        const auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(view.width(), 368);
        // Compared with the viewport and not with 368, since a vertical scroll bar that takes up
        // room leaves the content less than the panel's width.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the content fits the panel";
        // A scroll bar's maximum is how far the content reaches past the viewport, so 0 means that
        // it fits.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
        for (const QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&view) || insideNestedScroll(widget, scroll)) continue;
            EXPECT_LE(rightEdge(widget, &view), 368)
                << widget->metaObject()->className() << " " << widget->accessibleName().toStdString();
        }
        const NotificationRow* row = nullptr;
        // The state holds one notification, so the last row found is the one to measure.
        for (const QWidget* widget : view.findChildren<QWidget*>())
            if (const auto* found = dynamic_cast<const NotificationRow*>(widget)) row = found;
        ASSERT_NE(row, nullptr);
        // The button must end at 358 or before, 10 pixels inside the panel's edge.
        EXPECT_LE(rightEdge(row->dismissButton(), &view), 368 - 10) << "the row's buttons stay in the card";
    }
}

}  // namespace
}  // namespace daverost::panel
