/*
 * Builds the section of tiles for phone storage, sending, capturing and small tools, followed by
 * the transfers card and a strip of recent photos. The constructor creates the widgets with empty
 * titles and wires each tile to its callback in the panel's actions. refresh() then sets the
 * texts, icons and visibility from a PanelState, so it has to run before the section is worth
 * showing. The clicks change nothing here themselves; their effect appears with the next state
 * passed in.
 */
#include "panel/FilesToolsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"
#include "panel/PhotoThumbnail.h"
#include "panel/SheetWidgets.h"
#include "panel/TransfersCard.h"
#include "platform/qt/LiteralText.h"

namespace daverost::panel {

namespace {

// The row has no parent yet; it gets one when the constructor adds it to the column, which then
// owns it.
QHBoxLayout* tileRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    return row;
}

}  // namespace

// thumbnails_ starts out on a null layout, because the layout it works on is created near the end
// of the constructor and assigned there.
FilesToolsSection::FilesToolsSection(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), thumbnails_(nullptr) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    caption_ = sectionHeader(QString(), this);
    column->addWidget(caption_);

    auto* drive = tileRow();
    // The title stays empty until refresh(), which knows the language. The handlers capture this
    // and read actions_ at the click, so they need the section to be alive, as its child tiles
    // ensure.
    mount_ = macActionTile(
        QStringLiteral("externaldrive.badge.plus"), QString(),
        [this] { perform(actions_.mountDevice, false); }, this);
    drive->addWidget(mount_, 1);
    // Shares the place in the row with mount_: refresh() shows one and hides the other. Grouping
    // the two tiles in a widget lets a single call hide both.
    finderGroup_ = new QWidget(this);
    auto* group = new QHBoxLayout(finderGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    finder_ = macActionTile(
        QStringLiteral("folder.fill"), QString(), [this] { perform(actions_.openFinder); }, finderGroup_);
    group->addWidget(finder_, 1);
    eject_ = symbolTileButton(
        QStringLiteral("eject.fill"), [this] { perform(actions_.unmountDevice); }, finderGroup_);
    // Added without a stretch factor, so the folder tile takes the spare width and the eject
    // button keeps its own.
    group->addWidget(eject_);
    drive->addWidget(finderGroup_, 1);
    dropZone_ = macActionTile(
        QStringLiteral("square.and.arrow.down"), QString(), [this] { perform(actions_.showDropZone); }, this);
    drive->addWidget(dropZone_, 1);
    column->addLayout(drive);

    auto* send = tileRow();
    sendFile_ = macActionTile(
        QStringLiteral("paperplane"), QString(), [this] { perform(actions_.pickAndSendFileToPhone); }, this);
    send->addWidget(sendFile_, 1);
    sendClipboard_ = macActionTile(
        QStringLiteral("doc.on.clipboard"), QString(), [this] { perform(actions_.sendClipboardNow); }, this);
    send->addWidget(sendClipboard_, 1);
    column->addLayout(send);

    auto* capture = tileRow();
    screenshot_ = macActionTile(
        QStringLiteral("camera.viewfinder"), QString(),
        [this] { perform(actions_.capturePhoneScreenshotToClipboard, false); }, this);
    // Passed as a function rather than a finished menu, because the language is set by refresh(),
    // after this constructor has run.
    attachContextMenu(screenshot_, [this] { return screenshotMenu(); });
    capture->addWidget(screenshot_, 1);
    camera_ = macActionTile(
        QStringLiteral("camera.fill"), QString(), [this] { perform(actions_.capturePhotoToClipboard); },
        this);
    capture->addWidget(camera_, 1);
    column->addLayout(capture);

    auto* tools = tileRow();
    photos_ = macActionTile(
        QStringLiteral("photo.on.rectangle.angled"), QString(),
        [this] { perform(actions_.fetchRecentPhotos); }, this);
    tools->addWidget(photos_, 1);
    link_ = macActionTile(
        QStringLiteral("arrow.up.forward.app"), QString(),
        [this] { perform(actions_.openClipboardUrlOnPhone); }, this);
    tools->addWidget(link_, 1);
    ring_ = macActionTile(
        QStringLiteral("bell.and.waves.left.and.right"), QString(), [this] { perform(actions_.ringPhone); },
        this);
    tools->addWidget(ring_, 1);
    column->addLayout(tools);

    transfers_ = new TransfersCard(actions_, this);
    column->addWidget(transfers_);

    // Shown in place of the photo strip while photos are being loaded; refresh() sees to it that
    // the two are not shown together.
    loading_ = new QWidget(this);
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(6);
    loadingRow->addWidget(new Spinner(12, loading_));
    loadingRow->addWidget(styledLabel(QStringLiteral("Wczytuję ostatnie zdjęcia…"), 11, QFont::Normal,
                                      ColorRole::secondary, loading_));
    loadingRow->addStretch(1);
    column->addWidget(loading_);

    strip_ = new QScrollArea(this);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed and both scroll bars are off, so the strip takes the same room however
    // many photos it holds.
    strip_->setFixedHeight(54);
    strip_->setWidgetResizable(true);
    // Neither the viewport nor the content fills its background, which lets the panel behind show
    // through.
    strip_->viewport()->setAutoFillBackground(false);
    stripContent_ = new QWidget(strip_);
    stripContent_->setAutoFillBackground(false);
    auto* thumbs = new QHBoxLayout(stripContent_);
    thumbs->setContentsMargins(0, 2, 0, 2);
    thumbs->setSpacing(6);
    // Keeps the thumbnails at the left when they don't fill the strip.
    thumbs->addStretch(1);
    strip_->setWidget(stripContent_);
    thumbnails_ = KeyedRowList<Uuid, PhotoThumbnail>(thumbs);
    column->addWidget(strip_);
}

