/*
 * Turns symbol names into one-colour pictures. iconFor looks a name up in symbolTable() and yields
 * a bundled picture or a theme icon; renderSymbol draws and recolours it; symbolImage keeps the
 * result in a process-wide cache under a lock. The first lookup also registers the bundled
 * resources and may set the icon theme of the whole application. A name without a picture passes
 * through as a null icon and then a null image.
 */
#include "platform/qt/SystemSymbols.h"

#include <QIcon>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

// Kept outside every namespace because Q_INIT_RESOURCE declares the resource's init function where
// it stands; inside a namespace it would refer to a function that doesn't exist and fail to link.
static void initSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace daverost::platform {

namespace {

QIcon iconFor(const std::string& symbol) {
    // A function-local static is initialised once, on the first lookup, and other threads wait for
    // it, so resources and theme are ready before an icon is sought.
    static const bool ready = [] {
        initSymbolResources();
        // Without a desktop theme Qt looks only in hicolor, which has no symbolic icons.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            QStringList paths = QIcon::themeSearchPaths();
            const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
            const QString dirs = dataDirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share")
                                                    : QString::fromLocal8Bit(dataDirs);
            // Each data directory contributes its icons folder, such as /usr/share/icons for
            // /usr/share; folders already searched keep their place.
            for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
                if (!paths.contains(dir + QStringLiteral("/icons"))) paths << dir + QStringLiteral("/icons");
            }
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    (void)ready;
    // The first row with the name wins, and its bundled file goes before its theme name: iphone
    // draws iphone.svg although the row also names phone-symbolic, while xmark has no file and
    // depends on the theme.
    for (const auto& entry : symbolTable()) {
        if (symbol != entry.symbol) continue;
        if (*entry.bundled != '\0') {
            return QIcon(QStringLiteral(":/daverost/symbols/") + QString::fromUtf8(entry.bundled));
        }
        // A theme without this icon gives a null icon, which symbolExists reports as false.
        if (*entry.freedesktopName != '\0') return QIcon::fromTheme(QString::fromUtf8(entry.freedesktopName));
        return {};
    }
    return {};
}

}  // namespace

// The symbol drawn afresh, without the cache.
static QImage renderSymbol(const std::string& symbol, double pointSize, const QColor& color, double scale);

// Built on the first call and constant afterwards. iconFor tests the first character of both
// sources, so a missing one must be an empty string, not a null pointer.
const std::vector<SymbolSource>& symbolTable() {
    static const std::vector<SymbolSource> table{
        {"iphone", "phone-symbolic", "iphone.svg"},
        {"iphone.gen3", "phone-symbolic", "iphone.svg"},
        {"iphone.slash", "", "iphone.slash.svg"},
        {"iphone.gen3.radiowaves.left.and.right", "", "iphone.radiowaves.svg"},
        {"ipad.and.iphone", "phone-symbolic", "iphone.svg"},
        {"cable.connector", "", "cable.connector.svg"},
        {"wifi", "network-wireless-symbolic", "wifi.svg"},
        {"bolt.horizontal", "", "bolt.horizontal.svg"},
        {"bell.fill", "", "bell.fill.svg"},
        {"bell.and.waves.left.and.right.fill", "", "bell.fill.svg"},
        {"qrcode", "", "qrcode.svg"},
        {"questionmark.circle", "help-browser-symbolic", ""},
        {"xmark", "window-close-symbolic", ""},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic", ""},
        {"doc.on.clipboard.fill", "edit-paste-symbolic", ""},
        {"doc.on.doc", "edit-copy-symbolic", ""},
        {"macwindow", "video-display-symbolic", ""},
        {"arrow.up.arrow.down.circle.fill", "emblem-synchronizing-symbolic", ""},
        {"link.circle.fill", "insert-link-symbolic", ""},
        {"info.circle.fill", "dialog-information-symbolic", ""},
        {"battery.100", "battery-full-symbolic", ""},
        {"battery.75", "battery-good-symbolic", ""},
        {"battery.50", "battery-low-symbolic", ""},
        {"battery.25", "battery-caution-symbolic", ""},
        {"battery.100.bolt", "battery-full-charging-symbolic", ""},
        {"shield.lefthalf.filled.badge.checkmark", "security-high-symbolic", ""},
        {"plus.circle", "list-add-symbolic", ""},
        {"power", "system-shutdown-symbolic", ""},
        {"antenna.radiowaves.left.and.right", "network-wireless-symbolic", ""},
        {"lock.shield.fill", "security-high-symbolic", ""},
        {"macwindow.on.rectangle", "view-dual-symbolic", ""},
        {"checkmark.circle.fill", "emblem-ok-symbolic", ""},
        {"checkmark.seal.fill", "emblem-default-symbolic", ""},
        {"sparkles", "starred-symbolic", ""},
        {"book.closed", "user-bookmarks-symbolic", ""},
        {"book.closed.fill", "user-bookmarks-symbolic", ""},
        {"keyboard", "input-keyboard-symbolic", ""},
        {"arrow.down.doc.fill", "document-save-symbolic", ""},
        {"chevron.left", "go-previous-symbolic", ""},
        {"house.fill", "go-home-symbolic", ""},
        {"square.on.square", "view-app-grid-symbolic", ""},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic", ""},
        // The messages window.
        {"message.fill", "mail-unread-symbolic", ""},
        {"message.badge.waveform", "mail-unread-symbolic", ""},
        {"bubble.left.and.bubble.right", "mail-unread-symbolic", ""},
        {"person.crop.circle.fill", "avatar-default-symbolic", ""},
        {"person.2.slash", "avatar-default-symbolic", ""},
        {"phone.fill", "call-start-symbolic", ""},
        {"arrow.clockwise", "view-refresh-symbolic", ""},
        {"arrow.up", "go-up-symbolic", ""},
        {"magnifyingglass", "system-search-symbolic", ""},
        {"xmark.circle.fill", "window-close-symbolic", ""},
        {"square.and.pencil", "document-edit-symbolic", ""},
        {"delete.left.fill", "edit-clear-symbolic", ""},
        {"bell", "preferences-system-notifications-symbolic", ""},
        {"bell.badge.fill", "preferences-system-notifications-symbolic", ""},
        {"bell.and.waves.left.and.right", "", "bell.fill.svg"},
        {"chevron.up", "pan-up-symbolic", ""},
        {"chevron.down", "pan-down-symbolic", ""},
        {"app.badge", "view-app-grid-symbolic", ""},
        {"arrow.triangle.2.circlepath", "media-playlist-repeat-symbolic", ""},
        {"arrow.down.circle.fill", "go-down-symbolic", ""},
        {"arrow.up.circle.fill", "go-up-symbolic", ""},
        {"folder", "folder-symbolic", ""},
        {"folder.fill", "folder-symbolic", ""},
        {"externaldrive.badge.plus", "drive-harddisk-symbolic", ""},
        {"externaldrive.connected.to.line.below", "folder-remote-symbolic", ""},
        {"eject.fill", "media-eject-symbolic", ""},
        {"square.and.arrow.down", "folder-download-symbolic", ""},
        {"paperplane", "document-send-symbolic", ""},
        {"doc.on.clipboard", "edit-paste-symbolic", ""},
        {"camera.viewfinder", "applets-screenshooter-symbolic", ""},
        {"hourglass", "content-loading-symbolic", ""},
        {"camera.fill", "camera-photo-symbolic", ""},
        {"camera.aperture", "camera-switch-symbolic", ""},
        {"photo.on.rectangle.angled", "image-x-generic-symbolic", ""},
        {"arrow.up.forward.app", "send-to-symbolic", ""},
        {"speaker.wave.2", "audio-volume-high-symbolic", ""},
        // The launcher, the dock and the desktop-style home.
        {"apps.iphone", "view-app-grid-symbolic", ""},
        {"square.grid.2x2.fill", "view-grid-symbolic", ""},
        {"app.fill", "application-x-executable-symbolic", ""},
        {"ipad.landscape", "tablet-symbolic", ""},
        {"xmark.square.fill", "window-close-symbolic", ""},
        {"chevron.right", "go-next-symbolic", ""},
        {"pin", "view-pin-symbolic", ""},
        {"pin.fill", "view-pin-symbolic", ""},
        {"calendar", "x-office-calendar-symbolic", ""},
        {"globe", "web-browser-symbolic", ""},
        {"gearshape.fill", "emblem-system-symbolic", ""},
        {"bag.fill", "system-software-install-symbolic", ""},
        {"envelope.fill", "mail-unread-symbolic", ""},
        {"photo.fill", "image-x-generic-symbolic", ""},
        {"play.rectangle.fill", "media-playback-start-symbolic", ""},
        {"music.note", "audio-x-generic-symbolic", ""},
        {"map.fill", "find-location-symbolic", ""},
    };
    return table;
}

bool symbolExists(const std::string& symbol) {
    return !iconFor(symbol).isNull();
}

QImage symbolImage(const std::string& symbol, double pointSize, const QColor& color, double scale) {
    // Panels repaint their symbols on every change; the theme lookup and the SVG render are the
    // costly part, so each drawn picture is kept.
    static std::mutex cacheLock;
    // The scale is part of the key because 16 points at scale 2 and 32 points at scale 1 both take
    // 32 pixels but carry different device pixel ratios.
    static std::map<std::tuple<std::string, double, QRgb, double>, QImage> cache;
    const auto key = std::make_tuple(symbol, pointSize, color.rgba(), scale);
    {
        const std::lock_guard<std::mutex> lock(cacheLock);
        if (const auto found = cache.find(key); found != cache.end()) return found->second;
    }
    // Rendered without the lock, so a slow drawing doesn't hold up other callers. Two threads
    // missing the same key both render it, and emplace keeps the first picture. Null images are
    // kept too, so an absent symbol isn't looked up on every repaint.
    QImage image = renderSymbol(symbol, pointSize, color, scale);
    const std::lock_guard<std::mutex> lock(cacheLock);
    // Tested before inserting, so the map holds at most 2049 pictures and the next new one empties
    // it. Images already handed out survive, because QImage counts references to its pixels.
    if (cache.size() > 2048) cache.clear();
    cache.emplace(key, image);
    return image;
}

static QImage renderSymbol(const std::string& symbol, double pointSize, const QColor& color, double scale) {
    const QIcon icon = iconFor(symbol);
    if (icon.isNull()) return {};
    // Points become device pixels: 13 points at scale 1.25 make 16.25, rounded to 16. The lower
    // bound keeps a tiny or zero size from asking for an empty picture.
    const int side = std::max(1, static_cast<int>(std::lround(pointSize * scale)));
    QImage image =
        icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // QIcon may return another size than asked. Proportions are kept, so a 20×10 picture wanted at
    // 32 becomes 32×16, not a square.
    if (image.width() != side || image.height() != side) {
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Symbolic pictures are shapes: keep their coverage, paint them in the one colour.
    QPainter painter(&image);
    // SourceIn multiplies the fill colour by the alpha already in the picture: clear pixels stay
    // clear and soft edges stay soft, while the picture's own colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    // The pixels stay as they are; the ratio makes Qt show 32 pixels at scale 2 as 16 points.
    image.setDevicePixelRatio(scale);
    return image;
}

QIcon withGapAfter(const QIcon& icon, QSize size, int gap) {
    if (icon.isNull()) return icon;
    constexpr double scale = 2.0;
    // A 16×16 icon with a gap of 5 gets 42×32 pixels, shown as 21×16 points.
    QPixmap padded(QSize(size.width() + gap, size.height()) * scale);
    padded.fill(Qt::transparent);
    padded.setDevicePixelRatio(scale);
    // The temporary painter ends with this statement, before padded is copied into the icon.
    // Drawing at the left edge leaves the gap on the right.
    QPainter(&padded).drawPixmap(QPointF(0, 0), icon.pixmap(size, scale));
    return QIcon(padded);
}

}  // namespace daverost::platform
