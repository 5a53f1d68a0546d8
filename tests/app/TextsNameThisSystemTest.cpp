// Texts the user sees and log lines name what is true on this computer: no macOS, Finder, Mac keys,
// Retina screens, app bundles, the Mac's desktop folder ("Biurko") or menu bar, or frameworks this
// build doesn't use. The phone app's own labels are quoted as that app writes them.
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
    // A label of the phone app, quoted so the user finds it there, and type names.
    const std::vector<std::string> allowed = {"„Sparuj z Makiem”", "FinderMountManager", "MacSyncManager"};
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
                // What the allowed names leave of the text must name nothing foreign.
                std::string rest = text;
                for (const auto& label : allowed) {
                    for (auto at = rest.find(label); at != std::string::npos; at = rest.find(label, at))
                        rest.replace(at, label.size(), " ");
                }
                if (std::regex_search(rest, foreign))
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
