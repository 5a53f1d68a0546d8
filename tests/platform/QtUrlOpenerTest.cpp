// The Qt-backed opener answers whether the desktop showed what it was given, from how xdg-open
// ended: a stand-in that notes its argument and exits as told, alone on PATH. With no session
// bus, a file is revealed by opening its folder.
#include "platform/qt/QtUrlOpener.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <fstream>
#include <optional>

#include "platform/MainQueue.h"
#include "support/OpenerStandIn.h"
#include "support/TemporaryHome.h"
#include "support/TestApplication.h"

namespace daverost::platform {
namespace {

using namespace std::chrono_literals;

class QtUrlOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::testApplication("platform_qt_tests");
        MainQueue::install(main_);
    }
    void TearDown() override { MainQueue::install(nullptr); }

    // The answer once the main queue got it; nothing when it never came.
    template <typename Ask>
    std::optional<bool> answer(Ask ask) {
        std::optional<bool> shown;
        ask([&](bool value) { shown = value; });
        main_->pumpUntil([&] { return shown.has_value(); }, 20s);
        return shown;
    }

    std::shared_ptr<ManualMainQueue> main_ = std::make_shared<ManualMainQueue>();
    testing::TemporaryHome home_;
    QtUrlOpener opener_;
};

TEST_F(QtUrlOpenerTest, AnswersFromHowTheDesktopsOpenerEnded) {
    testing::ScopedVariable noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const auto file = home_ / "zdjęcie.png";
    std::ofstream(file) << "x";
    const std::string fileUrl =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
    const struct {
        const char* opener;
        bool shown;
    } endings[] = {{"exit 0", true}, {"exit 3", false}, {"exit 4", false}};
    int run = 0;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.opener);
        testing::OpenerStandIn standIn(home_ / ("run" + std::to_string(run++)), ending.opener);
        EXPECT_EQ(answer([&](auto done) { opener_.open("https://example.com/a?b=1", done); }), ending.shown);
        EXPECT_EQ(answer([&](auto done) { opener_.open(fileUrl, done); }), ending.shown);
        EXPECT_EQ(answer([&](auto done) { opener_.reveal(file, done); }), ending.shown);
        EXPECT_EQ(standIn.requests(),
                  (std::vector<std::string>{"https://example.com/a?b=1", fileUrl, home_.path().string()}));
    }
}

TEST_F(QtUrlOpenerTest, NoOpenerOrNoUrlShowsNothing) {
    {
        testing::ScopedVariable path("PATH", (home_ / "empty").c_str());
        EXPECT_EQ(answer([&](auto done) { opener_.open("https://example.com/", done); }), false);
    }
    testing::OpenerStandIn standIn(home_.path());
    for (const char* notAUrl : {"", "http://[", "-x", "not a url"}) {
        SCOPED_TRACE(notAUrl);
        EXPECT_EQ(answer([&](auto done) { opener_.open(notAUrl, done); }), false);
    }
    EXPECT_TRUE(standIn.requests().empty());
}

}  // namespace
}  // namespace daverost::platform
