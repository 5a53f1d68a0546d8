#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TrayAppFixture.h"
#include "platform/Base64.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;

class MessagesWindowApp : public TrayApp {
  protected:
    // The fake phone with its messages store filled; every other request answered 200 "{}".
    std::unique_ptr<LoggedProcess> serveMessagesPhone(const std::string& key, const std::string& token,
                                                      std::uint16_t& port) {
        const auto data = session.home() / "messages-data.json";
        const double now = 1.7e12;
        std::ofstream(data) << nlohmann::json{
            {"contacts",
             {{{"name", "Anna Nowak"}, {"number", "+48 600 100 200"}},
              {{"name", "Bartek Kowalski"}, {"number", "+48 601 222 333"}}}},
            {"messages",
             {{{"address", "600100200"},
               {"body", "Widzimy sie o osmej"},
               {"date", now},
               {"isOutgoing", false}},
              {{"address", "+48601222333"},
               {"body", "Oddam ksiazke w piatek"},
               {"date", now - 3.6e6},
               {"isOutgoing", true}}}}};
        const auto script = session.home() / "messages-script.json";
        std::ofstream(script) << R"({"default": {"status": 200, "body_json": {}}})";
        auto phone = std::make_unique<LoggedProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "fakephone.messages", "--data",
                                     data.string(), "--script", script.string(), "--port", "0", "--psk", key,
                                     "--token", token, "--log",
                                     (session.home() / "phone-log.jsonl").string()},
            fakePhoneEnvironment());
        const auto first = phone->firstLine(15s);
        EXPECT_TRUE(first.has_value());
        port = first ? nlohmann::json::parse(*first).value("port", 0) : 0;
        return phone;
    }
    // The messages window's geometry, once it is mapped.
    std::optional<std::array<int, 4>> messagesWindow() {
        const auto windows = session.visibleWindows("Telefon, Kontakty i SMS");
        if (windows.empty()) return std::nullopt;
        return windows.front();
    }
};

TEST_F(MessagesWindowApp, ThePanelsMessagesTileOpensTheWindowFilledFromThePhone) {
    const Bytes key(32, 0x5A);
    writeKey(key);
    const std::string keyText = platform::base64Encode(key);
    const std::string token = "messages-token";
    std::uint16_t phonePort = 0;
    auto phone = serveMessagesPhone(keyText, token, phonePort);
    session.startApp();
    const auto icon = waitForTrayIcon();
    auto beacons = sendBeacons(keyText, phonePort, token);
    ASSERT_TRUE(session.waitFor([&] { return phoneLog().find("register") != std::string::npos; }, 30s))
        << joined();

    // Cards above the tile (a status message, for one) may come and shift it between reading the
    // screen and clicking: click where it stayed for two readings, and try again if no window came.
    std::optional<std::array<int, 4>> window;
    for (int attempt = 0; attempt < 3 && !window; ++attempt) {
        const auto panel = session.panelGeometry() ? *session.panelGeometry() : openPanel(icon);
        std::optional<std::array<int, 2>> tile, before;
        session.waitFor(
            [&] {
                before = tile;
                tile = session.findWord(panel, "SMS");
                return tile && before == tile;
            },
            20s);
        if (!tile) continue;
        session.click((*tile)[0], (*tile)[1]);
        session.waitFor([&] { return (window = messagesWindow()).has_value(); }, 10s);
    }
    ASSERT_TRUE(window.has_value()) << "the messages window did not open; app said:\n" << joined();
    // The conversations come from the phone's contacts and recent SMS, names matched by number.
    std::string text;
    EXPECT_TRUE(session.waitFor(
        [&] {
            text = session.readText(*messagesWindow());
            return text.find("Anna Nowak") != std::string::npos &&
                   text.find("Bartek Kowalski") != std::string::npos &&
                   text.find("Widzimy sie") != std::string::npos;
        },
        30s))
        << text;
    session.screenshot("messages-window.png");

    // Maximised (its title bar double-clicked), the window's content reaches its edges: the
    // dividers run on to the right edge, where a box of fixed size left plain background below
    // the title bar.
    const auto shown = *messagesWindow();
    session.run("xdotool mousemove " + std::to_string(shown[0] + shown[2] / 2) + " " +
                std::to_string(shown[1] - 8) + " click --repeat 2 --delay 120 1");
    std::optional<std::array<int, 4>> maximised;
    ASSERT_TRUE(session.waitFor(
        [&] {
            maximised = messagesWindow();
            return maximised && (*maximised)[2] > shown[2] + 300;
        },
        10s))
        << "the window was not maximised";
    // Lines crossed going down the column 6 px inside the window's right edge.
    const auto linesAtRightEdge = [&] {
        const QImage shot = session.screenshot("messages-window-maximised.png");
        const auto& [left, top, width, height] = *maximised;
        const int edge = left + width - 6;
        const QColor background = shot.pixelColor(edge, top + height / 2);
        int lines = 0;
        bool onLine = false;
        for (int y = top; y < top + height; ++y) {
            const QColor pixel = shot.pixelColor(edge, y);
            const bool differs = std::abs(pixel.red() - background.red()) +
                                     std::abs(pixel.green() - background.green()) +
                                     std::abs(pixel.blue() - background.blue()) >
                                 24;
            lines += differs && !onLine;
            onLine = differs;
        }
        return lines;
    };
    // The title bar, then the toolbar's, the header's and the composer's dividers.
    int lines = 0;
    session.waitFor([&] { return (lines = linesAtRightEdge()) >= 4; }, 10s);
    EXPECT_GE(lines, 4) << "the content stops short of the window's right edge";
    const std::string log = phoneLog();
    EXPECT_NE(log.find("/mirel-api/sms-recent"), std::string::npos);
    EXPECT_NE(log.find("/mirel-api/contacts"), std::string::npos);
    beacons->stop();
    phone->stop();
}

}  // namespace
}  // namespace daverost::testing
