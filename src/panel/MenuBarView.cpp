/*
 * Builds the panel as one scrolling column of sections with two sheets stacked over it, and
 * redraws all of it from a PanelState. State flows down through refresh(), which updates the
 * existing child widgets in place; user actions flow out through the callbacks in actions_, and
 * their effect shows once a later refresh() brings the changed state. Opening or closing a sheet
 * works the same way, so the sheet flags change in refresh() alone. While the panel is hidden,
 * each refresh can also arm a timer that lays out and paints the panel offscreen, provided
 * keepPreparedWhileHidden() was called before.
 */
#include "panel/MenuBarView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "panel/ConnectionHelpSection.h"
#include "panel/DesktopPhoneSection.h"
#include "panel/DeviceCard.h"
#include "panel/DeviceSwitcherBar.h"
#include "panel/FilesToolsSection.h"
#include "panel/HeaderRow.h"
#include "panel/NotificationsSection.h"
#include "panel/PairingView.h"
#include "panel/PanelRules.h"
#include "panel/PanelWidgets.h"
#include "panel/SearchingCard.h"
#include "panel/SettingsSection.h"
#include "panel/SystemStatusCard.h"
#include "panel/ThinScrollBar.h"
#include "panel/WirelessAdbPairSheet.h"

namespace daverost::panel {

namespace {

// Serves both as the window's width and as the width at which wrapped content is measured, so the
// two cannot drift apart.
constexpr int panelWidth = 368;
// The panel is prepared once the changes have paused this long, and during a stream of them (a
// flood of notifications, say) at least this often: a burst is painted once, not once per change.
constexpr qint64 preparingPauseMs = 40;
constexpr qint64 preparingLongestWaitMs = 250;

// Wraps a callback that may be empty so that calling it is harmless: an unset action does nothing
// instead of throwing std::bad_function_call. The callback is copied into the wrapper, so a child
// keeps a working copy of its own.
template <typename F>
auto call(F function) {
    return [function](auto&&... arguments) {
        if (function) function(std::forward<decltype(arguments)>(arguments)...);
    };
}

// One local file is enough: a drag with a web link and a file counts, and dropEvent() leaves the
// link out later. Missing data or data without URLs gives false.
bool carriesFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

// The drop highlight, laid over the whole panel without taking the pointer.
class DropHighlight : public QWidget {
  public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setLit(bool lit) {
        // refresh() calls this every time, so an unchanged value must not cause a repaint.
        if (lit == lit_) return;
        lit_ = lit;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!lit_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color(ColorRole::accent, 0.9), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on the outline, so a 4 px inset puts the stroke between 3 and 5
        // px from the panel's edge and nothing is clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 12, 12);
    }

  private:
    bool lit_ = false;
};

}  // namespace

MenuBarView::MenuBarView(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackground());
    setPalette(palette);

    stack_ = new QStackedLayout(this);
    stack_->setStackingMode(QStackedLayout::StackOne);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so its labels wrap there instead of needing the
    // horizontal bar, which is switched off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBar(new ThinScrollBar(scroll_));
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    header_ = new HeaderRow(call(actions_.toggleLanguage), call(actions_.showGuide), content_);
    column->addWidget(header_);
    deviceCard_ = new DeviceCard(call(actions_.retryUsbTunnel), content_);
    column->addWidget(deviceCard_);
    switcher_ =
        new DeviceSwitcherBar(call(actions_.selectDevice), call(actions_.pairAdditionalDevice), content_);
    column->addWidget(switcher_);
    searching_ = new SearchingCard(content_);
    column->addWidget(searching_);
    statusCard_ = new SystemStatusCard(call(actions_.clearSystemMessage), content_);
    column->addWidget(statusCard_);

    notificationsCard_ = new QWidget(content_);
    notificationsContent_ = cardColumn(notificationsCard_, QMargins(10, 10, 10, 10), 8);
    notifications_ = new NotificationsSection(actions_, notificationsCard_);
    notificationsContent_->addWidget(notifications_);
    column->addWidget(notificationsCard_);

