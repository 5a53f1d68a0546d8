// The WebDAV conformance suite through bridge → tunnel → fake phone → lighttpd gives what it gives
// straight against lighttpd, suite by suite, so any difference is the relay's.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "DavPhone.h"
#include "drive/LocalhostBridge.h"
#include "platform/Subprocess.h"

namespace daverost {
namespace {

struct Verdict {
    // Number and name joined by a dot, as "3.delete", so a test that moved or went missing shows
    // up in the comparison.
    std::string test;
    std::string result;  // pass, FAIL, SKIPPED, WARNING
    bool operator==(const Verdict&) const = default;
};

// Lets a failed comparison print "3.delete=pass" instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Verdict& verdict) {
    return out << verdict.test << "=" << verdict.result;
}

struct SuiteRun {
    std::vector<Verdict> verdicts;
    std::string summary;
    std::string output;
};

// Runs one suite in its own folder (litmus writes its debug.log where it runs).
SuiteRun runLitmus(const std::string& suite, const std::string& url, const std::filesystem::path& workDir) {
    std::filesystem::create_directories(workDir);
    platform::ProcessOptions options;
    options.input = platform::ProcessOptions::Input::null;
    options.environment["TESTS"] = suite;
    // "sh" fills $0, so the folder is $1 and the URL $2; quoted, they survive spaces. If cd fails,
    // litmus does not start and the run has no verdicts. exec puts litmus in the shell's own
    // process, the one that runProcess started.
    const auto result = platform::runProcess(
        "/bin/sh", {"-c", "cd \"$1\" && exec /usr/bin/litmus \"$2\"", "sh", workDir.string(), url},
        std::chrono::seconds(300), options);
    SuiteRun run;
    run.output.assign(result.output.begin(), result.output.end());
    std::istringstream lines(run.output);
    for (std::string text; std::getline(lines, text);) {
        // " 3. delete.............. 3. delete............. pass": the verdict is the last word.
        static const std::regex head(R"(^\s*(\d+)\. ([A-Za-z0-9_]+)\.)");
        std::smatch match;
        // For the line in the example above, the groups are "3" and "delete". Lines without a
        // number, a name and a dot, such as headings, give no verdict.
        if (std::regex_search(text, match, head)) {
            for (const char* verdict : {"pass", "FAIL", "SKIPPED", "WARNING"}) {
                if (text.find(std::string(". ") + verdict) != std::string::npos ||
                    text.find(std::string(" ") + verdict) != std::string::npos) {
                    run.verdicts.push_back({match[1].str() + "." + match[2].str(), verdict});
                    // One verdict per line: the first word of the list that is found wins.
                    break;
                }
            }
        }
        // Kept as the whole line, so the counts and percentage are compared as text.
        if (text.find("<- summary for") != std::string::npos) run.summary = text;
    }
    return run;
}

class Litmus : public ::testing::TestWithParam<std::string> {};

TEST_P(Litmus, ThroughTheBridgeAsStraightAgainstTheServer) {
    const std::string suite = GetParam();
    testing::DavPhone phone;
    // The lambda holds the phone by reference, so the phone must be declared before the bridge and
    // so outlive it.
    LocalhostBridge bridge(0, [&] { return std::optional<SymmetricKey>(phone.key()); });
    bridge.start("127.0.0.1", phone.port(), phone.token(), "/Pixel%207", "", "");
    // Each run gets its own folder on the same server, so the second run does not meet what the
    // first left behind.
    std::filesystem::create_directories(phone.root() / "direct");
    std::filesystem::create_directories(phone.root() / "relayed");
    // The litmus logs go beside the phone's root, not among the files it serves.
    const auto work = phone.root().parent_path();

    const SuiteRun direct = runLitmus(
        suite, "http://127.0.0.1:" + std::to_string(phone.webdavPort()) + "/direct/", work / "direct-run");
    const SuiteRun relayed =
        runLitmus(suite, "http://127.0.0.1:" + std::to_string(bridge.localPort()) + "/Pixel%207/relayed/",
                  work / "relayed-run");

    // Two empty lists would compare equal, so a litmus that did not run has to stop the test here.
    ASSERT_FALSE(direct.verdicts.empty()) << direct.output;
    // Failures and skips count as well: a test that fails straight against the server must fail
    // through the bridge in the same way.
    EXPECT_EQ(relayed.verdicts, direct.verdicts) << "direct:\n"
                                                 << direct.output << "\nrelayed:\n"
                                                 << relayed.output;
    EXPECT_EQ(relayed.summary, direct.summary);
}

INSTANTIATE_TEST_SUITE_P(Suites, Litmus, ::testing::Values("basic", "copymove", "props", "locks", "http"));

}  // namespace
}  // namespace daverost
