/*
 * The tests hand a MenuBarView a PanelState through refresh() and read back what its header,
 * cards, switcher and tiles would show. Clicks go the other way: the view calls its PanelActions,
 * which Calls turns into log entries that a test compares in order. Most views are never shown on
 * screen, so the tests ask isHidden(), which tells what the view itself hid, and not isVisible(),
 * which would be false throughout. The last test wires the view to a live AppState instead and
 * counts the paint events of its notification rows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QTest>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "PanelTestApp.h"
#include "app/AppState.h"
#include "panel/AppStatePanel.h"
#include "panel/ConnectionHelpSection.h"
#include "panel/DeviceCard.h"
#include "panel/DeviceSwitcherBar.h"
#include "panel/HeaderRow.h"
#include "panel/MenuBarView.h"
#include "panel/NotificationRow.h"
#include "panel/NotificationsSection.h"
#include "panel/PanelRules.h"
#include "panel/PanelWidgets.h"
#include "panel/SearchingCard.h"
#include "panel/SystemStatusCard.h"

namespace daverost::panel {
namespace {

DiscoveredDevice phone(const std::string& id, const std::string& name) {
    return testing::panelTestPhone(id, name);
}

// Records what the controls call.
struct Calls {
    // Entries stand in the order of the calls, with the argument where it matters, so one
    // comparison checks which operations ran, in what order and for which phone.
    std::vector<std::string> log;
    // The lambdas keep a pointer to this object, so it must stay in place and outlive the view
    // that holds them. In the fixture it does: `calls` is a member, while the views are locals of
    // the test body.
    PanelActions actions() {
        PanelActions a;
        a.toggleLanguage = [this] { log.push_back("toggleLanguage"); };
        a.clearSystemMessage = [this] { log.push_back("clearSystemMessage"); };
        a.retryUsbTunnel = [this] { log.push_back("retryUsbTunnel"); };
        a.selectDevice = [this](const DiscoveredDevice& d) { log.push_back("selectDevice " + d.id); };
        a.pairAdditionalDevice = [this] { log.push_back("pairAdditionalDevice"); };
        // The flag becomes two different entries, so a log tells opening from closing.
        a.setShowingPairing = [this](bool on) { log.push_back(on ? "showPairing" : "hidePairing"); };
        a.quit = [this] { log.push_back("quit"); };
        return a;
    }
};

class MenuBarViewTest : public ::testing::Test {
  protected:
    // Qt allows no widget before the application exists, and the test bodies create their views
    // right away.
    void SetUp() override { testing::panelTestApp(); }
    Calls calls;
};

TEST_F(MenuBarViewTest, NoPhoneShowsOnlyTheSearchingCard) {
    MenuBarView view(calls.actions());
    PanelState state;
    // Paired but with no active phone: the badge says that it is searching. The second half of the
    // test clears only this flag, and the same empty panel then says that nothing is paired and
    // offers pairing on the QR tile.
    state.isPaired = true;
    state.statusMessage = "Czekam na telefon w sieci...";
    view.refresh(state);
    EXPECT_EQ(view.header()->subtitle(), "Daverost");
    EXPECT_EQ(view.header()->badgeText(), "Szukam...");
    EXPECT_EQ(view.header()->badgeDotColor(), color(ColorRole::orange));
    EXPECT_TRUE(view.deviceCard()->isHidden());
    EXPECT_TRUE(view.switcher()->isHidden());
    EXPECT_FALSE(view.searchingCard()->isHidden());
    EXPECT_EQ(view.searchingCard()->text(), "Czekam na telefon w sieci...");
    EXPECT_TRUE(view.statusCard()->isHidden());
    EXPECT_EQ(view.connectionHelp()->qrTitle(), "Kod QR");

    state.isPaired = false;
    view.refresh(state);
    EXPECT_EQ(view.header()->badgeText(), "Niepowiązany");
    EXPECT_EQ(view.connectionHelp()->qrTitle(), "Sparuj QR");
}

TEST_F(MenuBarViewTest, ShortPanelIsOnlyAsTallAsItsContent) {
    MenuBarView view(calls.actions());
    view.setVisibleScreenHeight(1000);
    // A default state has no phone, transfers or notifications, so the content is short.
    view.refresh(PanelState{});
    const QSize size = view.panelSize();
    EXPECT_EQ(size.width(), 368);
    EXPECT_LT(size.height(), 400);
    // The limit comes from the screen height given above and not from the content: here it is 780,
    // while the panel asks for less than 400.
    EXPECT_EQ(view.heightLimit(), 780);
}

TEST_F(MenuBarViewTest, ActivePhoneCard) {
    MenuBarView view(calls.actions());
    PanelState state;
    state.activeDevice = phone("p1", "Pixel 8");
    state.discoveredDevices = {*state.activeDevice};
    // One discovered phone and one profile are both below what brings up the switcher;
    // SwitcherChipsSelectAndAddDevice shows that two of either are enough.
    state.pairedProfileCount = 1;
    state.isPaired = true;
    view.refresh(state);
    auto* card = view.deviceCard();
    EXPECT_FALSE(card->isHidden());
    EXPECT_TRUE(view.searchingCard()->isHidden());
    EXPECT_TRUE(view.switcher()->isHidden()) << "one phone, one profile: no switcher";
    EXPECT_EQ(view.header()->subtitle(), "Pixel 8");
    EXPECT_EQ(view.header()->badgeText(), "Wykryty");
    EXPECT_EQ(card->name(), "Pixel 8");
    EXPECT_EQ(card->linkText(), "Sieć lokalna (Wi-Fi)");
    EXPECT_EQ(card->batteryText(), "85%");
    EXPECT_EQ(card->batterySymbol(), "battery.100");
    EXPECT_EQ(card->batteryColor(), color(ColorRole::secondary));
    EXPECT_TRUE(card->signalBarsShown());
    EXPECT_EQ(card->carrier(), "Orange");
    EXPECT_EQ(card->address(), "192.168.1.44");
    EXPECT_FALSE(card->retryShown());
    EXPECT_FALSE(card->switchButtonShown());

    // A cable seen before its tunnel: the switch button; then a hint replaces it.
    state.usbConnected = true;
    view.refresh(state);
    EXPECT_EQ(card->linkText(), "USB-C wykryty • Wi-Fi");
    EXPECT_TRUE(card->switchButtonShown());
    {
        // The cable symbol, inked, before the label.
        QAbstractButton* button = card->switchButton();
        ASSERT_FALSE(button->icon().isNull());
        // The view was never shown, so the button gets a size of its own before it is drawn into
        // the picture.
        button->resize(320, button->sizeHint().height());
        const QImage shot = button->grab().toImage();
        shot.save(QString::fromStdString(testing::artifactPath("switch-to-cable-button.png").string()));
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        // Counts the pixels that are more than half opaque (alpha over 128 of 255). An empty
        // pixmap of the right size isn't null and would pass the check above, but it counts 0
        // here.
        int inked = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) inked += qAlpha(icon.pixel(x, y)) > 128;
        EXPECT_GT(inked, 10) << "the symbol is drawn, not an empty placeholder";
    }
    // usbConnected is still set, so it is the hint alone that takes the button away.
    state.usbSetupHint = QString("Zezwól na debugowanie USB na telefonie");
    view.refresh(state);
    EXPECT_FALSE(card->switchButtonShown());
    EXPECT_EQ(card->hint(), "Zezwól na debugowanie USB na telefonie");
}

TEST_F(MenuBarViewTest, CableOnlyDeviceRecord) {
    MenuBarView view(calls.actions());
    PanelState state;
    DiscoveredDevice cable = phone("usb", "Telefon USB");
    // With no carrier name and a level of -1 there is nothing to draw for the signal, so the whole
    // group is expected to be gone and not shown empty.
    cable.carrierName.clear();
    cable.signalLevel = -1;
    cable.batteryPct = 100;
    cable.isCharging = true;
    state.activeDevice = cable;
    state.usbTunnelActive = true;
    state.usbConnected = true;
    view.refresh(state);
    auto* card = view.deviceCard();
    EXPECT_FALSE(card->signalGroupShown());
    EXPECT_EQ(card->batterySymbol(), "battery.100.bolt");
    EXPECT_EQ(card->batteryText(), "100%");
    EXPECT_EQ(card->address(), "127.0.0.1");
    EXPECT_EQ(card->glyphSymbol(), "cable.connector");
    EXPECT_EQ(card->linkText(), "Połączenie USB-C");
    // Only the card's symbol changes to the cable; the header goes on showing a phone.
    EXPECT_EQ(view.header()->glyphSymbol(), "iphone.gen3");
}

TEST_F(MenuBarViewTest, SwitcherChipsSelectAndAddDevice) {
    MenuBarView view(calls.actions());
    PanelState state;
    state.activeDevice = phone("p1", "Pixel");
    state.discoveredDevices = {phone("p1", "Pixel"), phone("p2", "Galaxy")};
    view.refresh(state);
    ASSERT_FALSE(view.switcher()->isHidden());
    EXPECT_EQ(view.switcher()->chipNames(), (std::vector<QString>{"Pixel", "Galaxy"}));
    EXPECT_EQ(view.switcher()->activeChip(), "Pixel");
    // Chips are numbered as in discoveredDevices, so 1 is "p2". The click only reports the choice:
    // the active chip would change with the next refresh().
    view.switcher()->clickChip(1);
    view.switcher()->clickAddDevice();
    EXPECT_EQ(calls.log, (std::vector<std::string>{"selectDevice p2", "pairAdditionalDevice"}));

    // Two profiles, one discovered phone: the bar with one chip.
    state.discoveredDevices = {phone("p1", "Pixel")};
    // The number of profiles alone keeps the bar up, so a second phone can be added or awaited
    // while just one is in reach.
    state.pairedProfileCount = 2;
    view.refresh(state);
    EXPECT_FALSE(view.switcher()->isHidden());
    EXPECT_EQ(view.switcher()->chipNames().size(), 1u);
}

// A phone's name is its chip's text as written: no letter of it becomes a shortcut that picks
// the phone.
TEST_F(MenuBarViewTest, SwitcherChipsShowNamesAsWrittenAndTakeNoShortcut) {
    // Texts that Qt could read as markup of its own: "&" marks a shortcut letter and "&&" a plain
    // ampersand, "[*]" is the placeholder for a modified window, and the last one looks like rich
    // text.
    const std::vector<QString> names = {"A&B", "&&", "[*]", "a[*]b", "<b>x</b>"};
    std::vector<std::string> picked;
    DeviceSwitcherBar bar([&](const DiscoveredDevice& device) { picked.push_back(device.id); }, {});
    std::vector<DiscoveredDevice> devices;
    for (std::size_t i = 0; i < names.size(); ++i)
        devices.push_back(phone("p" + std::to_string(i), names[i].toStdString()));
    // The ids run from "p0" to "p4", so "p1", the phone named "&&", is the active one.
    bar.update(devices, std::string("p1"));
    bar.resize(900, 80);
    bar.show();
    // Shortcuts work only in the active window. Without this and the wait below, Alt+B would do
    // nothing and the test would pass for the wrong reason.
    QApplication::setActiveWindow(&bar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));

    EXPECT_EQ(bar.shownChipTexts(), names);
    const auto chips = bar.chipWidgets();
    ASSERT_EQ(chips.size(), names.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const auto* chip = static_cast<QAbstractButton*>(chips[i]);
        // The chip's own text may carry doubled ampersands, which is why it is checked for a
        // mnemonic and not compared with the name: "A&B" left as it is would give Alt+B, while
        // "A&&B" gives none.
        EXPECT_TRUE(QKeySequence::mnemonic(chip->text()).isEmpty()) << names[i].toStdString();
        EXPECT_EQ(chip->accessibleName(), names[i]);
    }
    // Alt+B is what "A&B" would have taken.
    QTest::keyClick(&bar, Qt::Key_B, Qt::AltModifier);
    // A button triggered by its shortcut is first shown pressed and clicks a moment later, so
    // checking at once could miss the pick.
    QTest::qWait(300);
    // The message is evaluated only when the check fails, and then `picked` has a first element.
    EXPECT_TRUE(picked.empty()) << picked.front();
}

TEST_F(MenuBarViewTest, StatusCardTexts) {
    MenuBarView view(calls.actions());
    PanelState state;
    // Fetched once for the whole test: each refresh() updates this same card instead of making a
    // new one.
    auto* card = view.statusCard();

    // Progress without a message is enough to show the card, with a text of its own. The fraction
    // 0.4 is shown as 40 percent, and there is no close button while the transfer runs.
    state.transferProgress = 0.4;
    view.refresh(state);
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(card->message(), "Przesyłanie pliku...");
    EXPECT_EQ(card->symbol(), "info.circle.fill");
    EXPECT_EQ(card->progressPercent(), 40);
    EXPECT_FALSE(card->closeButtonShown());

    state.transferProgress.reset();
    state.latestSystemMessage = QString("Wysłano a.txt do Download (Wi-Fi)");
    view.refresh(state);
    EXPECT_TRUE(card->closeButtonShown());
    EXPECT_FALSE(card->progressPercent().has_value());
    EXPECT_FALSE(card->isErrorStyle());

    // The state has no error flag set here; the message is all that differs from the previous
    // step, so the red style follows from its text.
    state.latestSystemMessage = QString("Błąd montowania: brak odpowiedzi");
    view.refresh(state);
    EXPECT_TRUE(card->isErrorStyle());
    EXPECT_EQ(card->symbol(), "exclamationmark.triangle.fill");

    // With neither progress nor a message left, the card goes away.
    state.latestSystemMessage.reset();
    view.refresh(state);
    EXPECT_TRUE(card->isHidden());
}

TEST_F(MenuBarViewTest, LanguageSwitchesTheTwoLanguageTexts) {
    MenuBarView view(calls.actions());
    PanelState state;
    view.refresh(state);
    EXPECT_EQ(view.header()->languageLabel(), "PL");
    EXPECT_EQ(view.header()->languageToolTip(), "Zmień język (PL / EN)");
    EXPECT_EQ(view.connectionHelp()->caption(), "POŁĄCZENIE I POMOC");
    EXPECT_EQ(view.connectionHelp()->quitTitle(), "Zakończ");
    // The same view is refreshed, so the texts have to be set anew on each refresh and not just
    // when the widgets are made.
    state.english = true;
    view.refresh(state);
    EXPECT_EQ(view.header()->languageLabel(), "EN");
    EXPECT_EQ(view.header()->languageToolTip(), "Switch language (PL / EN)");
    EXPECT_EQ(view.connectionHelp()->caption(), "CONNECTION & HELP");
    EXPECT_EQ(view.connectionHelp()->qrTitle(), "Pair QR");
    EXPECT_EQ(view.connectionHelp()->quitTitle(), "Quit");
}

TEST_F(MenuBarViewTest, TilesCallTheirOperation) {
    MenuBarView view(calls.actions());
    view.refresh(PanelState{});
    // click() works on a tile that was never shown, so the panel needs no window here.
    view.connectionHelp()->qrTile()->click();
    view.connectionHelp()->quitTile()->click();
    EXPECT_EQ(calls.log, (std::vector<std::string>{"showPairing", "quit"}));
}

TEST_F(MenuBarViewTest, MountedBadgeEvenWithoutAPhone) {
    MenuBarView view(calls.actions());
    PanelState state;
    // Being mounted comes before the other badges: without a phone the header would otherwise say
    // "Szukam..." or "Niepowiązany", as in NoPhoneShowsOnlyTheSearchingCard.
    state.isMounted = true;
    view.refresh(state);
    EXPECT_EQ(view.header()->badgeText(), "Zamontowany");
    EXPECT_EQ(view.header()->badgeDotColor(), color(ColorRole::green));
}

TEST_F(MenuBarViewTest, ScreenshotOfThePanel) {
    MenuBarView view(calls.actions());
    PanelState state;
    state.activeDevice = phone("p1", "Pixel 8");
    state.discoveredDevices = {phone("p1", "Pixel 8"), phone("p2", "Galaxy")};
    state.isPaired = true;
    state.latestSystemMessage = QString("Wysłano schowek na telefon");
    view.refresh(state);
    // The view has to be given its own size first, because grab() draws it at the size it has. It
    // needn't be on screen for that.
    view.resize(view.panelSize());
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(testing::artifactPath("panel.png").string())));
    EXPECT_EQ(shot.width(), 368);
    EXPECT_GT(shot.height(), 200);
    // The panel's background at its top-left corner.
    EXPECT_EQ(shot.pixelColor(1, 1).rgb(), panelBackground().rgb());
}

// How often each notification row has been painted, wherever it is drawn (on screen or offscreen).
class RowPaints : public QObject {
  public:
    // A filter on the application sees the events of every widget before they arrive, so rows made
    // later are counted without being registered. Qt drops the filter when this object is
    // destroyed.
    RowPaints() { QApplication::instance()->installEventFilter(this); }
    // Asks count() first, since at() throws for a row that was never painted.
    int of(const QWidget* row) const { return counts_.count(row) != 0 ? counts_.at(row) : 0; }
    int total() const {
        int sum = 0;
        for (const auto& [row, count] : counts_) sum += count;
        return sum;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<NotificationRow*>(watched) != nullptr)
            ++counts_[watched];
        // False lets the event go on to the row, so counting doesn't stop the painting.
        return false;
    }

  private:
    // The address serves only as a key and is never followed, so a deleted row does no harm here.
    // Its count stays, which means total() never falls.
    std::map<const QObject*, int> counts_;
};

// Serves the event loop until `done` holds or the time is up; whether it held.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds gives true without
    // serving any events, even with no time allowed.
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        // Each round takes about 20 ms of events at most, so a steady stream of them can't keep
        // the condition and the timeout from being looked at.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

PhoneNotificationItem phoneNotification(const std::string& title) {
    PhoneNotificationItem item;
    item.app = "Wiadomości";
    item.title = title;
    item.text = "Treść, która zajmuje w karcie panelu więcej niż jeden wiersz tekstu, zawinięta.";
    item.date = std::chrono::system_clock::now();
    return item;
}

// The application's panel is hidden until the first click: what the phone sends before it is
// laid out and painted offscreen meanwhile, so the click doesn't pay for it; news that brings
// nothing new to draw costs no painting.
TEST_F(MenuBarViewTest, HiddenPanelPaintsWhatArrivesBeforeTheFirstOpen) {
    // Declared before the state, so the temporary home is there when the state is made and remains
    // until it is gone.
    const testing::TemporaryHome home;
    AppState state;
    // The test owns the view. It is declared after the state it follows, so it is destroyed before
    // it.
    const std::unique_ptr<MenuBarView> view(makeMenuBarView(state, PanelHooks{}));
    const RowPaints paints;
    // Asked anew on each use and never stored, because an update may change the list of rows.
    const auto rows = [&] { return view->notifications()->rows(); };
    const auto allPainted = [&] {
        // Without this, an empty list would pass as fully painted before the view had taken in the
        // notifications.
        if (rows().empty()) return false;
        for (const NotificationRow* row : rows()) {
            if (paints.of(row) == 0) return false;
        }
        return true;
    };

    // No refresh() here: assigning the state's fields is what makes the view update, from the
    // event loop served below.
    state.activeDevice = phone("p1", "Pixel 8");
    state.isPaired = true;
    state.notificationsEnabled = true;
    state.recentNotifications = {phoneNotification("Pierwsza"), phoneNotification("Druga")};
    // Ten seconds is only the upper bound; the wait ends as soon as both rows have been painted.
    EXPECT_TRUE(serveUntil(allPainted, std::chrono::seconds(10)));
    EXPECT_EQ(rows().size(), 2u);

    // Assignments of equal values, as a phone's beacons bring them.
    const int painted = paints.total();
    state.isPaired = true;
    state.activeDevice = phone("p1", "Pixel 8");
    // The condition never holds, so this serves events for the full 600 ms and gives an unwanted
    // repaint time to happen. Its result is false by design and isn't used.
    serveUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(paints.total(), painted);

    // Changes the list in place, putting the new notification at the front as the latest.
    state.recentNotifications.modify([](std::vector<PhoneNotificationItem>& items) {
        items.insert(items.begin(), phoneNotification("Trzecia"));
    });
    // The row count has to be part of the condition: the two old rows are painted already, so
    // allPainted() alone could hold before the third one arrives.
    EXPECT_TRUE(serveUntil([&] { return rows().size() == 3 && allPainted(); }, std::chrono::seconds(10)));
    // The painting above took place with the panel still closed, which is the point of the test.
    EXPECT_FALSE(view->isVisible());
}

}  // namespace
}  // namespace daverost::panel