    phoneSectionsBox_ = new QWidget(content_);
    phoneSections_ = new QVBoxLayout(phoneSectionsBox_);
    phoneSections_->setContentsMargins(14, 0, 14, 0);
    phoneSections_->setSpacing(9);
    desktopPhone_ = new DesktopPhoneSection(actions_, phoneSectionsBox_);
    phoneSections_->addWidget(desktopPhone_);
    filesTools_ = new FilesToolsSection(actions_, phoneSectionsBox_);
    phoneSections_->addWidget(filesTools_);
    column->addWidget(phoneSectionsBox_);

    auto* settings = new QWidget(content_);
    settingsSection_ = new QVBoxLayout(settings);
    settingsSection_->setContentsMargins(0, 0, 0, 0);
    settingsSection_->setSpacing(5);
    settings_ = new SettingsSection(actions_, settings);
    settingsSection_->addWidget(settings_);
    column->addWidget(settings);

    ConnectionHelpSection::Actions help;
    // These two lambdas ask for a sheet and do not raise it; it appears when a refresh() arrives
    // with the matching flag set.
    help.showPairing = [this] { call(actions_.setShowingPairing)(true); };
    help.showWirelessAdb = [this] { call(actions_.setShowingWirelessAdbSheet)(true); };
    help.addDevice = call(actions_.pairAdditionalDevice);
    help.showWizard = call(actions_.showWizard);
    help.showGuide = call(actions_.showGuide);
    help.quit = call(actions_.quit);
    connectionHelp_ = new ConnectionHelpSection(std::move(help), content_);
    column->addWidget(connectionHelp_);
    // Takes up the spare height when the viewport is taller than the sections, which keeps them
    // together at the top.
    column->addStretch(1);
    scroll_->setWidget(content_);
    stack_->addWidget(scroll_);

    PairingView::Actions sheet;
    sheet.preparePairing = call(actions_.preparePairing);
    sheet.copyKey = call(actions_.copyText);
    sheet.openManualInput = call(actions_.openManualInput);
    sheet.manualKeyChanged = call(actions_.setManualKeyInput);
    sheet.confirmManualKey = call(actions_.manuallyPair);
    sheet.dismiss = [this] { call(actions_.setShowingPairing)(false); };
    pairing_ = new PairingView(std::move(sheet), this);
    // A stacked layout sizes itself for its largest page. With the vertical policy Ignored on all
    // three pages, a tall one cannot force its height on the panel while another is shown;
    // panelSize() measures the current page itself.
    pairing_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    stack_->addWidget(pairing_);
    wirelessAdb_ =
        new WirelessAdbPairSheet([this] { call(actions_.setShowingWirelessAdbSheet)(false); }, this);
    wirelessAdb_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    stack_->addWidget(wirelessAdb_);
    stack_->setCurrentWidget(scroll_);

    // Not a page of the stack and in no layout, so resizeEvent() has to give it its geometry.
    highlight_ = new DropHighlight(this);
    // Puts every section into the state without a device before the first real one arrives. It
    // touches all the children, the highlight included, so it must stay last.
    refresh(PanelState{});
}

void MenuBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    highlight_->setGeometry(rect());
    highlight_->raise();
}

