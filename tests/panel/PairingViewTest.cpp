#include <gtest/gtest.h>

#include "PanelTestApp.h"
#include "panel/MenuBarView.h"
#include "panel/PairingView.h"

namespace daverost::panel {
namespace {

PairingPayload payload() {
    PairingPayload p;
    p.version = 1;
    p.hostId = p.hostName = "Pracownia Łukasza";
    p.pskBase64 = "q2Fz+0Kx8pL5m3NvTcUe7wYz1aBcDeFgHiJkLmNoPqQ=";
    p.localIp = "192.168.1.20";
    return p;
}

class PairingViewTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::panelTestApp(); }
    std::vector<std::string> log;
    PairingView::Actions actions() {
        PairingView::Actions a;
        a.preparePairing = [this] { log.push_back("preparePairing"); };
        a.copyKey = [this](const std::string& key) { log.push_back("copy " + key); };
        a.openManualInput = [this] { log.push_back("openManualInput"); };
        a.manualKeyChanged = [this](const QString& text) { log.push_back("typed " + text.toStdString()); };
        a.confirmManualKey = [this](const QString& text) { log.push_back("confirm " + text.toStdString()); };
        a.dismiss = [this] { log.push_back("dismiss"); };
        return a;
    }
};

TEST_F(PairingViewTest, QrCodeCarriesThePairingUrl) {
    PairingView view(actions());
    view.update(payload(), false, QString());
    ASSERT_TRUE(view.showsQrCode());
    EXPECT_EQ(view.qrText().toStdString(), payload().toUriString());
    EXPECT_EQ(view.keyPreviewText(), "q2Fz+0Kx8pL5m3Nv...");

    view.resize(view.sizeHint());
    const QImage shot = view.grab().toImage();
    const auto file = testing::artifactPath("pairing-sheet.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    EXPECT_EQ(shot.width(), 360);
    EXPECT_EQ(testing::decodeQrCodes(file), payload().toUriString());
}

TEST_F(PairingViewTest, GeneratedImageIsTenPixelsPerModule) {
    const QImage image = PairingView::generateQRCode(QString::fromStdString(payload().toUriString()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 10, 0);
    EXPECT_EQ((image.width() / 10 - 2 - 17) % 4, 0) << "one module of margin on each side";
}

TEST_F(PairingViewTest, WithoutAPayloadASpinnerAndNoKeyRow) {
    PairingView view(actions());
    view.update(std::nullopt, false, QString());
    EXPECT_FALSE(view.showsQrCode());
    EXPECT_FALSE(view.keyPreviewText().has_value());
}

TEST_F(PairingViewTest, CopyManualEntryAndConfirm) {
    PairingView view(actions());
    view.update(payload(), false, QString());
    view.clickCopy();
    EXPECT_EQ(log.back(), "copy " + payload().pskBase64);
    EXPECT_FALSE(view.manualFieldShown());
    view.clickManualLink();
    EXPECT_EQ(log.back(), "openManualInput");

    view.update(payload(), true, QString());
    EXPECT_TRUE(view.manualFieldShown());
    EXPECT_FALSE(view.confirmEnabled());
    view.typeKey("   ");
    EXPECT_FALSE(view.confirmEnabled()) << "spaces only keep it disabled";
    const QString keyWithBreak = QString::fromStdString(payload().pskBase64) + "\n";
    view.typeKey(keyWithBreak);
    EXPECT_TRUE(view.confirmEnabled());
    log.clear();
    view.clickConfirm();
    // The text goes on exactly as typed (the state rejects it as not Base64), and the sheet closes.
    EXPECT_EQ(log, (std::vector<std::string>{"confirm " + keyWithBreak.toStdString(), "dismiss"}));
}

TEST_F(PairingViewTest, ShowingTheSheetPreparesPairing) {
    std::vector<std::string> calls;
    PanelActions actions;
    actions.preparePairing = [&] { calls.push_back("preparePairing"); };
    actions.setShowingPairing = [&](bool on) { calls.push_back(on ? "show" : "hide"); };
    MenuBarView view(actions);
    view.resize(368, 600);
    view.show();
    PanelState state;
    state.showingPairing = true;
    state.currentPairingPayload = payload();
    view.refresh(state);
    EXPECT_TRUE(view.sheetShown());
    EXPECT_EQ(calls, (std::vector<std::string>{"preparePairing"}));
    view.pairingView()->clickClose();
    EXPECT_EQ(calls.back(), "hide");
    state.showingPairing = false;
    view.refresh(state);
    EXPECT_FALSE(view.sheetShown());
}

}  // namespace
}  // namespace daverost::panel
