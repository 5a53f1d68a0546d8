// The Qt-backed opener answers whether a handler could be started: false on an X11 desktop with
// no browser or opener at all, true once one (a stand-in that only notes its argument) is there.
#include "platform/qt/QtUrlOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QGuiApplication>
#include <QUrl>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "support/TemporaryHome.h"
#include "support/TestApplication.h"
#include "support/VirtualDisplay.h"

namespace daverost::platform {
namespace {

// An environment variable set or removed for a scope, then put back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string waitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(QtUrlOpener, AnswersWhetherAHandlerCouldBeStarted) {
    // The desktop's services are the X11 platform's (the offscreen one opens nothing).
    testing::VirtualDisplay display(320, 240);
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ScopedVariable x11("DISPLAY", display.display().c_str());
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::testApplication("platform_qt_tests");
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the program's application is not on X11";
    testing::TemporaryHome home;
    const auto tools = home / "tools";
    std::filesystem::create_directories(tools);
    // Nothing on the way to a browser: no xdg-open, no browser on PATH, no browser variable.
    ScopedVariable path("PATH", tools.c_str());
    ScopedVariable browser("BROWSER", nullptr);
    ScopedVariable defaultBrowser("DEFAULT_BROWSER", nullptr);
    const auto file = home / "zdjęcie.png";
    std::ofstream(file) << "x";
    const std::string fileUrl =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();

    QtUrlOpener opener;
    EXPECT_FALSE(opener.open("https://example.com/a"));
    EXPECT_FALSE(opener.open(fileUrl));

    // An xdg-open that only writes down what it was given.
    const auto noted = home / "opened.txt";
    {
        std::ofstream script(tools / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << noted.string() << "'\n";
    }
    ::chmod((tools / "xdg-open").c_str(), 0755);
    EXPECT_TRUE(opener.open("https://example.com/a"));
    EXPECT_EQ(waitForFile(noted), "https://example.com/a");
}

}  // namespace
}  // namespace daverost::platform