void FilesToolsSection::refresh(const PanelState& state) {
    const bool en = state.english;
    // Remembered for screenshotMenu(), which is called later and has no state at hand.
    english_ = en;
    const QString caption = textIn(en, "Pliki, aparat i narzędzia", "Files, Camera & Tools").toUpper();
    // The label is left alone when the caption is the same, since refresh() may run often with
    // only other parts of the state changed.
    if (caption_->text() != caption) caption_->setText(caption);

    // Exactly one of the two is shown, so the row has the mount tile or the folder and eject pair
    // beside the drop zone tile.
    mount_->setVisible(!state.isMounted);
    finderGroup_->setVisible(state.isMounted);
    setTileTitle(mount_, textIn(en, "Zamontuj dysk", "Mount Drive"));
    mount_->setToolTip(textIn(en, "Zamontuj pamięć telefonu w menedżerze plików",
                              "Mount phone storage in the file manager"));
    setTileTitle(finder_, textIn(en, "Pliki", "Files"));
    finder_->setToolTip(
        textIn(en, "Otwórz pamięć telefonu w menedżerze plików", "Open phone storage in the file manager"));
    eject_->setToolTip(textIn(en, "Wysuń bezpiecznie", "Safely eject"));
    setTileTitle(dropZone_, textIn(en, "Upuść plik", "Drop Zone"));
    dropZone_->setToolTip(textIn(en, "Otwórz okno upuszczania plików", "Open file drop zone"));
    setTileTitle(sendFile_, textIn(en, "Wyślij plik", "Send File"));
    setTileTitle(sendClipboard_, textIn(en, "Wyślij schowek", "Send Clipboard"));

    // Icon and title are both set on every refresh, in the busy and the idle case alike. That is
    // what brings the tile back to normal after a capture; no separate reset exists.
    setTileIcon(screenshot_, state.isCapturingScreenshot ? QStringLiteral("hourglass")
                                                         : QStringLiteral("camera.viewfinder"));
    setTileTitle(screenshot_, state.isCapturingScreenshot
                                  ? textIn(en, "Zapisuję...", "Saving...")
                                  : textIn(en, "Zrzut (Super+Shift+S)", "Screenshot (Super+Shift+S)"));
    screenshot_->setToolTip(textIn(
        en, "Zrzut ekranu telefonu do schowka komputera (USB-C / Wi-Fi) • Prawy klik: zapisz też na Pulpicie",
        "Capture phone screenshot to the computer's clipboard • Right-click: also save to Desktop"));
    // Follows the same pattern as the screenshot tile, with a flag of its own, so one can be busy
    // while the other is idle.
    setTileIcon(camera_,
                state.isCapturingPhoto ? QStringLiteral("camera.aperture") : QStringLiteral("camera.fill"));
    setTileTitle(camera_, state.isCapturingPhoto ? textIn(en, "Czekam…", "Waiting…")
                                                 : textIn(en, "Zrób zdjęcie", "Take Photo"));
    camera_->setToolTip(textIn(
        en, "Otwiera aparat w telefonie i kopiuje zrobione zdjęcie prosto do schowka komputera (Ctrl+V)",
        "Opens phone camera and copies the taken photo straight to the computer's clipboard"));
    setTileTitle(photos_, textIn(en, "Zdjęcia", "Photos"));
    photos_->setToolTip(textIn(en, "Pokaż ostatnie zdjęcia z telefonu", "Show recent phone photos"));
    setTileTitle(link_, textIn(en, "Przekaż link", "Send Link"));
    link_->setToolTip(textIn(en, "Otwiera link lub numer ze schowka komputera na telefonie",
                             "Opens a URL or phone number from the computer's clipboard on phone"));
    setTileTitle(ring_, textIn(en, "Znajdź tel.", "Ring Phone"));
    ring_->setToolTip(textIn(en, "Uruchom sygnał dźwiękowy na telefonie", "Ring your phone to find it"));

    transfers_->setVisible(!state.transfers.empty());
    // An empty list only hides the card. Its rows keep their old content until the next refresh
    // with transfers in it.
    if (!state.transfers.empty()) transfers_->refresh(state.transfers);

    loading_->setVisible(state.isLoadingPhotos);
    // Loading wins: with five photos from before and a new load running, the spinner row is shown
    // and the strip is hidden. With no photos and no load, both are hidden.
    const bool strip = !state.isLoadingPhotos && !state.recentPhotos.empty();
    strip_->setVisible(strip);
    if (strip) {
        // The first function gives the photo's id as the key, the second creates a thumbnail and
        // the third fills it. While the strip is hidden this is skipped, and the earlier
        // thumbnails stay in place unseen.
        thumbnails_.sync(
            state.recentPhotos, [](const RecentPhonePhoto& photo) { return photo.id; },
            [this](const RecentPhonePhoto&) { return new PhotoThumbnail(actions_, stripContent_); },
            [](PhotoThumbnail& thumbnail, const RecentPhonePhoto& photo) { thumbnail.update(photo); });
    }
}

