// The tray icon's colour against a real X server (Xvfb): what the tray manager publishes wins,
// else what the screen shows around the icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "ShellTestApp.h"
#include "app/StatusIcon.h"
#include "app/TrayPalette.h"
#include "support/VirtualDisplay.h"

namespace daverost {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

void settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// A tray manager of its own: owns the tray selection and publishes its colours.
void becomeTrayManager(xcb_connection_t* connection, QColor foreground) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QRgba64 c = foreground.rgba64();
    const uint32_t colors[12] = {c.red(), c.green(), c.blue(), 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, 12, colors);
    xcb_set_selection_owner(connection, window, atom(connection, "_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(connection);
}

// The picture as a tray shows it: fitted into 22 pixels over the tray's background.
QImage onTray(const QImage& picture, const QColor& background) {
    QImage shown(22, 22, QImage::Format_RGB32);
    shown.fill(background);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = picture.size().scaled(shown.size(), Qt::KeepAspectRatio);
    QImage scaled = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(1);
    painter.drawImage(QPoint((22 - fitted.width()) / 2, (22 - fitted.height()) / 2), scaled);
    return shown;
}

// Pixels that stand out of the background at least 3:1.
int readablePixels(const QImage& shown, const QColor& background) {
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            count += contrastRatio(QColor(shown.pixel(x, y)), background) >= 3.0;
    return count;
}

TEST(TrayPalette, TheIconReadsOnTheTraysBackground) {
    testing::VirtualDisplay display(640, 480, /*blackRoot=*/true);
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::shellTestApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the program's application is not on X11";

    // A tray at the screen's top edge, as tall and as wide as its one icon, as a tray sized to
    // its icons is: outside the icon lie only the desktop and the screen's edge. Its window
    // shows the tray's background around a glyph in the wrong colour.
    const QRect icon(300, 0, 24, 24);
    for (const QColor background :
         {QColor(0x20, 0x20, 0x22), QColor(0xED, 0xED, 0xED), QColor(0xC0, 0xC0, 0xC0)}) {
        const QColor wrong = background.lightness() < 128 ? QColor(0x10, 0x10, 0x10) : QColor(Qt::white);
        QWidget tray(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        tray.setGeometry(icon);
        tray.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        tray.setPalette(palette);
        QWidget glyph(&tray);
        glyph.setGeometry(6, 4, 12, 16);
        glyph.setAutoFillBackground(true);
        palette.setColor(QPalette::Window, wrong);
        glyph.setPalette(palette);
        tray.show();
        settle();
        const QColor expected = background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
        std::optional<QColor> colour;
        for (int attempt = 0; attempt < 50 && colour != expected; ++attempt) {
            settle();
            colour = trayForeground(icon);
        }
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(*colour, expected) << background.name().toStdString();
        EXPECT_GE(contrastRatio(*colour, background), 3.0) << background.name().toStdString();
        const QImage picture =
            trayIconPicture(composeMenuBarSymbol("iphone", QString("wifi"), 3, 2.0), colour);
        EXPECT_GT(readablePixels(onTray(picture, background), background), 40)
            << "the symbols stand out of " << background.name().toStdString();
    }

    // What the tray manager publishes wins over guessing.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    becomeTrayManager(x11->connection(), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(trayForeground(std::nullopt), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(trayForeground(icon), QColor(0xFF, 0x80, 0x00));
}

// Unknown background: the picture reads on a light, a mid-grey and a dark tray at least half as
// well as the one solid colour that suits each would.
TEST(TrayPalette, WithoutABackgroundToGoByTheIconReadsOnLightAndDarkTrays) {
    testing::shellTestApp();
    for (const QImage& symbols : {composeMenuBarSymbol("iphone", std::nullopt, 0, 2.0),
                                  composeMenuBarSymbol("iphone", QString("wifi"), 3, 2.0)}) {
        const QImage picture = trayIconPicture(symbols, std::nullopt);
        for (const QColor background :
             {QColor(0xED, 0xED, 0xED), QColor(0xC0, 0xC0, 0xC0), QColor(0x20, 0x20, 0x22)}) {
            const QColor suited = background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
            const int best = readablePixels(onTray(trayIconPicture(symbols, suited), background), background);
            EXPECT_GE(2 * readablePixels(onTray(picture, background), background), best)
                << background.name().toStdString() << " " << symbols.width();
        }
    }
}

}  // namespace
}  // namespace daverost
