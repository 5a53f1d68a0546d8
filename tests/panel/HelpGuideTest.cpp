/*
 * The tests drive the guide window through its controller against a live AppState: the window is
 * made once and reused, Escape and the buttons close it, and its texts follow the state's
 * language. The fixture builds the application first, then a temporary home, the state and the
 * controller, and C++ destroys them in the reverse order. Texts that depend on the state are read
 * after settle() has served the event loop. The wizard is reached through a controller shared by
 * the process, so a test that opens it also has to close it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>

#include "PanelTestApp.h"
#include "app/AppState.h"
#include "panel/HelpGuideView.h"
#include "panel/HelpGuideWindowController.h"
#include "panel/OnboardingWindowController.h"
#include "panel/ThinScrollBar.h"

namespace daverost::panel {
namespace {

class HelpGuideTest : public ::testing::Test {
  protected:
    // Three rounds rather than one, because an event handled in one round can post another for the
    // next.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    QApplication& app = testing::panelTestApp();
    testing::TemporaryHome home;
    AppState state;
    HelpGuideWindowController guide;
};

TEST_F(HelpGuideTest, ShowTwiceMakesOneWindow) {
    guide.show(state);
    QWidget* first = guide.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Daverost • Krótki przewodnik");
    EXPECT_EQ(first->size(), QSize(540, 530));
    guide.show(state);
    EXPECT_EQ(guide.window(), first);
    // Closing hides the window without deleting it, so `first` can still be read and the next
    // show() has to bring back the same pointer.
    first->close();
    EXPECT_FALSE(first->isVisible());
    guide.show(state);
    EXPECT_EQ(guide.window(), first);
    EXPECT_TRUE(first->isVisible());
    const auto shot = testing::artifactPath("help-guide.png");
    EXPECT_TRUE(first->grab().save(QString::fromStdString(shot.string())));
}

TEST_F(HelpGuideTest, ItScrollsWithThePanelsThinBar) {
    guide.show(state);
    const auto* scroll = guide.window()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_NE(dynamic_cast<ThinScrollBar*>(scroll->verticalScrollBar()), nullptr);
}

TEST_F(HelpGuideTest, EscapeClosesTheGuide) {
    for (const bool onButton : {false, true}) {
        SCOPED_TRACE(onButton ? "focus on a button" : "no focus");
        guide.show(state);
        // Both rounds use the same window: the second show() reopens what the first round's Escape
        // closed, this time with a button holding the focus, which would see the key before the
        // window does.
        if (onButton) guide.view()->closeButton()->setFocus();
        // The repeats of an Escape held down since before leave it open.
        testing::sendKeys(testing::keyReceiver(guide.window()), Qt::Key_Escape, "rprp");
        EXPECT_TRUE(guide.window()->isVisible());
        testing::keystroke(guide.window(), Qt::Key_Escape);
        EXPECT_FALSE(guide.window()->isVisible());
    }
}

TEST_F(HelpGuideTest, TheLanguageSwitchesEveryTextButTheTitle) {
    state.appLanguage = AppLanguage::pl;
    guide.show(state);
    settle();
    HelpGuideView& view = *guide.view();
    EXPECT_EQ(view.heading(), "Przewodnik Daverost");
    EXPECT_EQ(view.subheading(), "Co do czego służy — w skrócie");
    EXPECT_EQ(view.cardTitle(0), "1. Kod QR (Wi-Fi — podstawa)");
    EXPECT_EQ(view.wizardButton()->text(), "Uruchom kreator");
    EXPECT_EQ(view.closeButton()->text(), "Zamknij");

    // The guide stays open and show() isn't called again, so new texts here prove that the view
    // follows the state by itself.
    state.toggleLanguage();
    settle();
    EXPECT_EQ(view.heading(), "Daverost Guide");
    EXPECT_EQ(view.subheading(), "Quick overview of how it works");
    EXPECT_EQ(view.cardTitle(3), "4. Shortcuts & Privacy");
    EXPECT_EQ(view.wizardButton()->text(), "Open Wizard");
    EXPECT_EQ(view.closeButton()->text(), "Close");
    EXPECT_EQ(guide.window()->windowTitle(), "Daverost • Krótki przewodnik");
}

TEST_F(HelpGuideTest, TheShortcutCardHasThreeLinesABlankLineAndPrivacy) {
    state.appLanguage = AppLanguage::pl;
    guide.show(state);
    settle();
    const QStringList lines = guide.view()->cardBody(3).split('\n');
    // Asserted, not just expected, because the lines below index up to lines[4].
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].startsWith("• Super+Shift+")) << lines[i].toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_EQ(lines[4], "Połączenie bezpośrednie — żadne dane nie trafiają do chmury.");
}

TEST_F(HelpGuideTest, OpenWizardClosesTheGuideAndShowsTheWizard) {
    guide.show(state);
    guide.view()->wizardButton()->click();
    EXPECT_FALSE(guide.window()->isVisible());
    QWidget* wizard = OnboardingWindowController::shared().window();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(OnboardingWindowController::shared().model().step, 0);
    // The shared controller outlives this test, so a wizard left open would still be there for the
    // next one.
    wizard->close();
    // The guide is already hidden by the wizard button. Clicking Close on it then must not keep
    // the following show() from opening it.
    guide.view()->closeButton()->click();
    guide.show(state);
    EXPECT_TRUE(guide.window()->isVisible());
}

}  // namespace
}  // namespace daverost::panel
