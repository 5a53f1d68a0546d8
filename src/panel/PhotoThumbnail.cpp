/*
 * Shows one phone photo as a clickable square and turns clicks and menu choices into calls of
 * openRecentPhoto. update() stores the photo that painting, clicks and new menus then use, so it
 * has to run before the widget has anything to show or open. The actions are held by reference and
 * have to outlive both the widget and the menus it builds.
 */
#include "panel/PhotoThumbnail.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/PhotoFileName.h"
#include "panel/PanelStyle.h"
#include "panel/PanelWidgets.h"
#include "platform/qt/LiteralText.h"

namespace daverost::panel {

PhotoThumbnail::PhotoThumbnail(const PanelActions& actions, QWidget* parent)
    : QAbstractButton(parent), actions_(actions) {
    setFixedSize(recentPhotoThumbnailPoints, recentPhotoThumbnailPoints);
    connect(this, &QAbstractButton::clicked, this, [this] { open(false, false); });
    attachContextMenu(this, [this] { return contextMenu(); });
}

// Compares the new photo with the old photo_ before replacing it. The repaint request names
// QWidget explicitly because this method hides the inherited update(); it is only queued, so
// painting sees the new photo_.
void PhotoThumbnail::update(const RecentPhonePhoto& photo) {
    // Decoded at this size off the main thread; shown as it is.
    if (photo.thumbnail.cacheKey() != photo_.thumbnail.cacheKey()) QWidget::update();
    // The empty-tooltip test covers a first photo whose name is empty and thus equal to the
    // initial one.
    if (photo.name != photo_.name || toolTip().isEmpty()) {
        setToolTip(platform::literalToolTip(
            QString::fromStdString(photoFileName(photo.name)) +
            QStringLiteral(" — kliknij, aby zapisać w Pobranych i otworzyć (prawy klik: więcej opcji)")));
        setAccessibleName(QString::fromStdString(photo.name));
    }
    photo_ = photo;
}

void PhotoThumbnail::open(bool copyOnly, bool reveal) {
    perform(actions_.openRecentPhoto, photo_, copyOnly, reveal);
}

std::unique_ptr<QMenu> PhotoThumbnail::contextMenu() {
    auto menu = std::make_unique<QMenu>();
    // The entries carry the photo they were opened on, not the thumbnail.
    const auto entry = [&actions = actions_, photo = photo_](bool copyOnly, bool reveal) {
        return [&actions, photo, copyOnly, reveal] {
            perform(actions.openRecentPhoto, photo, copyOnly, reveal);
        };
    };
    menu->addAction(QStringLiteral("Zapisz w Pobranych i otwórz"), entry(false, false));
    menu->addAction(QStringLiteral("Zapisz i pokaż w menedżerze plików"), entry(false, true));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Kopiuj zdjęcie do schowka (Ctrl+V)"), entry(true, false));
    return menu;
}

void PhotoThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    const QImage& image = photo_.thumbnail;
    if (!image.isNull()) {
        // Fill the square, cropping the longer side around its centre.
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // A 100 × 50 image in a 50 × 50 square keeps its size and starts at x = -25; the clip path
        // cuts 25 off each side.
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, image);
    }
    // Clipping ends before the outline is drawn, so the rounded path doesn't trim it.
    painter.setClipping(false);
    painter.setPen(QPen(color(ColorRole::primary, 0.16), 0.8));
    painter.setBrush(Qt::NoBrush);
    // The inset of 0.4 is half the pen's width, which keeps the whole stroke inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 8, 8);
}

}  // namespace daverost::panel
