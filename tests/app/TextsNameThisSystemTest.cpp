// Texts the user sees and log lines name what is true on this computer: no macOS, Finder, Mac keys,
// Retina screens, app bundles, the Mac's desktop folder ("Biurko") or menu bar, or frameworks this
// build doesn't use.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TemporaryHome.h"

namespace daverost {
namespace {

TEST(TextsNameThisSystem, NoStringInTheSourcesNamesTheMacOrItsTools) {
    const std::regex literal(R"("(?:[^"\\\n]|\\.)*")");
    const std::regex foreign(
        R"(macOS|Mac OS|\bMac\b|Macu|Makiem|Finder|⌘|⇧|⌥|\bCmd\b|NetFS|mount_webdav|diskutil|Retina|)"
        R"([A-Z]\w*\.app\b|\bBiurku\b|górnym pasku|pasku menu|\bmenu bar\b)");
    // Type names.
    const std::vector<std::string> allowed = {"FinderMountManager", "MacSyncManager"};
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testing::sourceDirectory() / "src")) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.find("#include") != std::string::npos) continue;
            for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
                const std::string text = it->str();
                if (!std::regex_search(text, foreign)) continue;
                bool ok = false;
                for (const auto& label : allowed) ok = ok || text.find(label) != std::string::npos;
                if (!ok)
                    found.push_back(entry.path().filename().string() + ":" + std::to_string(number) + " " +
                                    text);
            }
        }
    }
    std::ostringstream list;
    for (const auto& text : found) list << "\n  " << text;
    EXPECT_TRUE(found.empty()) << list.str();
}

}  // namespace
}  // namespace daverost
