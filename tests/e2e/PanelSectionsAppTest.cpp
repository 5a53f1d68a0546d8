/*
 * Plays a phone that posts two notifications and a file to the running app, then reads the panel's
 * text off the screen to find them. The fake phone is served and announced by beacons first, and
 * the calls wait until its log shows a registration. The file and the request to open its folder
 * are checked before the panel is opened, so a failure there is told apart from one in what the
 * panel shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TrayAppFixture.h"
#include "platform/Base64.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;

class PanelSectionsApp : public TrayApp {
  protected:
    // One request of the phone to the computer's receiver, through the tunnel.
    bool phoneCalls(const std::string& key, const std::string& token, const std::string& path,
                    const std::string& body) {
        // The call is a process of its own, judged by what it prints: a 200 status within 40
        // seconds is success. Otherwise each printed line is recorded as a failure, cut to 300
        // characters, to explain the assertion that fails in the test.
        LoggedProcess call(fakePhoneCommand({"call", "--port", "48154", "--psk", key, "--token", token,
                                             "--method", "POST", "--path", path, "--body", body}),
                           fakePhoneEnvironment());
        if (call.waitForLine("\"status\": 200", 40s)) return true;
        for (const auto& line : call.lines()) ADD_FAILURE() << path << ": " << line.substr(0, 300);
        return false;
    }
    // With no panel open the text is empty, so a waiting caller just tries again.
    std::string panelText() {
        const auto panel = session.panelGeometry();
        return panel ? session.readText(*panel) : std::string();
    }
    // Whether each word, or one of its spellings, is on the open panel.
    bool panelReads(const std::vector<std::vector<std::string>>& words) {
        // One reading serves all the words, so they must be in view together; scrolling between
        // words would not help.
        const std::string text = panelText();
        for (const auto& spellings : words) {
            if (std::none_of(spellings.begin(), spellings.end(),
                             [&](const std::string& word) { return text.find(word) != std::string::npos; }))
                return false;
        }
        return true;
    }
};

TEST_F(PanelSectionsApp, NotificationsAndTheFinishedTransferShowInThePanel) {
    const Bytes key(32, 0x3C);
    // The key is stored before the app starts, and the phone, the beacons and the calls all get
    // the same key as Base64 text.
    writeKey(key);
    const std::string keyText = platform::base64Encode(key);
    const std::string token = "panel-token";
    std::uint16_t phonePort = 0;
    // This call fills in phonePort, which the beacons need, so it has to come before them.
    auto phone = servePhone(keyText, token, phonePort);
    session.startApp();
    const auto icon = waitForTrayIcon();
    auto beacons = sendBeacons(keyText, phonePort, token);
    ASSERT_TRUE(session.waitFor([&] { return phoneLog().find("register") != std::string::npos; }, 30s))
        << joined();

    ASSERT_TRUE(phoneCalls(keyText, token, "/mirel-api/notification",
                           nlohmann::json{{"app", "Poczta"},
                                          {"title", "Faktura lipcowa"},
                                          {"text", "Termin do piatku"},
                                          {"package", "com.example.mail"},
                                          {"notifKey", "k1"}}
                               .dump()));
    ASSERT_TRUE(phoneCalls(
        keyText, token, "/mirel-api/notification",
        nlohmann::json{{"app", "Komunikator"}, {"title", "Spotkanie jutro"}, {"text", "O dziesiatej"}}
            .dump()));
    ASSERT_TRUE(phoneCalls(keyText, token, "/mirel-api/upload?name=urlop.txt", std::string(2000, 'u')));
    const auto received = session.home() / "Downloads" / "urlop.txt";
    EXPECT_TRUE(session.waitFor([&] { return std::filesystem::exists(received); }, 20s));
    // Its folder is shown (no file manager answers on this bus): the session's opener was asked.
    const auto askedFor = [&](const std::filesystem::path& folder) {
        // The match is on the whole path string, so a request for the file itself or for another
        // folder does not count.
        const auto requests = session.opener().requests();
        return std::find(requests.begin(), requests.end(), folder.string()) != requests.end();
    };
    EXPECT_TRUE(session.waitFor([&] { return askedFor(received.parent_path()); }, 20s));

    openPanel(icon);
    EXPECT_TRUE(session.waitFor(
        [&] {
            return panelReads({{"Powiadomienia"}, {"Faktura lipcowa"}, {"Spotkanie jutro"}});
        },
        20s))
        << panelText();
    session.screenshot("panel-sections.png");

    // The transfers card lies below the tools: scroll the panel down to it.
    const auto panel = session.panelGeometry().value_or(std::array<int, 4>{0, 0, 0, 0});
    // Wheel clicks go to the window under the pointer, so it is first moved to the panel's middle:
    // a panel at 1000, 40 of 360 by 600 gives 1180, 340.
    session.run("xdotool mousemove " + std::to_string(panel[0] + panel[2] / 2) + " " +
                std::to_string(panel[1] + panel[3] / 2));
    EXPECT_TRUE(session.waitFor(
        [&] {
            // The OCR reads Polish letters with or without their marks.
            if (panelReads({{"urlop.txt"}, {"Zakończono", "Zakonczono"}})) return true;
            // Button 5 is the wheel turned down. The panel is read before each three notches, so a
            // card already in view is not scrolled past.
            session.run("xdotool click 5 click 5 click 5");
            return false;
        },
        30s))
        << panelText();
    session.screenshot("panel-sections-transfer.png");
    beacons->stop();
    phone->stop();
}

}  // namespace
}  // namespace daverost::testing
