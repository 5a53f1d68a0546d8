#include <gtest/gtest.h>

#include <fstream>

#include "platform/Folders.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

TEST(FoldersTest, XdgUserDirectoriesAndFallbacks) {
    testing::TemporaryHome home;
    EXPECT_EQ(downloadsDirectory(), home / "Downloads");
    EXPECT_EQ(desktopDirectory(), home / "Desktop");
    EXPECT_EQ(applicationSupportDirectory(), home / ".local/share");

    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\n"
                                                      "XDG_DOWNLOAD_DIR=\"$HOME/Pobrane\"\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME\"\n";
    EXPECT_EQ(downloadsDirectory(), home / "Pobrane");
    // A desktop folder set to the home folder itself means "none": use the usual name.
    EXPECT_EQ(desktopDirectory(), home / "Desktop");
}

}  // namespace
}  // namespace daverost::platform
