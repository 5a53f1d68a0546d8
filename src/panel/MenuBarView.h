#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <vector>

#include "panel/PanelState.h"

class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace daverost::panel {

class ConnectionHelpSection;
class DeviceCard;
class DesktopPhoneSection;
class DeviceSwitcherBar;
class FilesToolsSection;
class HeaderRow;
class NotificationsSection;
class PairingView;
class SearchingCard;
class SettingsSection;
class SystemStatusCard;
class WirelessAdbPairSheet;

// The whole content of the status item's panel: header, device cards, status card, the phone
// and settings sections, Connection & Help, the drop target and the sheets (presented inside
// the panel's window, over its content).
class MenuBarView : public QWidget {
  public:
    explicit MenuBarView(PanelActions actions, QWidget* parent = nullptr);

    // Shows the state; sections follow it in place so hover states survive.
    void refresh(const PanelState& state);
    // The screen's visible height for the height limit; nothing without a screen.
    void setVisibleScreenHeight(std::optional<double> height);

    // The size the panel's window takes: 368 wide, as tall as the content up to the limit.
    QSize panelSize() const;
    // Paints the panel once offscreen while it is hidden, so that the fonts, the shaped text
    // and the cards' and symbols' pictures are cached and the layout done before it opens.
    void prepareFirstOpen();
    // From now on the hidden panel stays prepared: soon after a refresh that brought widgets or a
    // size it has not painted yet (a phone, new rows), it is painted offscreen again, so that the
    // click that opens it finds them laid out and cached. The application asks for it at launch.
    void keepPreparedWhileHidden();
    int heightLimit() const;

    // Hooks for the panel sections that are built elsewhere (notifications, phone, settings):
    // each is an empty column now, shown under the conditions of its row.
    QVBoxLayout* notificationsContent() const { return notificationsContent_; }
    QVBoxLayout* phoneSections() const { return phoneSections_; }
    QVBoxLayout* settingsSection() const { return settingsSection_; }

    // For tests.
    HeaderRow* header() const { return header_; }
    DeviceCard* deviceCard() const { return deviceCard_; }
    DeviceSwitcherBar* switcher() const { return switcher_; }
    SearchingCard* searchingCard() const { return searching_; }
    SystemStatusCard* statusCard() const { return statusCard_; }
    PairingView* pairingView() const { return pairing_; }
    WirelessAdbPairSheet* wirelessAdbSheet() const { return wirelessAdb_; }
    ConnectionHelpSection* connectionHelp() const { return connectionHelp_; }
    NotificationsSection* notifications() const { return notifications_; }
    bool notificationsCardShown() const { return !notificationsCard_->isHidden(); }
    DesktopPhoneSection* desktopPhone() const { return desktopPhone_; }
    FilesToolsSection* filesTools() const { return filesTools_; }
    bool phoneSectionsShown() const { return !phoneSectionsBox_->isHidden(); }
    SettingsSection* settings() const { return settings_; }
    bool sheetShown() const;
    bool dropHighlightShown() const { return dropHighlight_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void prepareLater();
    void prepareIfChanged();

    PanelActions actions_;
    QStackedLayout* stack_;
    QScrollArea* scroll_;
    QWidget* content_;
    HeaderRow* header_;
    DeviceCard* deviceCard_;
    DeviceSwitcherBar* switcher_;
    SearchingCard* searching_;
    SystemStatusCard* statusCard_;
    QWidget* notificationsCard_;
    QVBoxLayout* notificationsContent_;
    NotificationsSection* notifications_;
    QWidget* phoneSectionsBox_;
    QVBoxLayout* phoneSections_;
    DesktopPhoneSection* desktopPhone_;
    FilesToolsSection* filesTools_;
    SettingsSection* settings_;
    QVBoxLayout* settingsSection_;
    ConnectionHelpSection* connectionHelp_;
    PairingView* pairing_;
    WirelessAdbPairSheet* wirelessAdb_;
    QWidget* highlight_;
    std::optional<double> visibleScreenHeight_;
    bool dropHighlight_ = false;
    bool showingPairing_ = false;
    bool showingWirelessAdb_ = false;
    QTimer* prepareTimer_ = nullptr;
    QElapsedTimer changedSince_;  // the first refresh not prepared yet
    // What the last preparing painted: the panel's size and its widgets (sorted).
    QSize preparedSize_;
    std::vector<const QWidget*> preparedWidgets_;
};

}  // namespace daverost::panel
