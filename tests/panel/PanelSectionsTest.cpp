/*
 * Drives the real panel widgets with hand-built PanelState values and checks what they show and
 * which operations they request. The usual path is to fill a state, pass it to refresh, read the
 * widgets back, then click and compare the newest entry in the log of RecordingActions, so no
 * phone or desktop is touched. Some tests build one section alone, while those about visibility,
 * hover, markup or total size build the whole MenuBarView. Tests that depend on layout, painting
 * or tooltips must also show the widget and run the event loop before they measure anything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include "PanelTestApp.h"
#include "RecordingActions.h"
#include "TransferItems.h"
#include "panel/CompactToggleTile.h"
#include "panel/ConnectionHelpSection.h"
#include "panel/DesktopPhoneSection.h"
#include "panel/ElidedLabel.h"
#include "panel/FilesToolsSection.h"
#include "panel/LineLimitedLabel.h"
#include "panel/MenuBarView.h"
#include "panel/MiniSwitch.h"
#include "panel/NotificationsSection.h"
#include "panel/PanelWidgets.h"
#include "panel/PhotoThumbnail.h"
#include "panel/SettingsSection.h"
#include "panel/SystemStatusCard.h"
#include "panel/TransferRow.h"
#include "panel/TransferRowText.h"
#include "panel/TransfersCard.h"
#include "screen/SymbolButton.h"

namespace daverost::panel {
namespace {

using testing::choose;
using testing::entries;
using testing::transfer;

// Gives a state its active phone. No carrier name is set, so a test that needs one fills it in.
DiscoveredDevice pixel() {
    DiscoveredDevice device;
    device.id = "p1";
    device.name = "Pixel 8";
    device.ipAddress = "192.168.1.44";
    device.batteryPct = 70;
    return device;
}

// The id is the package plus a fixed activity suffix. The expected openSingleAppWindow log lines
// spell out both, so changing the suffix here breaks those strings.
VirtualAppTask app(const std::string& package, const std::string& name) {
    VirtualAppTask task;
    task.id = package + "/.Main";
    task.packageName = package;
    task.displayName = name;
    return task;
}

// RGB32 has no transparency, so a pixel read back from a drawn thumbnail can be compared directly
// with the fill colour.
QImage imageOf(const QColor& fill, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// The picture is twice as wide as it is tall on purpose: only a picture that is not square can
// show whether a square thumbnail crops it or leaves bars.
RecentPhonePhoto photo(const std::string& name) {
    RecentPhonePhoto p;
    p.name = name;
    p.webPath = "/DCIM/" + name;
    p.thumbnail = imageOf(Qt::darkGreen, 80, 40);
    return p;
}

// GoogleTest builds a new fixture for each test, so the call log starts empty every time. SetUp
// runs before the test body because Qt needs its application object before the first widget
// exists. The recorder is a fixture member and therefore outlives the sections a test creates as
// locals.
class PanelSectionsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::panelTestApp(); }
    testing::RecordingActions calls;
};

// Which sections a state shows.
TEST_F(PanelSectionsTest, PhoneSectionsFollowTheActivePhoneAndTheLastTwoAlwaysShow) {
    struct Case {
        bool active;
        bool mounted;
        bool transfers;
        bool loading;
        bool photos;
        bool phoneSections, transfersCard, loadingLine, strip;
    };
    // The first row sets everything except a phone, and the phone sections must still stay away.
    // The fourth has photos while loading, where the loading line replaces the strip. In the first
    // row the last three expectations are not read, because the loop stops early without an active
    // phone.
    const Case cases[] = {
        {false, true, true, true, true, false, false, false, false},
        {true, false, false, false, false, true, false, false, false},
        {true, false, true, false, false, true, true, false, false},
        {true, false, false, true, true, true, false, true, false},
        {true, false, false, false, true, true, false, false, true},
    };
    // One view serves all rows, so refresh must also hide what an earlier row showed and bring it
    // back later. A view built per row would miss leftovers.
    MenuBarView view(calls.actions());
    for (const Case& c : cases) {
        PanelState state;
        if (c.active) state.activeDevice = pixel();
        state.isMounted = c.mounted;
        if (c.transfers) state.transfers = {transfer("a.txt", TransferState::inProgress)};
        state.isLoadingPhotos = c.loading;
        if (c.photos) state.recentPhotos = {photo("IMG_1.jpg")};
        view.refresh(state);
        const std::string label = "active " + std::to_string(c.active) + " transfers " +
                                  std::to_string(c.transfers) + " loading " + std::to_string(c.loading);
        EXPECT_EQ(view.phoneSectionsShown(), c.phoneSections) << label;
        // isHidden is used because the view itself is never shown: isVisible would be false for
        // every child, while isHidden tells whether the child itself was hidden.
        EXPECT_FALSE(view.settings()->isHidden()) << label;
        EXPECT_FALSE(view.connectionHelp()->isHidden()) << label;
        // Without a phone, only the visibility of the phone sections as a whole is promised, so
        // the parts inside them are not examined.
        if (!c.active) continue;
        auto* files = view.filesTools();
        EXPECT_EQ(!files->transfersCard()->isHidden(), c.transfersCard) << label;
        EXPECT_EQ(!files->loadingLine()->isHidden(), c.loadingLine) << label;
        EXPECT_EQ(!files->photoStrip()->isHidden(), c.strip) << label;
    }
}

TEST_F(PanelSectionsTest, DesktopAndPhoneTilesCallTheirOperations) {
    DesktopPhoneSection section(calls.actions());
    PanelState state;
    section.refresh(state);
    EXPECT_EQ(section.caption(), "PULPIT I TELEFON");
    // The desktop tile and its fullscreen button reach the same operation and differ only in the
    // argument. The hand-off tile is clicked with no hand-off app in the state and still requests
    // a takeover.
    const std::pair<HoverTileButton*, std::string> tiles[] = {
        {section.desktopTile(), "openVirtualDesktop fullscreen false"},
        {section.fullscreenButton(), "openVirtualDesktop fullscreen true"},
        {section.messagesTile(), "showMessages"},
        {section.appsTile(), "showAppLauncher"},
        {section.handoffTile(), "takeoverPhoneAppOnMac forceRefresh false"},
    };
    for (const auto& [tile, call] : tiles) {
        tile->click();
        // Only the newest log entry is compared, so the operation has to be recorded during the
        // click itself, before the next tile is pressed.
        EXPECT_EQ(calls.last(), call);
    }
}

// A tile whose click opens a window (and so closes the panel) comes back unhighlighted: the
// pointer left while the panel was hidden, and no leave event came.
TEST_F(PanelSectionsTest, TilesComeBackUnhoveredWhenThePanelReopens) {
    MenuBarView view(calls.actions());
    PanelState state;
    state.activeDevice = pixel();
    view.refresh(state);
    view.resize(view.panelSize());
    view.show();
    QApplication::processEvents();
    auto* tile = view.desktopPhone()->messagesTile();
    // The enter event is made by hand so that the result does not depend on where the real pointer
    // is. No matching leave event is sent, which is the situation under test.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tile->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(tile, &enter);
    // Without this check the test could pass for the wrong reason: a tile that never became
    // hovered is also unhovered at the end.
    ASSERT_TRUE(tile->isHovered());
    tile->click();
    // The click only reaches the recorder, so the test closes the panel itself, as the opened
    // window would.
    view.hide();
    QApplication::processEvents();
    view.show();
    QApplication::processEvents();
    EXPECT_FALSE(tile->isHovered());
    // The flag alone is not enough: a highlight still fading would be painted although isHovered
    // is already false.
    EXPECT_EQ(tile->hoverProgress(), 0.0);
}

// A failure card shows its whole instruction; a text cut anyway is whole in a tooltip that wraps
// instead of running across the screen.
TEST_F(PanelSectionsTest, FailureCardsSayItAllAndTooltipsWrap) {
    // Searches by C++ type with dynamic_cast over all child widgets, so it does not rely on
    // ElidedLabel having its own Qt meta-object.
    const auto labelsOf = [](const QWidget* root) {
        std::vector<const ElidedLabel*> labels;
        for (const QWidget* child : root->findChildren<QWidget*>())
            if (const auto* label = dynamic_cast<const ElidedLabel*>(child)) labels.push_back(label);
        return labels;
    };
    // As wide as in the panel: 368, 14 inside each edge.
    QWidget panel;
    // With both margins taken off, the card gets 368 - 28 = 340 pixels. Whether the message is cut
    // depends on this width, so it has to match the panel's.
    panel.setFixedWidth(368);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(14, 0, 14, 0);
    auto* card = new SystemStatusCard({}, &panel);
    column->addWidget(card);
    const QString failure = QStringLiteral(
        "Błąd montowania: davfs2 wymaga uprawnień administratora. Dodaj wpis dla katalogu Daverost "
        "do pliku fstab albo pozwól zwykłym użytkownikom montować (dpkg-reconfigure davfs2), a potem "
        "spróbuj ponownie.");
    card->update(failure, std::nullopt);
    panel.show();
    QApplication::processEvents();
    ASSERT_TRUE(card->isErrorStyle());
    const auto messages = labelsOf(card);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0]->isElided())
        << messages[0]->shownLines().join("|").toStdString() << " w " << messages[0]->width();
    // Wrapping drops the space at each line break, so joining the lines with one space must give
    // back the exact message. A word lost or cut at a break would show up here.
    EXPECT_EQ(messages[0]->shownLines().join(' '), failure);

    ElidedLabel name(1);
    name.setFixedWidth(120);
    const QString longName = QStringLiteral(
        "Samsung Galaxy S23 Ultra Enterprise Edition należący do Jana Kowalskiego-Wiśniewskiego z działu "
        "sprzedaży");
    name.setText(longName);
    name.show();
    QApplication::processEvents();
    // The tooltip checks below are about a text that was cut, so the label must really be too
    // narrow first.
    ASSERT_TRUE(name.isElided());
    // Qt asks for a tooltip with a help event. Sending it directly avoids waiting for the pointer
    // to rest on the label.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), name.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&name, &help);
    QApplication::processEvents();
    // Qt shows a tooltip in a separate top-level window and not as a child of the label, so it is
    // found among the application's windows by the object name Qt gives it.
    const QWidget* tip = nullptr;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "qtooltip_label" && widget->isVisible()) tip = widget;
    ASSERT_NE(tip, nullptr) << "no tooltip shown";
    const int oneLine = name.fontMetrics().horizontalAdvance(longName);
    // The bound is relative because font widths differ between machines: a name 800 pixels long on
    // one line must get a tooltip narrower than 600.
    EXPECT_LT(tip->width(), oneLine * 3 / 4) << "the tooltip wraps, " << oneLine << " px on one line";
    QToolTip::hideText();

    // Markup in a name from the phone reads as written in the wrapped tooltip too.
    name.setText(QStringLiteral("<s>Bank</s> ") + longName);
    QApplication::processEvents();
    QApplication::sendEvent(&name, &help);
    QApplication::processEvents();
    const QLabel* shown = nullptr;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "qtooltip_label" && widget->isVisible())
            shown = qobject_cast<const QLabel*>(widget);
    ASSERT_NE(shown, nullptr) << "no tooltip shown";
    // The tooltip's text is HTML, so it is compared after rendering to plain text. Escaped markup
    // comes back as the typed characters, whereas unescaped tags would vanish and leave a text
    // starting with Bank.
    QTextDocument document;
    document.setHtml(shown->text());
    EXPECT_TRUE(document.toPlainText().startsWith(QStringLiteral("<s>Bank</s> Samsung")))
        << document.toPlainText().toStdString();
    QToolTip::hideText();
}

TEST_F(PanelSectionsTest, HandOffTitleAndMenu) {
    DesktopPhoneSection section(calls.actions());
    PanelState state;
    section.refresh(state);
    EXPECT_EQ(tileTitle(section.handoffTile()), "Przejmij z tel.");
    auto menu = section.handoffMenu();
    // With neither a hand-off app nor recent apps, the menu still offers one entry, which asks the
    // phone for its list again.
    EXPECT_EQ(entries(*menu), std::vector<std::string>{"Odśwież listę ostatnich aplikacji"});
    choose(*menu, "Odśwież listę ostatnich aplikacji");
    EXPECT_EQ(calls.last(), "refreshPhoneHandoff");

    state.handoffApp = app("com.spotify", "Spotify");
    // The entries follow the order of this list, and the separator stands between the hand-off app
    // and the recent ones.
    state.recentPhoneApps = {app("com.a", "Alfa"), app("com.b", "Beta"), app("com.c", "Gamma")};
    section.refresh(state);
    EXPECT_EQ(tileTitle(section.handoffTile()), "Przejmij: Spotify");
    menu = section.handoffMenu();
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Przejmij teraz: Spotify", "---", "Otwórz: Alfa",
                                                        "Otwórz: Beta", "Otwórz: Gamma"}));
    choose(*menu, "Przejmij teraz: Spotify");
    EXPECT_EQ(calls.last(), "openSingleAppWindow id=com.spotify/.Main package=com.spotify name=Spotify");
    choose(*menu, "Otwórz: Beta");
    EXPECT_EQ(calls.last(), "openSingleAppWindow id=com.b/.Main package=com.b name=Beta");

    // English switches the tiles, not the hand-off menu or its tooltip.
    state.english = true;
    // Dropping the hand-off app while keeping the recent ones checks a third form of the menu: it
    // starts directly with the first recent app, with no takeover entry or separator before it.
    state.handoffApp.reset();
    section.refresh(state);
    EXPECT_EQ(section.caption(), "DESKTOP & PHONE");
    EXPECT_EQ(tileTitle(section.desktopTile()), "Desktop");
    EXPECT_EQ(tileTitle(section.messagesTile()), "Phone & SMS");
    EXPECT_EQ(tileTitle(section.handoffTile()), "Take over app");
    EXPECT_TRUE(section.handoffTile()->toolTip().startsWith("Kliknij, aby przejąć"));
    EXPECT_EQ(entries(*section.handoffMenu()).front(), "Otwórz: Alfa");
}

// Qt reads a single ampersand in a menu text as the mark of a shortcut letter and a doubled one as
// a plain ampersand. To show H&M the action text must be H&&M, and M&&S & needs M&&&&S &&. The
// recorded call must carry the name as the phone gave it, without the doubling.
TEST_F(PanelSectionsTest, MenusShowAmpersandsAsWritten) {
    DesktopPhoneSection desktop(calls.actions());
    PanelState state;
    state.handoffApp = app("com.hm", "H&M");
    // The same app is both the hand-off app and a recent one, and it appears in both parts of the
    // menu.
    state.recentPhoneApps = {app("com.hm", "H&M"), app("com.ms", "M&&S &")};
    desktop.refresh(state);
    auto handoff = desktop.handoffMenu();
    EXPECT_EQ(entries(*handoff),
              (std::vector<std::string>{"Przejmij teraz: H&M", "---", "Otwórz: H&M", "Otwórz: M&&S &"}));
    // choose reports whether it found the entry. Checking that first separates a wrong menu text
    // from a wrong call.
    ASSERT_TRUE(choose(*handoff, "Otwórz: M&&S &"));
    EXPECT_EQ(calls.last(), "openSingleAppWindow id=com.ms/.Main package=com.ms name=M&&S &");

    FilesToolsSection files(calls.actions());
    state.english = true;
    files.refresh(state);
    auto screenshot = files.screenshotMenu();
    EXPECT_EQ(entries(*screenshot), (std::vector<std::string>{"Copy screenshot to clipboard (Ctrl+V)",
                                                              "Copy to clipboard & save to Desktop"}));
}

// Names and texts from the phone or of files carry markup as plain characters: the phone, not
// the panel, would otherwise decide how they look.
TEST_F(PanelSectionsTest, PhoneTextIsNeverReadAsMarkup) {
    // Holds tags and an entity. Both would change if the text were read as HTML: the tags would
    // disappear and the entity would shrink to a bare ampersand.
    const std::string markup = "<s>Bank</s> <b>H&amp;M</b>";
    MenuBarView view(calls.actions());
    PanelState state;
    state.isPaired = true;
    state.activeDevice = pixel();
    state.activeDevice->name = markup;
    state.activeDevice->carrierName = markup;
    state.notificationsEnabled = true;
    state.notificationCounts = {{markup, 2}};
    state.totalNotificationCount = 2;
    PhoneNotificationItem note;
    note.app = markup;
    note.title = markup;
    note.text = markup;
    note.date = std::chrono::system_clock::now();
    state.recentNotifications = {note};
    state.handoffApp = app("com.bank", markup);
    auto sent = transfer(markup + ".pdf", TransferState::completed, 10, 10);
    sent.transport = markup;
    state.transfers = {sent};
    state.recentPhotos = {photo(markup + ".jpg")};
    // A tall screen lets the panel reach its full height limit; the height is set before the
    // refresh and the resulting size read after it.
    view.setVisibleScreenHeight(2000);
    view.refresh(state);
    view.resize(view.panelSize());
    view.show();
    QApplication::processEvents();
    // What a reader sees of a text Qt may take for markup.
    const auto readAs = [](const QString& text, bool plain) {
        if (plain || !Qt::mightBeRichText(text)) return text;
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    };
    const QString written = QString::fromStdString("<s>Bank</s>");
    int labels = 0, tips = 0;
    for (const QWidget* widget : view.findChildren<QWidget*>()) {
        // isVisibleTo counts a widget that would appear once the view is shown, including one
        // scrolled out of sight, and leaves out those in hidden sections.
        if (!widget->isVisibleTo(&view)) continue;
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (label != nullptr && label->text().contains(QStringLiteral("Bank"))) {
            ++labels;
            EXPECT_EQ(readAs(label->text(), label->textFormat() == Qt::PlainText), label->text())
                << label->text().toStdString();
        }
        if (widget->toolTip().contains(QStringLiteral("Bank"))) {
            ++tips;
            // A widget's tooltip has no plain-text setting of its own, so Qt's detection decides
            // and false is passed. The tags must be escaped to survive the rendering. Tooltips may
            // add words around the name, hence contains and not equality.
            EXPECT_TRUE(readAs(widget->toolTip(), false).contains(written))
                << widget->toolTip().toStdString();
        }
    }
    // The loop checks nothing if no widget holds the marker word, so the two counters prove that
    // phone text was actually met.
    EXPECT_GT(labels, 0) << "some label shows the phone's text";
    EXPECT_GT(tips, 0) << "some tooltip shows the phone's text";
}

TEST_F(PanelSectionsTest, FilesTilesCallTheirOperations) {
    FilesToolsSection section(calls.actions());
    PanelState state;
    section.refresh(state);
    // The state has no mounted drive, yet finderTile and ejectButton are clicked as well. This
    // works because a Qt button's click depends on it being enabled, not on it being visible.
    const std::pair<HoverTileButton*, std::string> tiles[] = {
        {section.mountTile(), "mountDevice isAutomatic false"},
        {section.finderTile(), "openFinder"},
        {section.ejectButton(), "unmountDevice"},
        {section.dropZoneTile(), "showDropZone"},
        {section.sendFileTile(), "pickAndSendFileToPhone"},
        {section.sendClipboardTile(), "sendClipboardNow"},
        {section.screenshotTile(), "capturePhoneScreenshotToClipboard saveToDesktop false"},
        {section.cameraTile(), "capturePhotoToClipboard"},
        {section.photosTile(), "fetchRecentPhotos"},
        {section.linkTile(), "openClipboardUrlOnPhone"},
        {section.ringTile(), "ringPhone"},
    };
    for (const auto& [tile, call] : tiles) {
        tile->click();
        EXPECT_EQ(calls.last(), call);
    }
    // The tile's plain click and the first menu entry request the same thing; only the second
    // entry also saves a file.
    auto menu = section.screenshotMenu();
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Kopiuj zrzut ekranu do schowka (Ctrl+V)",
                                                        "Kopiuj do schowka i zapisz na Pulpicie"}));
    choose(*menu, "Kopiuj zrzut ekranu do schowka (Ctrl+V)");
    EXPECT_EQ(calls.last(), "capturePhoneScreenshotToClipboard saveToDesktop false");
    choose(*menu, "Kopiuj do schowka i zapisz na Pulpicie");
    EXPECT_EQ(calls.last(), "capturePhoneScreenshotToClipboard saveToDesktop true");
}

TEST_F(PanelSectionsTest, DriveRowAndBusyTiles) {
    FilesToolsSection section(calls.actions());
    PanelState state;
    section.refresh(state);
    EXPECT_FALSE(section.mountTile()->isHidden());
    // mountTile and finderGroup take turns: exactly one of them shows, depending on isMounted. The
    // drop zone stays in place after the change.
    EXPECT_TRUE(section.finderGroup()->isHidden());
    state.isMounted = true;
    section.refresh(state);
    EXPECT_TRUE(section.mountTile()->isHidden());
    EXPECT_FALSE(section.finderGroup()->isHidden());
    EXPECT_FALSE(section.dropZoneTile()->isHidden());

    struct Case {
        bool english, busy;
        const char *screenshot, *screenshotIcon, *camera, *cameraIcon;
    };
    // The rows run from idle through busy and back to idle on one section, so a title or icon
    // stuck in its busy form is caught. The expected texts are exact: the busy screenshot title
    // ends in three dots, the busy camera title in a single ellipsis character.
    const Case cases[] = {
        {false, false, "Zrzut (Super+Shift+S)", "camera.viewfinder", "Zrób zdjęcie", "camera.fill"},
        {false, true, "Zapisuję...", "hourglass", "Czekam…", "camera.aperture"},
        {true, true, "Saving...", "hourglass", "Waiting…", "camera.aperture"},
        {true, false, "Screenshot (Super+Shift+S)", "camera.viewfinder", "Take Photo", "camera.fill"},
    };
    for (const Case& c : cases) {
        state.english = c.english;
        state.isCapturingScreenshot = c.busy;
        state.isCapturingPhoto = c.busy;
        section.refresh(state);
        EXPECT_EQ(tileTitle(section.screenshotTile()), QString::fromUtf8(c.screenshot));
        EXPECT_EQ(tileIcon(section.screenshotTile()), c.screenshotIcon);
        EXPECT_EQ(tileTitle(section.cameraTile()), QString::fromUtf8(c.camera));
        EXPECT_EQ(tileIcon(section.cameraTile()), c.cameraIcon);
    }
    EXPECT_EQ(section.caption(), "FILES, CAMERA & TOOLS");
}

TEST_F(PanelSectionsTest, TransfersCardSitsBetweenTheToolsAndThePhotos) {
    FilesToolsSection section(calls.actions());
    PanelState state;
    state.transfers = {transfer("a.txt", TransferState::completed, 10)};
    state.recentPhotos = {photo("IMG_1.jpg")};
    section.refresh(state);
    const auto blocks = section.shownBlocks();
    // Protects the indexing below: the sizes are unsigned, so size() - 2 on a shorter list would
    // wrap to a huge index.
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[blocks.size() - 2], section.transfersCard());
    EXPECT_EQ(blocks.back(), section.photoStrip());
}

TEST_F(PanelSectionsTest, AThumbnailsTooltipNamesThePhotoWithoutDirectionMarksOrControls) {
    FilesToolsSection section(calls.actions());
    PanelState state;
    // U+202E makes the text after it display from right to left, so gpj.exe would look like
    // exe.jpg and hide the real name. U+200F and U+2066 also steer direction, while the tab and
    // \x07 are control characters. All five are dropped and the visible characters keep their
    // stored order.
    state.recentPhotos = {photo("IMG_2\u202Egpj.exe\u200F\u2066\t\x07.jpg")};
    section.refresh(state);
    ASSERT_EQ(section.thumbnails().size(), 1u);
    EXPECT_EQ(section.thumbnails()[0]->toolTip(),
              "IMG_2gpj.exe.jpg — kliknij, aby zapisać w Pobranych i otworzyć (prawy klik: więcej opcji)");
}

TEST_F(PanelSectionsTest, PhotoStripThumbnails) {
    FilesToolsSection section(calls.actions());
    PanelState state;
    state.recentPhotos = {photo("IMG_1.jpg"), photo("IMG_2.jpg")};
    section.refresh(state);
    ASSERT_EQ(section.thumbnails().size(), 2u);
    // The pointer is kept to the end of the test, where it shows that the same widget survives
    // later refreshes.
    PhotoThumbnail* first = section.thumbnails()[0];
    EXPECT_EQ(first->toolTip(),
              "IMG_1.jpg — kliknij, aby zapisać w Pobranych i otworzyć (prawy klik: więcej opcji)");
    first->click();
    EXPECT_EQ(calls.last(), "openRecentPhoto IMG_1.jpg");
    // The three picture entries share one operation and differ by its options: plain open, reveal,
    // and copy only.
    auto menu = first->contextMenu();
    EXPECT_EQ(entries(*menu),
              (std::vector<std::string>{"Zapisz w Pobranych i otwórz", "Zapisz i pokaż w menedżerze plików",
                                        "---", "Kopiuj zdjęcie do schowka (Ctrl+V)"}));
    choose(*menu, "Zapisz w Pobranych i otwórz");
    EXPECT_EQ(calls.last(), "openRecentPhoto IMG_1.jpg");
    choose(*menu, "Zapisz i pokaż w menedżerze plików");
    EXPECT_EQ(calls.last(), "openRecentPhoto IMG_1.jpg reveal");
    choose(*menu, "Kopiuj zdjęcie do schowka (Ctrl+V)");
    EXPECT_EQ(calls.last(), "openRecentPhoto IMG_1.jpg copyOnly");

    // The wide picture fills the square: its middle is the photo's colour, not the background.
    const QImage drawn = first->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(25, 25).rgb(), QColor(Qt::darkGreen).rgb());
    // In a square 50 pixels wide, a picture of 80 by 40 fitted whole would be 25 tall and cover
    // roughly rows 12 to 37. Row 3 has the photo's colour only if the picture was scaled to fill
    // and its sides cut.
    EXPECT_EQ(drawn.pixelColor(25, 3).rgb(), QColor(Qt::darkGreen).rgb()) << "cropped, not letterboxed";

    // Loading again hides the strip even though it holds photos; its thumbnails stay for later.
    state.isLoadingPhotos = true;
    section.refresh(state);
    EXPECT_TRUE(section.photoStrip()->isHidden());
    state.isLoadingPhotos = false;
    // The new photo goes in front, so the old ones move by one place. Matching thumbnails by
    // position would give this widget another photo.
    state.recentPhotos.insert(state.recentPhotos.begin(), photo("IMG_3.jpg"));
    section.refresh(state);
    ASSERT_EQ(section.thumbnails().size(), 3u);
    // The widget that was first is now second and is the same object, so only the new photo needed
    // a new thumbnail.
    EXPECT_EQ(section.thumbnails()[1], first);
}

TEST_F(PanelSectionsTest, TransferOutcomeTexts) {
    struct Case {
        TransferState status;
        std::int64_t total;
        const char* text;
    };
    // The size appears from 0.1 MB up, with 1 MB counted as 1048576 bytes, which puts the limit at
    // 104857.6. At 104857 bytes the size is left out although it would round to 0.1, so the
    // comparison uses the value before rounding. Cancelled and failed transfers leave the size out
    // even when it is known.
    const Case cases[] = {
        {TransferState::completed, 104857, "Zakończono"},
        {TransferState::completed, 104858, "Zakończono • 0.1 MB"},
        {TransferState::completed, 5242880, "Zakończono • 5.0 MB"},
        {TransferState::completed, 0, "Zakończono"},
        {TransferState::cancelled, 5242880, "Anulowano"},
        {TransferState::failed, 5242880, "Niepowodzenie"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transferOutcomeText(transfer("f", c.status, c.total, c.total)), QString::fromUtf8(c.text))
            << c.total;
    }
}

TEST_F(PanelSectionsTest, TransferRowsShowStateAndButtons) {
    TransfersCard card(calls.actions());
    auto done = transfer("zdjęcie.jpg", TransferState::completed, 10, 10);
    // A local path is what gives a finished download its reveal button; noFile below differs from
    // this item mainly by lacking one.
    done.localURL = "/tmp/zdjęcie.jpg";
    auto toPhone = transfer("raport.pdf", TransferState::completed, 10, 10, TransferDirection::toPhone);
    auto noFile = transfer("bez pliku.txt", TransferState::completed, 10, 10);
    auto cancelled = transfer("przerwany.zip", TransferState::cancelled, 10, 3);
    // Four ended transfers cover the button choice: of these, only the completed one with a local
    // file gets a button.
    card.refresh({done, toPhone, noFile, cancelled});
    ASSERT_EQ(card.rows().size(), 4u);
    EXPECT_EQ(card.rows()[0]->button(), TransferRow::Button::reveal);
    EXPECT_EQ(card.rows()[0]->directionSymbol()->symbol(), "arrow.down.circle.fill");
    EXPECT_EQ(card.rows()[0]->directionColor(), color(ColorRole::green));
    // The row has one button widget whose meaning follows button(): here it reveals the file, and
    // further down the same accessor cancels a running transfer.
    card.rows()[0]->rowButton()->click();
    EXPECT_EQ(calls.last(), "revealInFileManager /tmp/zdjęcie.jpg");
    EXPECT_EQ(card.rows()[1]->button(), TransferRow::Button::none) << "to the phone: nothing to reveal";
    EXPECT_EQ(card.rows()[1]->directionSymbol()->symbol(), "arrow.up.circle.fill");
    EXPECT_EQ(card.rows()[2]->button(), TransferRow::Button::none) << "no local file";
    EXPECT_EQ(card.rows()[3]->button(), TransferRow::Button::none);
    EXPECT_EQ(card.rows()[3]->directionColor(), color(ColorRole::orange));
    EXPECT_EQ(card.rows()[3]->outcomeText(), "Anulowano");
    EXPECT_EQ(card.rows()[3]->transportText(), "Wi-Fi");

    auto failed = transfer("zły.bin", TransferState::failed);
    // Zero of zero cannot be turned into a fraction, so the bar stays at 0.0 until a total is
    // known.
    auto unknownSize = transfer("start.bin", TransferState::inProgress, 0, 0);
    // 150 of 100 bytes would be 1.5, and the bar stops at 1.0. The transfer still counts as
    // running, so its button remains cancel.
    auto overrun = transfer("więcej.bin", TransferState::inProgress, 100, 150);
    // This refresh replaces the whole list, so the rows are fetched again and not kept from the
    // first part.
    card.refresh({failed, unknownSize, overrun});
    EXPECT_EQ(card.rows()[0]->directionColor(), color(ColorRole::red));
    EXPECT_EQ(card.rows()[0]->outcomeText(), "Niepowodzenie");
    EXPECT_EQ(card.rows()[1]->progressShown(), 0.0) << "an unknown size shows an empty bar";
    EXPECT_EQ(card.rows()[1]->directionColor(), color(ColorRole::accent));
    EXPECT_EQ(card.rows()[2]->progressShown(), 1.0) << "more than the total shows a full bar";
    EXPECT_EQ(card.rows()[2]->button(), TransferRow::Button::cancel);
    card.rows()[2]->rowButton()->click();
    // Cancelling goes by the transfer's id, which the copy held by the card shares with this local
    // item; a file name would not identify one transfer reliably.
    EXPECT_EQ(calls.last(), "cancelTransfer " + overrun.id.toString());
}

TEST_F(PanelSectionsTest, FourNewestTransfersAndClearLooksAtAll) {
    TransfersCard card(calls.actions());
    // The list is taken as newest first: the card shows its first four items, so plik5 and plik6
    // get no row.
    std::vector<TransferTaskItem> six;
    for (int i = 1; i <= 6; ++i)
        six.push_back(transfer("plik" + std::to_string(i), TransferState::inProgress, 100, 10));
    card.refresh(six);
    EXPECT_EQ(card.rows().size(), 4u);
    // All six are still running, so there is nothing to clear.
    EXPECT_TRUE(card.clearButton()->isHidden()) << "nothing has ended";
    // Index 5 lies beyond the four rows. The clear button must look at the full list, or an ended
    // transfer further down could not be removed.
    six[5].status = TransferState::completed;  // only a row not shown ended
    const auto rowsBefore = card.rows();
    const auto built = card.rowsBuilt();
    card.refresh(six);
    EXPECT_FALSE(card.clearButton()->isHidden());
    EXPECT_EQ(card.rows(), rowsBefore) << "rows keep their widgets across a refresh";
    // Equal pointers alone would not reveal a row that was built and thrown away, so the count of
    // built rows must stand still too.
    EXPECT_EQ(card.rowsBuilt(), built);
    card.clearButton()->click();
    EXPECT_EQ(calls.last(), "clearCompletedTransfers");
}

TEST_F(PanelSectionsTest, LongFileNameLosesItsMiddle) {
    TransfersCard card(calls.actions());
    card.refresh({transfer("poczatek_bardzo_dlugiej_nazwy_pliku_ktora_sie_nie_miesci_koniec.pdf",
                           TransferState::completed, 1)});
    LineLimitedLabel* name = card.rows()[0]->nameLabel();
    // Sets a width too small for the name directly on the label; the card is never shown, so no
    // layout has done it.
    name->resize(120, 20);
    const QStringList lines = name->shownLines();
    ASSERT_EQ(lines.size(), 1);
    // The cut falls in the middle so that both the start of the name and its extension stay
    // readable, with one ellipsis character (U+2026) in the gap.
    EXPECT_TRUE(lines[0].startsWith("pocz"));
    EXPECT_TRUE(lines[0].endsWith(".pdf"));
    EXPECT_TRUE(lines[0].contains(QChar(0x2026)));
}

TEST_F(PanelSectionsTest, SettingsSwitchesShowAndWriteTheirValues) {
    SettingsSection section(calls.actions());
    PanelState state;
    state.clipboardSyncEnabled = true;
    state.notificationsEnabled = true;
    section.refresh(state);
    EXPECT_EQ(section.caption(), "USTAWIENIA");
    struct Case {
        CompactToggleTile* tile;
        const char* title;
        bool on;
        const char* write;
    };
    // Each expected write is the opposite of the value shown: a switch that is on asks for false,
    // one that is off asks for true.
    const Case cases[] = {
        {section.clipboardTile(), "Schowek", true, "clipboardSyncEnabled false"},
        {section.notificationsTile(), "Powiadomienia", true, "notificationsEnabled false"},
        {section.audioTile(), "Dźwięk pulpitu", false, "audioSyncEnabled true"},
        {section.autoMountTile(), "Auto-montuj", false, "autoMount true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tile->title(), QString::fromUtf8(c.title));
        // The shown value is checked before the click, since the click is what asks for the
        // change.
        EXPECT_EQ(c.tile->toggle()->isChecked(), c.on);
        EXPECT_EQ(c.tile->symbolColor(), color(c.on ? ColorRole::accent : ColorRole::secondary));
        c.tile->toggle()->click();
        EXPECT_EQ(calls.last(), c.write);
    }
    // Showing a value from elsewhere writes nothing back.
    const auto written = calls.log.size();
    state.clipboardSyncEnabled = false;
    // The clicks above were only recorded and left the state alone. This refresh therefore shows
    // values that the user did not just choose, and a switch that reported them as clicks would
    // send them back as new settings.
    section.refresh(state);
    EXPECT_EQ(calls.log.size(), written);
    EXPECT_EQ(section.clipboardTile()->symbolColor(), color(ColorRole::secondary));
    state.english = true;
    section.refresh(state);
    EXPECT_EQ(section.caption(), "SETTINGS");
    EXPECT_EQ(section.audioTile()->title(), "Desktop Audio");
}

TEST_F(PanelSectionsTest, ConnectionAndHelpTiles) {
    MenuBarView view(calls.actions());
    PanelState state;
    // The state has no phone, and these tiles must work without one, because pairing starts from
    // here.
    view.refresh(state);
    auto* help = view.connectionHelp();
    const std::pair<HoverTileButton*, std::string> tiles[] = {
        {help->qrTile(), "showingPairing true"},
        {help->wirelessAdbTile(), "showingWirelessAdbSheet true"},
        {help->addDeviceTile(), "startPairAdditionalDevice"},
        {help->wizardTile(), "showWizard"},
        {help->guideTile(), "showGuide"},
        {help->quitTile(), "quit"},
    };
    for (const auto& [tile, call] : tiles) {
        tile->click();
        EXPECT_EQ(calls.last(), call);
        // True for the two tiles that carry no tooltip; comparing it with isEmpty checks both
        // directions, so the other tiles must have one.
        const bool helpless = tile == help->qrTile() || tile == help->quitTile();
        EXPECT_EQ(tile->toolTip().isEmpty(), helpless) << call;
    }
    EXPECT_EQ(tileTitle(help->addDeviceTile()), "Nowe urz.");
    state.english = true;
    view.refresh(state);
    EXPECT_EQ(tileTitle(help->addDeviceTile()), "Add Device");
    EXPECT_EQ(tileTitle(help->wirelessAdbTile()), "ADB Wi-Fi");
}

// Fills every section at once, with long texts, several counts and both transfer directions, to
// check the outer size of the panel and to save a picture of it for viewing.
TEST_F(PanelSectionsTest, ScreenshotOfTheFullPanel) {
    MenuBarView view(calls.actions());
    PanelState state;
    state.activeDevice = pixel();
    state.isPaired = true;
    state.notificationsEnabled = true;
    state.clipboardSyncEnabled = true;
    state.notificationCounts = {{"WhatsApp", 3}, {"Gmail", 2}, {"Signal", 1}};
    // Matches the sum of the counts above, 3 + 2 + 1; the state stores the total separately, so
    // both are set by hand.
    state.totalNotificationCount = 6;
    PhoneNotificationItem note;
    note.app = "WhatsApp";
    note.title = "Ala";
    note.text = "Będę za dziesięć minut, weź proszę klucze od piwnicy i zostaw je u sąsiadki na parterze.";
    note.date = std::chrono::system_clock::now();
    state.recentNotifications = {note};
    auto received = transfer("wakacje_2024_zdjecia_z_gor.zip", TransferState::completed, 5242880, 5242880);
    received.localURL = "/tmp/wakacje.zip";
    state.transfers = {transfer("raport.pdf", TransferState::inProgress, 100, 40, TransferDirection::toPhone),
                       received};
    state.recentPhotos = {photo("IMG_1.jpg"), photo("IMG_2.jpg")};
    state.handoffApp = app("com.spotify", "Spotify");
    // With 2000 pixels available the screen is not the limit, so the panel's own bound of 780
    // applies in the height check below.
    view.setVisibleScreenHeight(2000);
    view.refresh(state);
    view.resize(view.panelSize());
    view.show();
    // The scroll area sizes its content after the content's own layout pass.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QImage shot = view.grab().toImage();
    // Saving has to succeed for the test to go on, so an unwritable artifact folder fails here.
    ASSERT_TRUE(shot.save(QString::fromStdString(testing::artifactPath("panel-full.png").string())));
    // The grabbed picture is measured in device pixels, so this equals the panel's width only at a
    // display scale of one.
    EXPECT_EQ(shot.width(), 368);
    EXPECT_LE(view.panelSize().height(), 780);
    // Every tile fits the panel's width: none is pushed past the right edge.
    for (auto* tile : view.findChildren<HoverTileButton*>()) {
        if (!tile->isVisibleTo(&view)) continue;
        // Tiles sit inside nested containers, so their corner is converted to the view's
        // coordinates first. QRect counts its right edge as left + width - 1: a tile starting at
        // 14 and 340 wide ends at 353.
        const QRect area(tile->mapTo(&view, QPoint(0, 0)), tile->size());
        EXPECT_LE(area.right(), 368) << tileTitle(tile).toStdString();
    }
}

}  // namespace
}  // namespace daverost::panel
