#include <gtest/gtest.h>

#include <fstream>
#include <map>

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

}  // namespace
}  // namespace daverost
