// The literal-text helpers against Qt's own reading of button, menu and window-title texts: what
// Qt shows is the text as written, and no letter of it becomes a shortcut.
#include "platform/qt/LiteralText.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include "support/TestApplication.h"

namespace daverost::platform {
namespace {

const char* const hostileNames[] = {"A&B",    "&&",    "&",        "[*]",      "a[*]b",
                                    "[*][*]", "[[*]]", "<b>x</b>", "x [*] & y"};

TEST(LiteralText, ButtonAndMenuTextsShowAsWrittenWithoutAShortcut) {
    testing::testApplication("platform_qt_tests");
    for (const char* name : hostileNames) {
        const QString written = QString::fromUtf8(name);
        QPushButton button(literalMenuText(written));
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << name;
        QAction action(literalMenuText(written));
        // The menu's and toolbar's reading: mnemonic markers taken out.
        EXPECT_EQ(action.iconText().toStdString(), name);
        EXPECT_TRUE(QKeySequence::mnemonic(action.text()).isEmpty()) << name;
    }
}

TEST(LiteralText, WindowTitlesShowAsWrittenModifiedOrNot) {
    testing::testApplication("platform_qt_tests");
    for (const char* name : hostileNames) {
        for (const bool modified : {false, true}) {
            QWidget window;
            window.setWindowTitle(literalWindowTitle(QString::fromUtf8(name)));
            window.setWindowModified(modified);
            window.winId();  // the native window, whose title the window manager shows
            ASSERT_NE(window.windowHandle(), nullptr);
            EXPECT_EQ(window.windowHandle()->title().toStdString(), name) << (modified ? "modified" : "");
        }
    }
}

}  // namespace
}  // namespace daverost::platform
