#pragma once

#include <QWidget>

#include <memory>

#include "panel/KeyedRowList.h"
#include "panel/PanelState.h"

class QLabel;
class QMenu;
class QScrollArea;

namespace daverost::panel {

class HoverTileButton;
class PhotoThumbnail;
class TransfersCard;

// "Pliki, aparat i narzędzia": the phone drive, the drop panel, sending a file or the clipboard,
// screenshot and camera to the clipboard, recent photos, link and ring; the transfers card and
// the recent-photos strip below.
class FilesToolsSection : public QWidget {
  public:
    explicit FilesToolsSection(PanelActions actions, QWidget* parent = nullptr);
    void refresh(const PanelState& state);

    std::unique_ptr<QMenu> screenshotMenu();

    // For tests and the benchmark.
    QString caption() const;
    HoverTileButton* mountTile() const { return mount_; }
    QWidget* finderGroup() const { return finderGroup_; }
    HoverTileButton* finderTile() const { return finder_; }
    HoverTileButton* ejectButton() const { return eject_; }
    HoverTileButton* dropZoneTile() const { return dropZone_; }
    HoverTileButton* sendFileTile() const { return sendFile_; }
    HoverTileButton* sendClipboardTile() const { return sendClipboard_; }
    HoverTileButton* screenshotTile() const { return screenshot_; }
    HoverTileButton* cameraTile() const { return camera_; }
    HoverTileButton* photosTile() const { return photos_; }
    HoverTileButton* linkTile() const { return link_; }
    HoverTileButton* ringTile() const { return ring_; }
    TransfersCard* transfersCard() const { return transfers_; }
    QWidget* loadingLine() const { return loading_; }
    QScrollArea* photoStrip() const { return strip_; }
    const std::vector<PhotoThumbnail*>& thumbnails() const { return thumbnails_.rows(); }
    // The section's items top to bottom as they show now, by name (for order checks).
    std::vector<QWidget*> shownBlocks() const;

  private:
    PanelActions actions_;
    QLabel* caption_;
    HoverTileButton* mount_;
    QWidget* finderGroup_;
    HoverTileButton* finder_;
    HoverTileButton* eject_;
    HoverTileButton* dropZone_;
    HoverTileButton* sendFile_;
    HoverTileButton* sendClipboard_;
    HoverTileButton* screenshot_;
    HoverTileButton* camera_;
    HoverTileButton* photos_;
    HoverTileButton* link_;
    HoverTileButton* ring_;
    TransfersCard* transfers_;
    QWidget* loading_;
    QScrollArea* strip_;
    QWidget* stripContent_;
    KeyedRowList<Uuid, PhotoThumbnail> thumbnails_;
    bool english_ = false;
};

}  // namespace daverost::panel