// Applies the whole state on each call, without comparing it with the one before, except for the
// sheets, which react to a change of their flags. The layout request and prepareLater() come last,
// when visibility and texts are final.
void MenuBarView::refresh(const PanelState& state) {
    HeaderRow::State header;
    if (state.activeDevice) header.activeDeviceName = QString::fromStdString(state.activeDevice->name);
    header.usbTunnelActive = state.usbTunnelActive;
    header.usbConnected = state.usbConnected;
    header.isMounted = state.isMounted;
    header.isPaired = state.isPaired;
    header.english = state.english;
    header_->update(header);

    const bool active = state.activeDevice.has_value();
    deviceCard_->setVisible(active);
    // The card reads through the optional, so without an active device it is hidden and not
    // updated.
    if (active)
        deviceCard_->update(*state.activeDevice, state.usbTunnelActive, state.usbConnected,
                            state.usbSetupHint);
    switcher_->setVisible(active &&
                          showsDeviceSwitcher(state.discoveredDevices.size(), state.pairedProfileCount));
    switcher_->update(state.discoveredDevices,
                      active ? std::optional<std::string>(state.activeDevice->id) : std::nullopt);
    searching_->setVisible(!active);
    searching_->update(state.statusMessage);
    statusCard_->update(state.latestSystemMessage, state.transferProgress);
    const bool notificationsShown = state.showsNotificationsCard();
    notificationsCard_->setVisible(notificationsShown);
    if (notificationsShown) notifications_->refresh(state);
    phoneSectionsBox_->setVisible(active);
    // While hidden these sections keep their old contents; the refresh that shows them again also
    // brings them up to date in the same call.
    if (active) {
        desktopPhone_->refresh(state);
        filesTools_->refresh(state);
    }
    settings_->refresh(state);
    connectionHelp_->update(state.english, state.isPaired);

    dropHighlight_ = state.isDropTargeted;
    // The cast holds because the constructor stores a DropHighlight here; the header knows it as a
    // plain QWidget since the class is local to this source.
    static_cast<DropHighlight*>(highlight_)->setLit(dropHighlight_);
    highlight_->raise();
    pairing_->update(state.currentPairingPayload, state.showManualInput, state.manualKeyInput);
    // Acting on the change alone keeps repeated refreshes from pulling the focus back to the sheet
    // while the user is in one of its fields.
    if (state.showingPairing != showingPairing_) {
        showingPairing_ = state.showingPairing;
        stack_->setCurrentWidget(showingPairing_ ? static_cast<QWidget*>(pairing_) : scroll_);
        if (showingPairing_) pairing_->setFocus();
    }
    // The sheet hears once that it was presented and once that it was dismissed. It gets the
    // address the device has at that moment, or none without a device; a later change of address
    // is not passed on while it stays open.
    if (state.showingWirelessAdbSheet != showingWirelessAdb_) {
        showingWirelessAdb_ = state.showingWirelessAdbSheet;
        if (showingWirelessAdb_) {
            wirelessAdb_->presented(state.activeDevice ? std::optional(state.activeDevice->ipAddress)
                                                       : std::nullopt);
        } else {
            wirelessAdb_->dismissed();
        }
    }
    // Pairing wins when both flags are set. When it then closes, the block above first returns to
    // the scrolling page; here the wireless sheet is found not to be current, so it is raised and
    // given the focus. On further refreshes it is already current and the focus stays where it is.
    if (!showingPairing_) {
        const bool raising = showingWirelessAdb_ && stack_->currentWidget() != wirelessAdb_;
        stack_->setCurrentWidget(showingWirelessAdb_ ? static_cast<QWidget*>(wirelessAdb_) : scroll_);
        // Its Escape closes the sheet, not the panel.
        if (raising) wirelessAdb_->setFocus();
    }
    content_->adjustSize();
    update();
    prepareLater();
}

// Stores the value and nothing more: the next panelSize() applies it, and the window is not
// resized from here.
void MenuBarView::setVisibleScreenHeight(std::optional<double> height) {
    visibleScreenHeight_ = height;
}

int MenuBarView::heightLimit() const {
    return panelHeightLimit(visibleScreenHeight_);
}

// grab() renders the widget into a picture that is thrown away; what counts is the layout and the
// caches it fills. The resize comes first so that this happens at the size the panel will open
// with. A visible panel is left alone, as it would otherwise change size under the user.
void MenuBarView::prepareFirstOpen() {
    if (isVisible()) return;
    resize(panelSize());
    (void)grab();
}

// The timer's existence is the switch that prepareLater() checks, so a second call changes
// nothing. The zero delay moves the first painting to the event loop instead of doing it inside
// the caller.
void MenuBarView::keepPreparedWhileHidden() {
    if (prepareTimer_ != nullptr) return;
    prepareTimer_ = new QTimer(this);
    prepareTimer_->setSingleShot(true);
    connect(prepareTimer_, &QTimer::timeout, this, [this] { prepareIfChanged(); });
    if (!isVisible()) prepareTimer_->start(0);
}

