/*
 * Sends synthetic drag and drop events straight to the menu bar view and checks which actions it
 * calls and in what order. Incoming drags report through the actions, while the highlight is read
 * back after a refresh with a panel state, so the two directions are tested apart.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include "PanelTestApp.h"
#include "panel/MenuBarView.h"

namespace daverost::panel {
namespace {

class DropTargetTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::panelTestApp(); }
    // One list takes both the flag changes and the sends, so a test can check their order relative
    // to each other.
    std::vector<std::string> calls;
    PanelActions actions() {
        PanelActions a;
        a.setDropTargeted = [this](bool on) { calls.push_back(on ? "targeted" : "untargeted"); };
        a.sendFileToPhone = [this](const std::filesystem::path& file) {
            calls.push_back("send " + file.string());
        };
        return a;
    }
    // The caller keeps the returned data alive until the last event using it has been handled,
    // since drag events only point to their mime data.
    static std::unique_ptr<QMimeData> files(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& path : paths) urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }
};

TEST_F(DropTargetTest, EachDroppedItemIsASendOfItsOwnInOrder) {
    MenuBarView view(actions());
    view.resize(368, 400);
    const auto data = files({"/tmp/a.txt", "/tmp/folder", "/tmp/c.pdf"});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The highlight goes off before the first send, and the folder is passed on as one item. All
    // sends are done by the time sendEvent returns.
    EXPECT_EQ(calls, (std::vector<std::string>{"targeted", "untargeted", "send /tmp/a.txt",
                                               "send /tmp/folder", "send /tmp/c.pdf"}));
}

TEST_F(DropTargetTest, ADragWithoutFilesLightsNothing) {
    MenuBarView view(actions());
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starting from unaccepted means that an accepted event afterwards could only be the view's
    // doing.
    enter.setAccepted(false);
    QApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_TRUE(calls.empty());
}

TEST_F(DropTargetTest, TheHighlightFollowsTheSharedFlag) {
    MenuBarView view(actions());
    PanelState state;
    // No drag happens here: the flag in the refreshed state is enough to switch the highlight both
    // ways.
    state.isDropTargeted = true;
    view.refresh(state);
    EXPECT_TRUE(view.dropHighlightShown());
    state.isDropTargeted = false;
    view.refresh(state);
    EXPECT_FALSE(view.dropHighlightShown());
}

}  // namespace
}  // namespace daverost::panel
