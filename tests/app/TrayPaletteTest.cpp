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

TEST(TrayPalette, TheIconReadsOnTheTraysBackground) {
    testing::VirtualDisplay display(640, 480, /*blackRoot=*/true);
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::shellTestApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the program's application is not on X11";

    // A dark tray and a light one, painted where the icon sits.
    const QRect icon(300, 4, 22, 22);
    for (const QColor background : {QColor(0x20, 0x20, 0x22), QColor(0xF2, 0xF2, 0xF2)}) {
        QWidget tray(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        tray.setGeometry(icon.adjusted(-20, -4, 20, 4));
        tray.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        tray.setPalette(palette);
        tray.show();
        settle();
        std::optional<QColor> colour;
        for (int attempt = 0;
             attempt < 50 && colour != (background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
             ++attempt) {
            settle();
            colour = trayForeground(icon);
        }
        ASSERT_TRUE(colour.has_value());
        EXPECT_EQ(*colour, background.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black))
            << background.name().toStdString();
        const QImage picture =
            trayIconPicture(composeMenuBarSymbol("iphone", QString("wifi"), 3, 2.0), colour);
        double ink = 0;
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 200) ink += qGray(picture.pixel(x, y)), ++inked;
        ASSERT_GT(inked, 0);
        EXPECT_GT(std::abs(ink / inked - qGray(background.rgb())), 100)
            << "the symbols stand out of " << background.name().toStdString();
    }

    // What the tray manager publishes wins over guessing.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    becomeTrayManager(x11->connection(), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(trayForeground(std::nullopt), QColor(0xFF, 0x80, 0x00));
    EXPECT_EQ(trayForeground(icon), QColor(0xFF, 0x80, 0x00));
}

TEST(TrayPalette, WithoutABackgroundToGoByTheIconHasAnOutline) {
    testing::shellTestApp();
    const QImage picture =
        trayIconPicture(composeMenuBarSymbol("iphone", std::nullopt, 0, 2.0), std::nullopt);
    bool light = false, dark = false;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) < 200) continue;
            light = light || qGray(pixel) > 200;
            dark = dark || qGray(pixel) < 60;
        }
    }
    EXPECT_TRUE(light && dark) << "white with a dark outline reads on any tray";
}

}  // namespace
}  // namespace daverost
