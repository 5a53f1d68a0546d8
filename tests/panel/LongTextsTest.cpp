// Long phone names and status texts in the 368-wide panel, on a real X server (Xvfb) when the
// test runs on its own: cut with "…", never wider than the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>

#include <cstdlib>
#include <memory>

#include "PanelTestApp.h"
#include "panel/DeviceCard.h"
#include "panel/DeviceSwitcherBar.h"
#include "panel/ElidedLabel.h"
#include "panel/HeaderRow.h"
#include "panel/MenuBarView.h"
#include "panel/SearchingCard.h"
#include "panel/SystemStatusCard.h"
#include "support/VirtualDisplay.h"

namespace daverost::panel {
namespace {

// Starts the program's application on Xvfb when this test is the first to need one.
void applicationOnXvfb() {
    static std::unique_ptr<testing::VirtualDisplay> display;
    if (QCoreApplication::instance() == nullptr) {
        display = std::make_unique<testing::VirtualDisplay>(1024, 768);
        if (!display->display().empty()) {
            ::setenv("DISPLAY", display->display().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    testing::panelTestApp();
}

void settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

DiscoveredDevice phone(const std::string& id, const std::string& name) {
    DiscoveredDevice device = testing::panelTestPhone(id, name);
    device.carrierName = "Orange Polska Spółka Akcyjna — roaming krajowy i zagraniczny";
    return device;
}

const std::string longName =
    "Samsung Galaxy S23 Ultra Enterprise Edition należący do Jana Kowalskiego-Wiśniewskiego (512 GB)";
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
    return widget->mapTo(panel, QPoint(widget->width(), 0)).x();
}

TEST(LongTexts, StayInsideThePanelAndEndInAnEllipsis) {
    applicationOnXvfb();
    for (const std::string& name : {longName, unbrokenName}) {
        SCOPED_TRACE(name);
        MenuBarView view{PanelActions{}};
        view.setVisibleScreenHeight(1000);
        PanelState state;
        state.isPaired = true;
        state.activeDevice = phone("a", name);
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
            EXPECT_LE(rightEdge(label, &view), 368 - 14) << label->text().toStdString();
            EXPECT_GE(label->mapTo(&view, QPoint(0, 0)).x(), 14) << label->text().toStdString();
        }

        // Names: one line with "…"; status texts: two lines, the second ending in "…".
        struct Expect {
            const char* what;
            const ElidedLabel* label;
            int lines;
        };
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
            ASSERT_EQ(e.label->shownLines().size(), e.lines) << e.what;
            EXPECT_TRUE(e.label->shownLines().back().endsWith(QStringLiteral("…"))) << e.what;
            EXPECT_EQ(e.label->toolTip(), e.label->text()) << e.what << ": the whole text on hover";
        }
        EXPECT_EQ(view.header()->subtitle().toStdString(), name);
        const ElidedLabel* subtitle = nullptr;
        for (const ElidedLabel* label : elidedLabels(view.header())) subtitle = label;
        ASSERT_NE(subtitle, nullptr);
        EXPECT_TRUE(subtitle->isElided()) << "header subtitle";
        EXPECT_EQ(subtitle->shownLines().size(), 1);

        // Chips: the long names cut, the short one whole, none wider than a third of the panel and more.
        const auto texts = view.switcher()->shownChipTexts();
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
    state.activeDevice->carrierName = "Play";
    state.latestSystemMessage = QStringLiteral("Wysłano plik");
    view.refresh(state);
    view.setFixedSize(view.panelSize());
    view.show();
    settle();
    for (const ElidedLabel* label : elidedLabels(&view)) {
        if (!label->isVisibleTo(&view) || label->text().isEmpty()) continue;
        EXPECT_FALSE(label->isElided()) << label->text().toStdString();
        EXPECT_EQ(label->shownLines().join(' '), label->text());
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
}

}  // namespace
}  // namespace daverost::panel