std::unique_ptr<QMenu> FilesToolsSection::screenshotMenu() {
    // Ownership passes to the caller. The entries capture this, so the menu must not outlive the
    // section.
    auto menu = std::make_unique<QMenu>();
    menu->addAction(
        textIn(english_, "Kopiuj zrzut ekranu do schowka (Ctrl+V)", "Copy screenshot to clipboard (Ctrl+V)"),
        [this] { perform(actions_.capturePhoneScreenshotToClipboard, false); });
    // The English text contains an ampersand, which a Qt menu would take as the mark of a shortcut
    // letter; the first entry has none and is passed as it is. The two entries call the same
    // action and differ in the flag, true for also saving to the desktop.
    menu->addAction(platform::literalMenuText(textIn(english_, "Kopiuj do schowka i zapisz na Pulpicie",
                                                     "Copy to clipboard & save to Desktop")),
                    [this] { perform(actions_.capturePhoneScreenshotToClipboard, true); });
    return menu;
}

QString FilesToolsSection::caption() const {
    return caption_->text();
}

std::vector<QWidget*> FilesToolsSection::shownBlocks() const {
    std::vector<QWidget*> shown;
    const QLayout* column = layout();
    for (int i = 0; i < column->count(); ++i) {
        // Tile rows are nested layouts, for which widget() is null, so they are left out. What can
        // appear is the caption, the transfers card, the loading row and the strip, in that order.
        QWidget* widget = column->itemAt(i)->widget();
        // isHidden() reflects what refresh() set, even before the window is shown; isVisible()
        // would be false for everything until then.
        if (widget != nullptr && !widget->isHidden()) shown.push_back(widget);
    }
    return shown;
}

}  // namespace daverost::panel
