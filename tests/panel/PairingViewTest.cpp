/*
 * Checks the pairing sheet: the code and key preview it draws from a payload, the typing of a key
 * by hand, and how the panel opens and closes it. A test passes a payload to update(), whose
 * second argument opens the manual field, and then reads or clicks the view. The fixture's
 * callbacks write one line each to a log, so both the text passed on and the order of calls can be
 * compared. The tests of the drawn code go the other way, from pixels back to text, and expect
 * payload().toUriString().
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "PanelTestApp.h"
#include "panel/MenuBarView.h"
#include "panel/PairingView.h"

namespace daverost::panel {
namespace {

// Gives equal values on every call, so a test can call it again to work out what it expects. The
// name holds a space and a non-ASCII letter and the key holds "+" and "=", all of which must
// survive the trip through the URI and the code.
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
    // The callbacks capture the fixture, so a view must not outlive it; every test keeps its view
    // as a local variable.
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
    // The preview is the first 16 characters of the key followed by three dots.
    EXPECT_EQ(view.keyPreviewText(), "q2Fz+0Kx8pL5m3Nv...");

    // The view is never shown, so nothing else would give it its proper size before the picture is
    // taken.
    view.resize(view.sizeHint());
    const QImage shot = view.grab().toImage();
    const auto file = testing::artifactPath("pairing-sheet.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    EXPECT_EQ(shot.width(), 360);
    EXPECT_EQ(testing::decodeQrCodes(file), payload().toUriString());
}

// Widths of the runs of dark and light pixels along a row, inside the code's dark extent.
std::vector<int> runWidths(const QImage& image, int y) {
    // -1 means that no dark pixel was found. A blank row then skips the second loop and returns an
    // empty list.
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x) {
        // Grey values run from 0 to 255, so a blurred edge pixel still falls on one side or the
        // other and changes the length of a run.
        if (qGray(image.pixel(x, y)) < 128) {
            if (left < 0) left = x;
            right = x;
        }
    }
    std::vector<int> runs;
    // Walks from the first dark pixel to the last, so light margins are not counted. For a row of
    // light, light, dark, dark, light, dark, light the extent is 2 to 5 and the runs are 2, 1 and
    // 1. Each pass moves on by at least one pixel, so no run is ever 0.
    for (int x = left; left >= 0 && x <= right;) {
        const bool dark = qGray(image.pixel(x, y)) < 128;
        int end = x;
        while (end <= right && (qGray(image.pixel(end, y)) < 128) == dark) ++end;
        runs.push_back(end - x);
        x = end;
    }
    return runs;
}

TEST_F(PairingViewTest, EveryModuleIsTheSameWholeNumberOfPixels) {
    for (const double scale : {1.0, 2.0}) {
        PairingView view(actions());
        view.update(payload(), false, QString());
        view.resize(view.sizeHint());
        // Found by its object name, so renaming the box in the view breaks this test.
        auto* box = view.findChild<QWidget*>("qrBox");
        ASSERT_NE(box, nullptr);
        // The picture has scale times as many pixels each way, and the pixel ratio set on it keeps
        // the drawing in the box's own coordinates, as on a high-density screen.
        QImage image(box->size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
        image.fill(Qt::white);
        box->render(&image);
        const auto file =
            testing::artifactPath("pairing-qr-x" + std::to_string(static_cast<int>(scale)) + ".png");
        image.save(QString::fromStdString(file.string()));
        // The finder pattern's row: dark 7, light 1, dark 1 … modules; all runs are multiples of one size.
        int checkedRows = 0;
        int module = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto runs = runWidths(image, y);
            // Passes over blank rows and those with too few changes between dark and light to say
            // much about the module size.
            if (runs.size() < 5) continue;
            // Taken once, from the first row that qualifies, and then applied to all the others.
            // If it were 6, a run of 7 pixels anywhere would leave a remainder of 1 and fail.
            if (module == 0) module = *std::min_element(runs.begin(), runs.end());
            for (const int run : runs) EXPECT_EQ(run % module, 0) << "row " << y << " at scale " << scale;
            ++checkedRows;
        }
        // Without this the test would pass when nothing was drawn, as every row would have been
        // skipped.
        EXPECT_GT(checkedRows, 100);
        const int modules =
            PairingView::generateQRCode(QString::fromStdString(payload().toUriString())).width() / 10;
        // Whole-number division gives the largest module that fits. With 47 modules, for example,
        // 210 / 47 is 4 pixels at scale 1 and 420 / 47 is 8 at scale 2.
        EXPECT_EQ(module, static_cast<int>(210 * scale) / modules) << "the largest size that fits the box";
        EXPECT_EQ(testing::decodeQrCodes(file), payload().toUriString());
    }
}

TEST_F(PairingViewTest, GeneratedImageIsTenPixelsPerModule) {
    const QImage image = PairingView::generateQRCode(QString::fromStdString(payload().toUriString()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width() % 10, 0);
    // A QR code has 17 + 4 × version modules on a side. An image 470 pixels wide has 47 modules;
    // less 2 for the margins and 17 that leaves 28, which divides by 4.
    EXPECT_EQ((image.width() / 10 - 2 - 17) % 4, 0) << "one module of margin on each side";
}

TEST_F(PairingViewTest, WithoutAPayloadASpinnerAndNoKeyRow) {
    PairingView view(actions());
    view.update(std::nullopt, false, QString());
    EXPECT_FALSE(view.showsQrCode());
    EXPECT_FALSE(view.keyPreviewText().has_value());
}

// The second step quotes the phone app's own button, which that app labels for its original
// desktop, not for this computer.
TEST_F(PairingViewTest, TheStepsQuoteThePhoneAppsButtonAsItIsLabelled) {
    PairingView view(actions());
    view.update(payload(), false, QString());
    QStringList shown;
    for (const auto* label : view.findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Otwórz aplikację Daverost na telefonie")))
        << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Kliknij „Sparuj z Makiem” i nakieruj aparat")))
        << shown.join(" | ").toStdString();
}

TEST_F(PairingViewTest, CopyManualEntryAndConfirm) {
    PairingView view(actions());
    view.update(payload(), false, QString());
    view.clickCopy();
    // The whole key is copied, although the sheet shows only its beginning.
    EXPECT_EQ(log.back(), "copy " + payload().pskBase64);
    EXPECT_FALSE(view.manualFieldShown());
    view.clickManualLink();
    EXPECT_EQ(log.back(), "openManualInput");

    // Clicking the link only asked for the manual field; it appears once an update says so.
    view.update(payload(), true, QString());
    EXPECT_TRUE(view.manualFieldShown());
    EXPECT_FALSE(view.confirmEnabled());
    view.typeKey("   ");
    EXPECT_FALSE(view.confirmEnabled()) << "spaces only keep it disabled";
    const QString keyWithBreak = QString::fromStdString(payload().pskBase64) + "\n";
    view.typeKey(keyWithBreak);
    EXPECT_TRUE(view.confirmEnabled());
    // Removes the entries of the earlier clicks and typing, so the whole log can be compared
    // below, including that the confirmation comes before the closing.
    log.clear();
    view.clickConfirm();
    // The text goes on exactly as typed (the state rejects it as not Base64), and the sheet closes.
    EXPECT_EQ(log, (std::vector<std::string>{"confirm " + keyWithBreak.toStdString(), "dismiss"}));
}

TEST_F(PairingViewTest, ShowingTheSheetPreparesPairing) {
    std::vector<std::string> calls;
    PanelActions actions;
    // Only the two actions this test needs are set. They refer to the list above, which is
    // declared before the view and so outlives it.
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
    // Opening the sheet prepares the pairing exactly once and does not report "show", since the
    // request came from the state.
    EXPECT_EQ(calls, (std::vector<std::string>{"preparePairing"}));
    // Closing reports "hide" to the owner of the state; the test then clears showingPairing itself
    // and refreshes before it expects the sheet to be gone.
    view.pairingView()->clickClose();
    EXPECT_EQ(calls.back(), "hide");
    state.showingPairing = false;
    view.refresh(state);
    EXPECT_FALSE(view.sheetShown());
}

}  // namespace
}  // namespace daverost::panel
