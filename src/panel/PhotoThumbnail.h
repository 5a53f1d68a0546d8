#pragma once

#include <QAbstractButton>

#include <memory>

#include "panel/PanelState.h"

class QMenu;

namespace daverost::panel {

// One recent phone photo in the strip: 50 × 50, filled and cropped, rounded; a click saves and
// opens it, the menu offers saving and revealing, or copying.
class PhotoThumbnail : public QAbstractButton {
  public:
    PhotoThumbnail(const PanelActions& actions, QWidget* parent = nullptr);
    void update(const RecentPhonePhoto& photo);
    const RecentPhonePhoto& photo() const { return photo_; }
    std::unique_ptr<QMenu> contextMenu();
    QSize sizeHint() const override { return {recentPhotoThumbnailPoints, recentPhotoThumbnailPoints}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void open(bool copyOnly, bool reveal);

    const PanelActions& actions_;
    RecentPhonePhoto photo_;
};

}  // namespace daverost::panel
