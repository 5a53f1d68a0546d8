// The alert that shows a phone app's name: its texts as written, whatever markup they carry.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include "ShellTestApp.h"
#include "app/PhoneAppsController.h"
#include "support/FifoProbe.h"
#include "support/ShownText.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

TEST(PhoneAppAlert, ThePhonesTextsAreShownAsWrittenAndOpenNoFile) {
    testing::shellTestApp();
    testing::TemporaryHome home;
    // Read as markup, the name would make the alert wait for a pipe no one writes to.
    testing::FifoProbe pipe(home / "pipe");
    const std::string title = "<img src=\"" + pipe.path().string() + "\"><b>Bank</b> &amp; Co";
    const std::string message = "Nieprawidłowa nazwa pakietu aplikacji: „<i>Bank</i> &amp; Co”";

    QString windowTitle;
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll.stop();
        box->grab();  // laid out and drawn
        windowTitle = box->windowTitle();
        for (const auto* label : box->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) shown << testing::shownText(*label);
        box->accept();
    });
    poll.start(10);
    PhoneAppsController::showModalAlert(title, message);

    EXPECT_FALSE(pipe.opened()) << "the alert opened the file the name's markup names";
    EXPECT_EQ(windowTitle.toStdString(), title);
    EXPECT_TRUE(shown.contains(QString::fromStdString(title))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(message))) << shown.join(" | ").toStdString();
}

// The window title the window manager shows is the app's name as written: "[*]" is no
// modified mark there, and "&" no mnemonic.
TEST(PhoneAppAlert, TheWindowTitleIsTheNameAsWritten) {
    testing::shellTestApp();
    for (const char* name : {"A&B", "&&", "[*]", "a[*]b", "<b>x</b>", "[*][*] Bank"}) {
        QString shownTitle;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->windowHandle() == nullptr) return;
            poll.stop();
            shownTitle = box->windowHandle()->title();
            box->accept();
        });
        poll.start(10);
        PhoneAppsController::showModalAlert(name, "Nie udało się otworzyć aplikacji");
        EXPECT_EQ(shownTitle.toStdString(), name);
    }
}

}  // namespace
}  // namespace daverost
