#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/DesktopEntryInstaller.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// The desktop entry's groups and keys.
std::map<std::string, std::map<std::string, std::string>> readDesktopEntry(
    const std::filesystem::path& file) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string::npos) groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return groups;
}

TEST(DesktopEntry, ItsActionSendsTheChosenFilesThroughTheRunningProgram) {
    const auto entry = readDesktopEntry(testing::sourceDirectory() / "share/applications/daverost.desktop");
    ASSERT_TRUE(entry.count("Desktop Entry"));
    EXPECT_EQ(entry.at("Desktop Entry").at("Type"), "Application");
    EXPECT_EQ(entry.at("Desktop Entry").at("Exec"), "daverost");
    EXPECT_EQ(entry.at("Desktop Entry").at("Actions"), "send-files;");
    ASSERT_TRUE(entry.count("Desktop Action send-files"));
    // %F: local paths, any number of them.
    EXPECT_EQ(entry.at("Desktop Action send-files").at("Exec"), "daverost --send %F");
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The app writes its own entry, pointing at itself, wherever it runs from; the desktop's own
// launcher (gio) must start exactly that program from it.
TEST(DesktopEntry, TheProgramInstallsItsOwnEntryPointingAtItself) {
    testing::TemporaryHome home;
    const auto entryFile = home / ".local/share/applications/daverost.desktop";
    const auto record = home / "started-with";
    // (GLib looks for the program before it undoes "%%", so a "%" in the path can't be tried here.)
    for (const std::string folder : {"bin", "odd dir \"$x` \\ 'q'", "Zażółć (kopia)"}) {
        SCOPED_TRACE(folder);
        const auto executable = home / folder / "daverost";
        std::filesystem::create_directories(executable.parent_path());
        {
            std::ofstream script(executable);
            script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\n";
        }
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        std::filesystem::remove(record);

        ASSERT_TRUE(installDesktopEntry(executable));
        const auto entry = readDesktopEntry(entryFile);
        ASSERT_TRUE(entry.count("Desktop Action send-files"));
        const std::string exec = entry.at("Desktop Entry").at("Exec");
        EXPECT_EQ(entry.at("Desktop Action send-files").at("Exec"), exec + " --send %F");
        EXPECT_EQ(entry.at("Desktop Entry").at("Actions"), "send-files;");

        const std::string command = "env XDG_DATA_HOME='" + (home / ".local/share").string() +
                                    "' gio launch '" + entryFile.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(contents(record), executable.string() + "\n") << "gio started the program itself";
    }

    // Unchanged: left alone. Stale (another build, the shipped "daverost"): replaced.
    struct stat before {};
    ASSERT_EQ(::stat(entryFile.c_str(), &before), 0);
    const auto last = home / "Zażółć (kopia)" / "daverost";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(installDesktopEntry(last));
    struct stat after {};
    ASSERT_EQ(::stat(entryFile.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    std::ofstream(entryFile) << contents(testing::sourceDirectory() / "share/applications/daverost.desktop");
    ASSERT_TRUE(installDesktopEntry(last));
    EXPECT_EQ(contents(entryFile), desktopEntryText(last));
}

TEST(DesktopEntry, TheWrittenEntryIsTheShippedOneWithItsPath) {
    // The same keys and texts as the entry that `cmake --install` puts in place.
    auto shipped = contents(testing::sourceDirectory() / "share/applications/daverost.desktop");
    const std::string plain = "Exec=daverost";
    for (auto at = shipped.find(plain); at != std::string::npos; at = shipped.find(plain, at + 1))
        shipped.replace(at, plain.size(), "Exec=\"/usr/bin/daverost\"");
    EXPECT_EQ(desktopEntryText("/usr/bin/daverost"), shipped);
}

}  // namespace
}  // namespace daverost
