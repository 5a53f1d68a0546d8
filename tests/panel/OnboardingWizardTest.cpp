/*
 * Walks the setup wizard through its four pages with clicks and key presses, and checks its texts,
 * its window and the stored flag that says it was finished. The two buttons change the model's
 * step, and the shown page, the button labels and the lit capsules follow that step. The later
 * pages also depend on AppState, whose changes reach the view only once the event loop has run, so
 * a test calls settle() between changing the state and reading the view. The flag is read straight
 * from Defaults, not from the wizard.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "PanelTestApp.h"
#include "app/AppState.h"
#include "panel/OnboardingWindowController.h"
#include "platform/Defaults.h"
#include "support/ButtonFace.h"

namespace daverost::panel {
namespace {

class OnboardingWizardTest : public ::testing::Test {
  protected:
    // Lets the state's coalesced change reach the views.
    static void settle() {
        // Handling one event may post another, so a single pass could leave the view half updated;
        // three passes let such a chain finish.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // An empty result means the key was never written, which the tests tell apart from a stored
    // false.
    static std::optional<bool> doneFlag() {
        return platform::Defaults::standard().boolean(OnboardingWindowController::doneKey);
    }
    // Dereferences the pointer without a check, so a test has to call wizard.show() first.
    OnboardingView& view() { return *wizard.view(); }
    // Goes forward only, and does nothing if the wizard is already at or past the step. The target
    // must not exceed 3, because there the right button finishes the wizard and no longer advances
    // it.
    void goToStep(int step) {
        while (wizard.model().step < step) view().rightButton()->click();
    }
    static DiscoveredDevice phone() {
        DiscoveredDevice device;
        device.id = "pixel";
        device.name = "Pixel 8";
        device.ipAddress = "192.168.1.20";
        return device;
    }

    // The order of these members matters: the application comes first because widgets need it, and
    // the wizard last, so that it is destroyed before the state it was shown with.
    QApplication& app = testing::panelTestApp();
    testing::TemporaryHome home;
    AppState state;
    OnboardingWindowController wizard;
};

TEST_F(OnboardingWizardTest, FirstShowIsTheWelcomePage) {
    wizard.show(state);
    // Stops the test here on failure, since every line below goes through the window pointer.
    ASSERT_NE(wizard.window(), nullptr);
    EXPECT_TRUE(wizard.window()->isVisible());
    EXPECT_EQ(wizard.window()->windowTitle(), "Daverost • Kreator konfiguracji");
    EXPECT_EQ(wizard.window()->size(), QSize(600, 540));
    EXPECT_EQ(view().leftButton()->text(), "Pomiń");
    EXPECT_EQ(view().rightButton()->text(), "Rozpocznij");
    EXPECT_EQ(view().shownPage(), 0);
    EXPECT_TRUE(view().capsuleLit(0));
    EXPECT_FALSE(view().capsuleLit(1));
    // The picture is kept for people to look at; the test itself only checks that it could be
    // saved.
    const auto shot = testing::artifactPath("onboarding-welcome.png");
    EXPECT_TRUE(wizard.window()->grab().save(QString::fromStdString(shot.string())));
}

TEST_F(OnboardingWizardTest, NavigationMovesThroughTheSteps) {
    wizard.show(state);
    struct Expected {
        int step;
        const char* left;
        const char* right;
    };
    const std::vector<Expected> forward = {
        {1, "Wstecz", "Dalej"}, {2, "Wstecz", "Dalej"}, {3, "Wstecz", "Gotowe"}};
    for (const auto& e : forward) {
        view().rightButton()->click();
        EXPECT_EQ(wizard.model().step, e.step);
        EXPECT_EQ(view().shownPage(), e.step);
        EXPECT_EQ(view().leftButton()->text(), e.left);
        EXPECT_EQ(view().rightButton()->text(), e.right);
        // The capsules fill up like a progress bar: at step 2 the capsules 0, 1 and 2 are lit and
        // 3 is dark.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(view().capsuleLit(i), i <= e.step) << e.step << " " << i;
    }
    view().leftButton()->click();
    EXPECT_EQ(wizard.model().step, 2);
    EXPECT_FALSE(doneFlag().has_value()) << "moving about sets nothing";
}

TEST_F(OnboardingWizardTest, SkipAndDoneSetTheFlagAndCloseTheWindowButCloseButtonDoesNot) {
    wizard.show(state);
    wizard.window()->close();  // the title bar's close button
    EXPECT_FALSE(wizard.window()->isVisible());
    EXPECT_FALSE(doneFlag().has_value());

    wizard.show(state);
    // The left button skips only on the first page, where show() has just put the wizard; on later
    // pages the same button goes back.
    view().leftButton()->click();  // "Pomiń"
    EXPECT_EQ(doneFlag(), true);
    EXPECT_FALSE(wizard.window()->isVisible());

    // Without this the flag left by skipping would still be true, and the check after "Gotowe"
    // would pass even if that button stored nothing.
    platform::Defaults::standard().remove(OnboardingWindowController::doneKey);
    wizard.show(state);
    goToStep(3);
    view().rightButton()->click();  // "Gotowe"
    EXPECT_EQ(doneFlag(), true);
    EXPECT_FALSE(wizard.window()->isVisible());
}

// Escape closes the wizard like its title bar's button, from any step and wherever the focus is.
TEST_F(OnboardingWizardTest, EscapeClosesTheWizardLikeItsCloseButton) {
    // All four rounds use the same wizard. show() puts it back at step 0 each time, so goToStep(0)
    // makes no click and goToStep(2) makes two.
    for (const int step : {0, 2}) {
        for (const bool onButton : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "step " << step << (onButton ? ", on a button" : ""));
            wizard.show(state);
            goToStep(step);
            // With the focus on a button the key press goes to the button first, and it must still
            // end up closing the window.
            if (onButton) view().rightButton()->setFocus();
            // The repeats of an Escape held down since before leave it open.
            testing::sendKeys(testing::keyReceiver(wizard.window()), Qt::Key_Escape, "rprp");
            EXPECT_TRUE(wizard.window()->isVisible());
            // A complete new press, unlike the repeats before it, so this one closes the wizard.
            testing::keystroke(wizard.window(), Qt::Key_Escape);
            EXPECT_FALSE(wizard.window()->isVisible());
            EXPECT_FALSE(doneFlag().has_value());
        }
    }
}

TEST_F(OnboardingWizardTest, ShowingAgainBringsTheSameWindowBackAtTheStart) {
    wizard.show(state);
    QWidget* first = wizard.window();
    goToStep(2);
    wizard.window()->close();
    wizard.show(state);
    // The window is kept and reused after a close, so only the step is reset, not the widgets.
    EXPECT_EQ(wizard.window(), first);
    EXPECT_EQ(wizard.model().step, 0);
    EXPECT_EQ(view().shownPage(), 0);
    EXPECT_TRUE(wizard.window()->isVisible());
}

TEST_F(OnboardingWizardTest, ThePairingStepFollowsTheState) {
    wizard.show(state);
    goToStep(1);
    // Clears any payload the state may hold by now, so the waiting page is checked from a known
    // start.
    state.currentPairingPayload = std::nullopt;
    settle();
    EXPECT_FALSE(view().pairingQrShown());
    EXPECT_EQ(view().connectionText(), "Oczekiwanie na połączenie z telefonem...");

    PairingPayload payload;
    payload.hostId = "host";
    payload.hostName = "Komputer";
    payload.pskBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    payload.localIp = "192.168.1.5";
    state.currentPairingPayload = payload;
    settle();
    EXPECT_TRUE(view().pairingQrShown());
    const auto shot = testing::artifactPath("onboarding-pairing.png");
    ASSERT_TRUE(wizard.window()->grab().save(QString::fromStdString(shot.string())));
    // Reads the code back from the saved picture, which covers the drawing in the window as well
    // as the text that was encoded.
    EXPECT_EQ(testing::decodeQrCodes(shot), payload.toUriString());

    state.activeDevice = phone();
    settle();
    // A device alone reads as Wi-Fi. The same device with the USB tunnel active reads as USB-C, so
    // the link in this text comes from the tunnel flag and not from the device.
    EXPECT_EQ(view().connectionText(), "Połączono z: Pixel 8 (Wi-Fi)");
    state.isUSBTunnelActive = true;
    settle();
    EXPECT_EQ(view().connectionText(), "Połączono z: Pixel 8 (USB-C)");
}

TEST_F(OnboardingWizardTest, TheAdbButtonsIconKeepsClearOfItsLabel) {
    wizard.show(state);
    goToStep(2);
    settle();
    // The button's translucent face as drawn over the window.
    const QPushButton* button = view().wirelessAdbButton();
    // The grab is taken from the window, so the button's corner has to be converted to window
    // coordinates first.
    const QRect onWindow(button->mapTo(wizard.window(), QPoint(0, 0)), button->size());
    const auto gap = testing::iconToLabelGap(wizard.window()->grab(onWindow).toImage());
    ASSERT_TRUE(gap);
    EXPECT_GE(*gap, 4) << "pixels between the icon and its label";
}

TEST_F(OnboardingWizardTest, TheAdbStepAsksForTheWirelessSheetAndFinishes) {
    wizard.show(state);
    goToStep(2);
    settle();
    EXPECT_FALSE(view().usbAdbLabelShown());
    state.isUSBTunnelActive = true;
    settle();
    EXPECT_TRUE(view().usbAdbLabelShown());
    state.isUSBTunnelActive = false;
    settle();
    EXPECT_FALSE(view().usbAdbLabelShown());

    // This button also ends the wizard: besides asking for the sheet it stores the flag and closes
    // the window, just as "Gotowe" does.
    view().wirelessAdbButton()->click();
    EXPECT_TRUE(state.showingWirelessAdbSheet.get());
    EXPECT_EQ(doneFlag(), true);
    EXPECT_FALSE(wizard.window()->isVisible());
}

TEST_F(OnboardingWizardTest, TheReadyStepNamesThePhoneAndTheLink) {
    wizard.show(state);
    goToStep(3);
    settle();
    // With no phone connected the page still counts the setup as done, under a more modest title
    // and symbol than those expected once a device is set.
    EXPECT_EQ(view().readyTitle(), "Aplikacja skonfigurowana");
    EXPECT_EQ(view().readySymbol(), "sparkles");
    EXPECT_TRUE(view().readyDescription().startsWith("Daverost działa w tle"));

    state.activeDevice = phone();
    state.isUSBTunnelActive = true;
    settle();
    EXPECT_EQ(view().readyTitle(), "Wszystko gotowe!");
    EXPECT_EQ(view().readySymbol(), "checkmark.seal.fill");
    // Only the beginning is compared. It holds the two parts that vary, the phone's name and the
    // link, and leaves the rest of the text free to change.
    EXPECT_TRUE(view().readyDescription().startsWith("Twój telefon (Pixel 8) jest połączony przez USB-C."))
        << view().readyDescription().toStdString();
}

}  // namespace
}  // namespace daverost::panel
