/*
 * Checks, from tables of inputs and expected results, how a phone's name becomes a volume name, a
 * URL prefix, a .local host and a folder under the home, and how mount points are read from a
 * mountinfo-style file. The volume name comes first: the prefix and the folder are built from it,
 * while the host comes straight from the phone's name.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "drive/MountNames.h"
#include "drive/MountTable.h"

namespace daverost {
namespace {

struct NameCase {
    std::string phone;
    std::string volume;
    std::string prefix;
    std::string bonjourHost;
};

TEST(MountNames, DerivedFromThePhonesName) {
    const std::vector<NameCase> cases{
        {"Pixel 7", "Pixel 7", "/Pixel%207", "Pixel-7.local"},
        {"Galaxy S23+", "Galaxy S23+", "/Galaxy%20S23+", "Galaxy-S23-Plus.local"},
        {"My/Phone:1", "My-Phone-1", "/My-Phone-1", "MyPhone1.local"},
        {"___", "___", "/___", "Telefon-Android.local"},
        {"!?*", "!?*", "/!%3F*", "Telefon-Android.local"},
        {"Żółw_telefon", "Żółw_telefon", "/%C5%BB%C3%B3%C5%82w_telefon", "Żółw-telefon.local"},
        {" -a--b- ", " -a--b- ", "/%20-a--b-%20", "a-b.local"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mountnames::volumeName(c.phone), c.volume) << c.phone;
        // Takes the cleaned name, so "My/Phone:1" gives the single segment /My-Phone-1.
        EXPECT_EQ(mountnames::mountPrefix(mountnames::volumeName(c.phone)), c.prefix) << c.phone;
        EXPECT_EQ(mountnames::makeLocalDomain(c.phone), c.bonjourHost) << c.phone;
    }
}

TEST(MountNames, HostileNamesNeverLeaveTheFallbackFolder) {
    const std::filesystem::path home = "/home/user";
    // Control characters, invalid UTF-8 and names over 255 bytes fall back whole to "Android"; a
    // slash only becomes a dash.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "Android"},
        {".", "Android"},
        {"..", "Android"},
        {"../../etc", "..-..-etc"},
        {"/", "-"},
        {"a\nb", "Android"},
        {"tab\there", "Android"},
        {"del\x7f", "Android"},
        {"esc\x1b[31m", "Android"},
        {"c1\xc2\x85", "Android"},
        {"bad\xff utf8", "Android"},
        {std::string(256, 'x'), "Android"},
        {std::string(255, 'x'), std::string(255, 'x')},
    };
    for (const auto& [phone, volume] : cases) {
        EXPECT_EQ(mountnames::volumeName(phone), volume) << phone;
        const auto point = mountnames::fallbackMountPoint(home, mountnames::volumeName(phone));
        EXPECT_EQ(point.parent_path(), home / "Daverost") << phone;
        // The check above would pass "..", since the parent of Daverost/.. is still Daverost;
        // normalising first exposes the climb.
        EXPECT_EQ(point.lexically_normal().parent_path(), home / "Daverost") << phone;
    }
}

TEST(MountTable, ReadsMountPointsWithTheirEscapes) {
    const auto file = std::filesystem::temp_directory_path() / ("mountinfo-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream, so the lines are flushed before being read back.
        std::ofstream out(file);
        // An escape is exactly three octal digits: \0407 is a space (\040) followed by 7.
        out << "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
               "46 28 0:41 / /root/Daverost/Pixel\\0407 rw,nosuid - fuse http://127.0.0.1:48152/Pixel%207 "
               "rw\n"
               "47 28 0:42 / /tmp/back\\134slash rw - tmpfs tmpfs rw\n";
    }
    const auto points = MountTable::mountPoints(file);
    std::filesystem::remove(file);
    EXPECT_EQ(points, (std::vector<std::string>{"/proc", "/root/Daverost/Pixel 7", "/tmp/back\\slash"}));
    EXPECT_TRUE(MountTable::isPathMountedInSystem("/proc"));
    // Paths are compared as spelled, so a trailing slash does not match.
    EXPECT_FALSE(MountTable::isPathMountedInSystem("/proc/"));
}

}  // namespace
}  // namespace daverost
