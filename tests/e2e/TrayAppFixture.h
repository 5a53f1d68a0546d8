#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DesktopSession.h"
#include "platform/Base64.h"
#include "platform/Bytes.h"

namespace daverost::testing {

using namespace std::chrono_literals;

inline const QColor orange(0xFF, 0x95, 0x00);
inline const QColor accent(0x00, 0x7A, 0xFF);

// The header's status badge sits at the panel's top right.
inline QRect badgeArea(const std::array<int, 4>& panel) {
    return QRect(panel[0] + 230, panel[1] + 10, 138, 40);
}

class TrayApp : public ::testing::Test {
  protected:
    explicit TrayApp(DesktopSession::Tray tray = DesktopSession::Tray::light) : session(tray) {}

    DesktopSession session;

    std::array<int, 4> waitForTrayIcon() {
        std::optional<std::array<int, 4>> icon;
        EXPECT_TRUE(session.waitFor([&] { return (icon = session.trayIconGeometry()).has_value(); }, 20s))
            << "no tray icon; app said:\n"
            << joined();
        return icon.value_or(std::array<int, 4>{0, 0, 0, 0});
    }
    std::array<int, 4> openPanel(const std::array<int, 4>& icon) {
        std::optional<std::array<int, 4>> panel;
        // A click can be lost while the tray is still settling; a loaded machine can also take
        // seconds to show the panel, and clicking again too soon would close it as it comes.
        // The tray may still move the icon as it lays itself out: each click goes where it is now.
        for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
            const auto where = session.trayIconGeometry().value_or(icon);
            session.click(where[0] + where[2] / 2, where[1] + where[3] / 2);
            session.waitFor([&] { return (panel = session.panelGeometry()).has_value(); }, 10s);
        }
        EXPECT_TRUE(panel.has_value()) << "the panel did not open";
        return panel.value_or(std::array<int, 4>{0, 0, 0, 0});
    }
    std::string joined() {
        std::string text;
        for (const auto& line : session.app().lines()) text += line + "\n";
        return text;
    }
    // The screen's colours at the panel's badge: which status it shows.
    bool badgeShows(const QColor& colour, const std::string& shot) {
        const auto panel = session.panelGeometry();
        if (!panel) return false;
        return hasColor(session.screenshot(shot), badgeArea(*panel), colour, 30);
    }
    void writeKey(const Bytes& key) {
        const auto folder = session.home() / ".local/share/Daverost";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "device_psk.key", std::ios::binary)
            .write(reinterpret_cast<const char*>(key.data()), key.size());
        ::chmod((folder / "device_psk.key").c_str(), 0600);
    }
    // A fake phone serving its API with the key and token; its port.
    std::unique_ptr<LoggedProcess> servePhone(const std::string& key, const std::string& token,
                                              std::uint16_t& port) {
        const auto script = session.home() / "phone-script.json";
        std::ofstream(script) << R"({"routes": [{"method": "*", "path": "/*", "status": 200, "body_json": {}},
                                               {"method": "PUT", "path": "/Download/*", "status": 201}]})";
        auto environment = fakePhoneEnvironment();
        auto phone = std::make_unique<LoggedProcess>(
            fakePhoneCommand({"serve", "--port", "0", "--psk", key, "--token", token, "--script",
                              script.string(), "--log", (session.home() / "phone-log.jsonl").string()}),
            environment);
        const auto first = phone->firstLine(15s);
        EXPECT_TRUE(first.has_value());
        port = first ? nlohmann::json::parse(*first).value("port", 0) : 0;
        return phone;
    }
    // The phone's app serving a storage folder over WebDAV with the key and token, logging to
    // `log` in the home; nothing when it did not start.
    std::unique_ptr<LoggedProcess> serveStorage(const std::filesystem::path& root, const Bytes& key,
                                                const std::string& token, const std::string& log,
                                                std::uint16_t& port) {
        auto phone = std::make_unique<LoggedProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "fakephone.webdav", "--root",
                                     root.string(), "--psk", platform::base64Encode(key), "--token", token,
                                     "--log", (session.home() / log).string()},
            fakePhoneEnvironment());
        const auto first = phone->firstLine(20s);
        if (!first) return nullptr;
        port = nlohmann::json::parse(*first).at("port").get<std::uint16_t>();
        return phone;
    }
    std::unique_ptr<LoggedProcess> sendBeacons(const std::string& key, std::uint16_t servicePort,
                                               const std::string& token) {
        return std::make_unique<LoggedProcess>(
            fakePhoneCommand({"beacon", "--psk", key, "--port", "42424", "--device-id", "fake-pixel",
                              "--device-name", "Pixel Testowy", "--service-port", std::to_string(servicePort),
                              "--token", token, "--field", "battery_pct=64", "--count", "10000", "--interval",
                              "1"}),
            fakePhoneEnvironment());
    }
    // A fake phone, the key it shares with the computer, the app started and the phone's beacons
    // heard until it is the active phone.
    struct ActivePhone {
        std::unique_ptr<LoggedProcess> server, beacons;
    };
    ActivePhone startAppWithActivePhone(std::uint8_t keyByte, const std::string& token) {
        const Bytes key(32, keyByte);
        writeKey(key);
        const std::string keyText = platform::base64Encode(key);
        std::uint16_t phonePort = 0;
        ActivePhone phone;
        phone.server = servePhone(keyText, token, phonePort);
        session.startApp();
        waitForTrayIcon();
        phone.beacons = sendBeacons(keyText, phonePort, token);
        EXPECT_TRUE(session.waitFor([&] { return phoneLog().find("register") != std::string::npos; }, 20s))
            << "the computer never registered with the phone\n"
            << joined();
        EXPECT_EQ(registeredAddress(), DesktopSession::registeredAddress);
        return phone;
    }
    // The address in the computer's registration with the phone; empty before one.
    std::string registeredAddress() {
        std::istringstream log(phoneLog());
        for (std::string line; std::getline(log, line);) {
            const auto entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_object() || entry.value("path", "") != "/mirel-api/register-mac") continue;
            const auto body = platform::base64Decode(entry.value("body_base64", ""));
            if (!body) continue;
            const auto json = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
            if (json.is_object()) return json.value("ip", "");
        }
        return {};
    }
    std::string phoneLog() {
        std::ifstream in(session.home() / "phone-log.jsonl");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace daverost::testing