// Each call restarts the timer with the shorter of the pause and what is left of the longest wait.
// After a first change at 0 ms, a refresh at 100 ms waits the full 40 ms, but one at 230 ms has 20
// ms left, so the painting comes at about 250 ms even if refreshes keep arriving.
void MenuBarView::prepareLater() {
    if (prepareTimer_ == nullptr || isVisible()) return;
    if (!changedSince_.isValid()) changedSince_.start();
    const qint64 left = std::max<qint64>(0, preparingLongestWaitMs - changedSince_.elapsed());
    prepareTimer_->start(static_cast<int>(std::min(preparingPauseMs, left)));
}

void MenuBarView::prepareIfChanged() {
    // Cleared before the visibility check, so that a wait begun before the panel opened does not
    // shorten the first one after it closes.
    changedSince_.invalidate();
    if (isVisible()) return;
    // Most refreshes change what is shown in place (a beacon, a transfer's progress): nothing new
    // to lay out or to draw for the first time.
    const auto widgets = [this] {
        const QList<QWidget*> children = findChildren<QWidget*>();
        std::vector<const QWidget*> sorted(children.begin(), children.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    // A subset of the painted widgets needs no new painting: with A, B and C painted, A and C
    // pass, while A and D do not. The stored pointers are compared and never followed, so they may
    // outlive their widgets. On the first run the stored size is still invalid, so the panel gets
    // painted.
    const std::vector<const QWidget*> now = widgets();
    if (panelSize() == preparedSize_ &&
        std::includes(preparedWidgets_.begin(), preparedWidgets_.end(), now.begin(), now.end()))
        return;
    prepareFirstOpen();
    // As laid out at the panel's width, which can differ from the size asked before.
    preparedSize_ = panelSize();
    // Collected again, since layout and painting may have created widgets that the list from
    // before does not hold.
    preparedWidgets_ = widgets();
}

// Checks the sheets in the same order as refresh(), pairing first, so the size belongs to the page
// on view. Each height is capped: content of 900 under a limit of 700 gives 700, and the rest is
// reached by scrolling.
QSize MenuBarView::panelSize() const {
    if (showingPairing_) return {panelWidth, std::min(pairing_->sizeHint().height(), heightLimit())};
    if (showingWirelessAdb_) {
        const QLayout* sheet = wirelessAdb_->layout();
        const int height =
            sheet->hasHeightForWidth() ? sheet->heightForWidth(panelWidth) : sheet->sizeHint().height();
        return {panelWidth, std::min(height, heightLimit())};
    }
    // Wrapped lines need the real width to tell their height.
    const QLayout* layout = content_->layout();
    const int contentHeight =
        layout->hasHeightForWidth() ? layout->heightForWidth(panelWidth) : layout->sizeHint().height();
    return {panelWidth, std::min(contentHeight, heightLimit())};
}

bool MenuBarView::sheetShown() const {
    return showingPairing_ || showingWirelessAdb_;
}

void MenuBarView::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The highlight is not lit here; it follows when the state comes back through refresh() with
    // isDropTargeted set.
    call(actions_.setDropTargeted)(true);
}

void MenuBarView::dragLeaveEvent(QDragLeaveEvent*) {
    call(actions_.setDropTargeted)(false);
}

void MenuBarView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the target state has to be cleared here too, and
    // before the early return for a drop without URLs.
    call(actions_.setDropTargeted)(false);
    const QList<QUrl> urls = event->mimeData() != nullptr ? event->mimeData()->urls() : QList<QUrl>{};
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Each dropped file is a send of its own, in order; folders go on unchanged.
    for (const QUrl& url : urls) {
        // Two files dropped together with a web link make two sends.
        if (!url.isLocalFile()) continue;
        call(actions_.sendFileToPhone)(std::filesystem::path(url.toLocalFile().toStdString()));
    }
}

}  // namespace daverost::panel
