/*
 * Exercises the separate drop window through its controller: showing it, dropping files, the
 * shared highlight flag, the status line, the file chooser, and hiding versus closing. Most checks
 * follow one path: change the application state or send an event to the drop area, let the event
 * loop run, then read the view or the recorded calls. The controller must be shown before its view
 * is used. The last tests cover which chooser the button opens and how Escape behaves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "PanelTestApp.h"
#include "TransferItems.h"
#include "app/AppState.h"
#include "panel/AppStatePanel.h"
#include "panel/DropZoneWindowController.h"
#include "panel/FilesToolsSection.h"
#include "panel/MenuBarView.h"
#include "panel/PanelWidgets.h"
#include "support/ShownText.h"

namespace daverost::panel {
namespace {

using testing::transfer;

// Members are built in the order declared and destroyed in reverse. The application therefore
// exists before any widget, the temporary home before the state, and the recorders that the
// actions write to outlive the controller holding those actions.
class DropZoneTest : public ::testing::Test {
  protected:
    // Handling one event can post another, so several passes are made before a test reads the
    // result. State changes reach the view, and dropped files the sender, only after this.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    DropZoneView::Actions actions() {
        DropZoneView::Actions a;
        a.sendFile = [this](const std::filesystem::path& file) { sent.push_back(file.string()); };
        a.pickAndSend = [this] { ++picks; };
        return a;
    }
    // Drags `data` over the drop area and drops it; whether the area took the drag and the drop.
    std::pair<bool, bool> dragAndDrop(QMimeData* data) {
        // The view is there only once the controller has been shown, so each test calls show
        // before dragging.
        QWidget* area = controller.view()->dropArea();
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(area, &enter);
        // As in a real drag, a refused enter is never followed by a drop, so the second value is
        // false without having been tried.
        if (!enter.isAccepted()) return {false, false};
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        return {true, drop.isAccepted()};
    }

    QApplication& app = testing::panelTestApp();
    testing::TemporaryHome home;
    AppState state;
    std::vector<std::string> sent;
    int picks = 0;
    DropZoneWindowController controller{actions()};
};

TEST_F(DropZoneTest, EachDroppedFileGoesToTheSenderInOrder) {
    controller.show(state);
    ASSERT_NE(controller.view(), nullptr);
    QMimeData data;
    // Of the four addresses the web one is skipped, leaving three sends in their original order;
    // the space in the last name must come through unescaped.
    data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.com/x"),
                  QUrl::fromLocalFile("/tmp/folder"), QUrl::fromLocalFile("/tmp/c d.pdf")});
    EXPECT_EQ(dragAndDrop(&data), std::make_pair(true, true));
    EXPECT_TRUE(sent.empty()) << "the sends start after the drop has been answered";
    settle();
    EXPECT_EQ(sent, (std::vector<std::string>{"/tmp/a.txt", "/tmp/folder", "/tmp/c d.pdf"}));
    EXPECT_FALSE(state.isDropTargeted.get());
}

TEST_F(DropZoneTest, TextIsNotTakenAndLightsNothing) {
    controller.show(state);
    QMimeData text;
    text.setText("just text");
    // Both values are false because the enter itself is refused.
    EXPECT_EQ(dragAndDrop(&text), std::make_pair(false, false));
    settle();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(state.isDropTargeted.get());
}

TEST_F(DropZoneTest, TheHighlightIsTheSharedFlag) {
    controller.show(state);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(controller.view()->dropArea(), &enter);
    settle();
    EXPECT_TRUE(state.isDropTargeted.get());
    EXPECT_TRUE(controller.view()->highlighted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(controller.view()->dropArea(), &leave);
    settle();
    EXPECT_FALSE(controller.view()->highlighted());
    // Setting the flag directly, with no drag over this area, shows that the highlight follows the
    // state and not the area's own events.
    state.isDropTargeted = true;  // a drag over the status item's panel
    settle();
    EXPECT_TRUE(controller.view()->highlighted());
}

// The bottom line tells where sending files stands, whatever other actions last said.
TEST_F(DropZoneTest, TheBottomLineAndTheProgress) {
    controller.show(state);
    settle();
    DropZoneView& view = *controller.view();
    EXPECT_FALSE(view.progressShown());
    // Without an active phone the line says so; the cases below need the phone set first to get
    // past this text.
    EXPECT_EQ(view.bottomLine().toStdString(), "Brak połączonego telefonu");
    DiscoveredDevice phone;
    phone.id = "p1";
    phone.name = "Pixel";
    state.activeDevice = phone;
    state.transferProgress = 0.4;
    settle();
    EXPECT_TRUE(view.progressShown());

    using enum TransferState;
    const auto toPhone = TransferDirection::toPhone;
    const auto toMac = TransferDirection::toMac;
    struct Case {
        const char* name;
        std::vector<TransferTaskItem> transfers;
        std::string shown;
    };
    // The line describes the first transfer in the list that goes to the phone, whatever else is
    // there. In the sending case the photo going to the Mac is passed over, raport.pdf is taken
    // and stary.txt is not reached; 400 of 1000 bytes reads 40%. In the sent case 2621440 bytes
    // divided by 1048576 gives 2.5 MB.
    const Case cases[] = {
        {"nothing sent yet", {}, "Okno pozostaje otwarte nad menedżerem plików"},
        {"a file from the phone only",
         {transfer("zdjęcie.jpg", completed, 0, 0, toMac)},
         "Okno pozostaje otwarte nad menedżerem plików"},
        {"sending, newest first past a received file",
         {transfer("zdjęcie.jpg", inProgress, 0, 0, toMac),
          transfer("raport.pdf", inProgress, 1000, 400, toPhone),
          transfer("stary.txt", completed, 0, 0, toPhone)},
         "raport.pdf — Wysyłanie… 40%"},
        {"sent",
         {transfer("raport.pdf", completed, 2621440, 2621440, toPhone)},
         "raport.pdf — Zakończono • 2.5 MB"},
        {"failed", {transfer("raport.pdf", failed, 0, 0, toPhone)}, "raport.pdf — Niepowodzenie"},
    };
    // The same view serves every case, so each one also checks that the previous line has been
    // replaced.
    for (const auto& c : cases) {
        state.transfers = c.transfers;
        // Another action's line on the way: not the drop panel's business.
        state.lastTransferStatus = std::string("Zrzut ekranu w schowku");
        settle();
        EXPECT_EQ(view.bottomLine().toStdString(), c.shown) << c.name;
    }
    const auto shot = testing::artifactPath("drop-zone.png");
    EXPECT_TRUE(controller.panel()->grab().save(QString::fromStdString(shot.string())));
    view.chooseButton()->click();
    EXPECT_EQ(picks, 1);
}

TEST_F(DropZoneTest, AFileNameReadsAsWrittenInTheTooltip) {
    controller.show(state);
    DiscoveredDevice phone;
    phone.id = "p1";
    phone.name = "Pixel";
    state.activeDevice = phone;
    // The name holds both tags and a ready-made entity. Put unescaped into rich text, the tags
    // would vanish and the entity would turn into a bare ampersand.
    const std::string name = "<b>raport</b> &amp; <i>aneks</i>.pdf";
    state.transfers = {transfer(name, TransferState::failed, 0, 0, TransferDirection::toPhone)};
    settle();
    QStringList tips;
    // All child widgets are searched, so the check doesn't depend on which of them carries the
    // tooltip.
    for (const QWidget* widget : controller.view()->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty()) tips << testing::shownText(widget->toolTip());
    EXPECT_TRUE(tips.contains(QString::fromStdString(name + " — Niepowodzenie")))
        << tips.join(" | ").toStdString();
}

TEST_F(DropZoneTest, TheTitleButtonHidesAndCloseDropsThePanel) {
    controller.show(state);
    QWidget* first = controller.panel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Daverost • Wyślij na telefon");
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::Tool));
    // An arbitrary position, to be found again after hiding and showing, which a rebuilt panel
    // would not keep by itself.
    first->move(123, 77);
    first->close();  // the title bar's button
    EXPECT_FALSE(first->isVisible());
    controller.show(state);
    EXPECT_EQ(controller.panel(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(123, 77));

    // Unlike the title bar's button, the controller's close gives the panel up, so the pointer in
    // first must not be used from here on. The next show makes a new one.
    controller.close();
    EXPECT_EQ(controller.panel(), nullptr);
    controller.show(state);
    EXPECT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.panel()->isVisible());
}

// One chooser, the application state's, serves the tray panel's send-file tile and the drop
// panel's button (which has none of its own); the drop panel's is its dialog, kept above it.
TEST(DropZoneChooser, TheTileAndTheDropPanelOpenTheStatesChooser) {
    testing::panelTestApp();
    testing::TemporaryHome home;
    // Both recorders are declared before the state, because its callbacks hold references to them.
    std::vector<QWidget*> overs;
    std::vector<std::string> sent;
    AppState::Dependencies dependencies;
    // Stands in for the dialog: it notes the widget it was asked to open over and returns two
    // paths at once, so the clicks below need no event loop.
    dependencies.transfers.pickFiles = [&](QWidget* over) {
        overs.push_back(over);
        return std::vector<std::filesystem::path>{"/tmp/a.txt", "/tmp/b c.pdf"};
    };
    dependencies.transfers.sendFileToPhone = [&](const std::filesystem::path& file) {
        sent.push_back(file.string());
    };
    AppState state(std::move(dependencies));
    std::unique_ptr<MenuBarView> tray(makeMenuBarView(state, PanelHooks{}));
    tray->filesTools()->sendFileTile()->click();
    // The tray's tile passes no parent widget, whereas the drop panel further down passes itself.
    EXPECT_EQ(overs, std::vector<QWidget*>{nullptr});
    EXPECT_EQ(sent, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.pdf"}));

    overs.clear();
    sent.clear();
    DropZoneView::Actions actions;
    // This sender does nothing and pickAndSend stays unset, so the two files recorded below can
    // only have gone through the state's own chooser and sender.
    actions.sendFile = [](const std::filesystem::path&) {};
    DropZoneWindowController controller(actions);
    controller.show(state);
    controller.view()->chooseButton()->click();
    EXPECT_EQ(overs, std::vector<QWidget*>{controller.panel()});
    EXPECT_EQ(sent, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.pdf"}));
}

TEST_F(DropZoneTest, EscapeHidesThePanelAndShowBringsItBack) {
    controller.show(state);
    QWidget* panel = controller.panel();
    // Focus sits on a child button, so Escape has to work for the panel from there; the pick count
    // below shows that it doesn't press the button.
    controller.view()->chooseButton()->setFocus();
    // The repeats of an Escape held down since before leave it open.
    testing::sendKeys(testing::keyReceiver(panel), Qt::Key_Escape, "rprp");
    EXPECT_TRUE(panel->isVisible());
    testing::keystroke(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(picks, 0);
    controller.show(state);
    // The same pointer shows that Escape hid the panel and did not drop it, as the title bar's
    // button does.
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
}

}  // namespace
}  // namespace daverost::panel
