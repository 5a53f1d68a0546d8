#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QUrlQuery>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "TrayAppFixture.h"
#include "platform/Base64.h"
#include "platform/Socket.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(TrayApp, StartsWithItsTrayIconAndThePanelOpensAndCloses) {
    session.startApp();
    const auto icon = waitForTrayIcon();
    EXPECT_LE(icon[2], 64);
    const auto panel = openPanel(icon);
    EXPECT_EQ(panel[2], 368);
    EXPECT_GT(panel[3], 150);
    EXPECT_LE(panel[3], 780);
    EXPECT_LE(panel[1], icon[1] + icon[3] + 10) << "the panel opens at the icon";
    const QImage shot = session.screenshot("panel-open.png");
    EXPECT_TRUE(near(shot.pixel(panel[0] + 3, panel[1] + 3), QColor(0xF4, 0xF4, 0xF5), 6));
    EXPECT_TRUE(hasColor(shot, badgeArea(panel), orange, 30)) << "a new key is stored at start: searching";

    session.run("xdotool key Escape");
    EXPECT_TRUE(session.waitFor([&] { return !session.panelGeometry(); }, 5s)) << "Escape closes the panel";
    openPanel(icon);
    // A click of its own, well apart from the one that opened the panel (not a double-click).
    std::this_thread::sleep_for(1s);
    session.click(icon[0] + icon[2] / 2, icon[1] + icon[3] / 2);
    EXPECT_TRUE(session.waitFor([&] { return !session.panelGeometry(); }, 5s)) << "a second click closes it";

    // A double-click toggles the panel once: it ends open.
    std::this_thread::sleep_for(1s);
    session.run("xdotool mousemove " + std::to_string(icon[0] + icon[2] / 2) + " " +
                std::to_string(icon[1] + icon[3] / 2) + " click --repeat 2 --delay 60 1");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(session.panelGeometry().has_value()) << "a double-click leaves the panel open";
    session.run("xdotool key Escape");
    EXPECT_TRUE(session.waitFor([&] { return !session.panelGeometry(); }, 5s));

    // Another window taking the focus closes the panel, like a transient popover.
    openPanel(icon);
    ChildProcess other({"/usr/bin/xmessage", "-name", "other-window", "another window"},
                       session.environment());
    std::string otherId;
    ASSERT_TRUE(session.waitFor(
        [&] { return !(otherId = session.run("xdotool search --name other-window")).empty(); }, 10s));
    otherId = otherId.substr(0, otherId.find('\n'));
    session.run("xdotool windowactivate " + otherId);
    EXPECT_TRUE(session.waitFor([&] { return !session.panelGeometry(); }, 5s))
        << "losing the focus closes it";
}

// Automation and accessibility tools send their keys to a window (xdotool key --window): a key
// event sent to it while it lacks the focus, put through the server's keyboard while it has it, a
// choice made for the press and the release apart. The panel closes on that Escape and opens
// again on each later click, staying open.
TEST_F(TrayApp, ThePanelOpensAgainAfterAnEscapeSentToIt) {
    session.startApp();
    const auto icon = waitForTrayIcon();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        openPanel(icon);
        // Not a glimpse of it between its opening and a close that follows at once.
        std::this_thread::sleep_for(500ms);
        const auto panel = session.panelWindowId();
        ASSERT_TRUE(panel.has_value()) << "the panel did not stay open\n" << joined();
        session.run("xdotool key --window " + *panel + " Escape");
        ASSERT_TRUE(session.waitFor([&] { return !session.panelGeometry(); }, 5s))
            << "Escape closes the panel";
        // Apart from the Escape, as a person's next click is.
        std::this_thread::sleep_for(1s);
    }
}

// Another program holding a port the app listens on (a developer's own Daverost, running) is
// said plainly before the app starts, not found later as a phone that never registered.
TEST_F(TrayApp, APortTakenByAnotherProgramIsSaidPlainly) {
    struct Holder {
        int type;
        std::uint16_t port;
        const char* name;
    };
    const Holder holders[] = {{SOCK_DGRAM, 42424, "UDP port 42424"}, {SOCK_STREAM, 48154, "TCP port 48154"}};
    for (const auto& [type, port, name] : holders) {
        SCOPED_TRACE(name);
        platform::UniqueFd holder(::socket(AF_INET, type, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (type == SOCK_STREAM) ASSERT_EQ(::listen(holder.get(), 1), 0);
        std::string said;
        try {
            session.startApp();
        } catch (const std::runtime_error& error) {
            said = error.what();
        }
        EXPECT_NE(said.find(std::string(name) + " is taken by another program"), std::string::npos) << said;
    }
}

double relativeLuminance(QRgb pixel) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

// How well the icon stands out of the tray: the tray's most common colour is its background,
// the icon's ink is what differs from that inside the icon's window; the ratio is the one that a
// quarter of the ink reaches.
struct IconOnTray {
    QRgb background = 0;
    int ink = 0;
    double contrast = 1;
};

IconOnTray iconOnTray(const QImage& shot, const QRect& icon, const QRect& tray) {
    std::map<QRgb, int> counts;
    const QRect trayArea = tray.intersected(shot.rect());
    for (int y = trayArea.top(); y <= trayArea.bottom(); ++y)
        for (int x = trayArea.left(); x <= trayArea.right(); ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
    IconOnTray result;
    if (counts.empty()) return result;
    result.background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    const double backgroundLuminance = relativeLuminance(result.background);
    std::vector<double> ratios;
    const QRect iconArea = icon.intersected(shot.rect());
    for (int y = iconArea.top(); y <= iconArea.bottom(); ++y) {
        for (int x = iconArea.left(); x <= iconArea.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(result.background)) +
                    std::abs(qGreen(pixel) - qGreen(result.background)) +
                    std::abs(qBlue(pixel) - qBlue(result.background)) <=
                40)
                continue;
            const double luminance = relativeLuminance(pixel);
            ratios.push_back((std::max(luminance, backgroundLuminance) + 0.05) /
                             (std::min(luminance, backgroundLuminance) + 0.05));
        }
    }
    result.ink = static_cast<int>(ratios.size());
    if (ratios.empty()) return result;
    std::sort(ratios.begin(), ratios.end());
    result.contrast = ratios[ratios.size() * 3 / 4];
    return result;
}

class TrayIcon : public TrayApp, public ::testing::WithParamInterface<DesktopSession::Tray> {
  protected:
    TrayIcon() : TrayApp(GetParam()) {}
};

TEST_P(TrayIcon, StandsOutOfTheTraysBackground) {
    const std::string name = GetParam() == DesktopSession::Tray::dark ? "dark" : "light";
    session.startApp();
    const auto icon = waitForTrayIcon();
    const auto tray = session.trayGeometry();
    ASSERT_TRUE(tray.has_value());
    const QRect iconRect(icon[0], icon[1], icon[2], icon[3]);
    const QRect trayRect((*tray)[0], (*tray)[1], (*tray)[2], (*tray)[3]);
    // The icon may be recoloured once the tray has drawn around it.
    IconOnTray seen;
    session.waitFor(
        [&] {
            seen = iconOnTray(session.screenshot("tray-icon-" + name + ".png"), iconRect, trayRect);
            return seen.ink >= 20 && seen.contrast >= 3.0;
        },
        15s);
    EXPECT_GE(seen.ink, 20) << "nothing drawn on the " << name << " tray";
    EXPECT_GE(seen.contrast, 3.0) << "icon on #" << QString::number(seen.background, 16).toStdString()
                                  << ", tray " << trayRect.x() << "," << trayRect.y() << " "
                                  << trayRect.width() << "x" << trayRect.height() << ", icon " << iconRect.x()
                                  << "," << iconRect.y() << " " << iconRect.width() << "x"
                                  << iconRect.height();
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, TrayIcon,
                         ::testing::Values(DesktopSession::Tray::light, DesktopSession::Tray::dark));

// A phone notification's banner on a desktop without a compositor, under a tray that reserves no
// edge of the screen: a plain card, clear of the tray icon.
TEST_F(TrayApp, TheBannerIsAPlainCardClearOfTheTrayIcon) {
    auto phone = startAppWithActivePhone(0x4C, "banner-token");
    ASSERT_FALSE(HasFailure());
    const auto icon = waitForTrayIcon();
    const std::string key = platform::base64Encode(Bytes(32, 0x4C));
    LoggedProcess call(fakePhoneCommand({"call", "--port", "48154", "--psk", key, "--token", "banner-token",
                                         "--method", "POST", "--path", "/mirel-api/notification", "--body",
                                         nlohmann::json{{"app", "Signal"},
                                                        {"title", "Ala"},
                                                        {"text", "Cześć, co słychać?"},
                                                        {"package", "org.signal"}}
                                             .dump()}),
                       fakePhoneEnvironment());
    EXPECT_TRUE(call.waitForLine("\"status\": 200", 15s)) << "the receiver did not take the notification";
    std::optional<std::array<int, 4>> banner;
    ASSERT_TRUE(session.waitFor(
        [&] {
            // The panel is 368 wide; the banner's window is the card, or the card with its shadow.
            for (const auto& window : session.visibleWindows("^Daverost$"))
                if (window[2] >= 350 && window[2] <= 380 && window[2] != 368) banner = window;
            return banner.has_value();
        },
        15s))
        << joined();
    const QRect card((*banner)[0], (*banner)[1], (*banner)[2], (*banner)[3]);
    const QRect iconRect(icon[0], icon[1], icon[2], icon[3]);
    EXPECT_FALSE(card.intersects(iconRect)) << "the banner covers the tray icon";
    const QImage shot = session.screenshot("banner-under-tray.png");
    int black = 0;
    for (int y = card.top(); y <= card.bottom(); ++y)
        for (int x = card.left(); x <= card.right(); ++x) black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(black, 0) << "black corners or margin around the card";
    phone.beacons->stop();
    phone.server->stop();
}

TEST_F(TrayApp, PairingByQrCodeThenClipboardThenSilence) {
    session.startApp();
    const auto icon = waitForTrayIcon();
    auto panel = openPanel(icon);
    // The QR tile: first tile of the last section's first row, above the Quit tile.
    session.click(panel[0] + 60, panel[1] + panel[3] - 64);
    std::string url;
    ASSERT_TRUE(session.waitFor(
        [&] {
            session.screenshot("pairing-sheet.png");
            url = session.run("zbarimg --raw -q '" +
                              DesktopSession::artifactPath("pairing-sheet.png").string() + "'");
            return url.rfind("daverost://pair?", 0) == 0;
        },
        10s))
        << "no QR code on screen";
    while (!url.empty() && url.back() == '\n') url.pop_back();
    const QUrlQuery query(QUrl(QString::fromStdString(url)).query());
    const std::string key = query.queryItemValue("key", QUrl::FullyDecoded).toStdString();
    ASSERT_EQ(platform::base64Decode(key).value_or(Bytes{}).size(), 32u) << url;
    EXPECT_EQ(query.queryItemValue("v").toStdString(), "1");

    const std::string token = "e2e-token-123";
    std::uint16_t phonePort = 0;
    auto phone = servePhone(key, token, phonePort);
    ASSERT_GT(phonePort, 0);
    auto beacons = sendBeacons(key, phonePort, token);
    ASSERT_TRUE(session.waitFor([&] { return badgeShows(accent, "connected.png"); }, 20s)) << joined();
    panel = session.panelGeometry().value();
    const std::string card = session.readText(panel);
    EXPECT_NE(card.find("Pixel Testowy"), std::string::npos) << card;
    EXPECT_NE(card.find("64%"), std::string::npos) << card;

    // The phone pushes its clipboard through the tunnel.
    const std::string text = "Witaj z telefonu 42";
    LoggedProcess call(
        fakePhoneCommand({"call", "--port", "48154", "--psk", key, "--token", token, "--method", "POST",
                          "--path", "/mirel-api/clipboard", "--body", nlohmann::json{{"text", text}}.dump()}),
        fakePhoneEnvironment());
    EXPECT_TRUE(call.waitForLine("\"status\": 200", 15s)) << "receiver did not take the clipboard";
    EXPECT_TRUE(session.waitFor([&] { return session.run("xclip -o -selection clipboard") == text; }, 10s));
    EXPECT_TRUE(session.waitFor(
        [&] {
            const auto open = session.panelGeometry();
            return open && session.readText(*open).find("schowek") != std::string::npos;
        },
        10s))
        << "the status card shows the clipboard line";

    // Silence: the watchdog drops the phone after more than 14 s.
    beacons->stop();
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.waitFor([&] { return badgeShows(orange, "searching-again.png"); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - silentSince, 13s);
    const std::string searching = session.readText(session.panelGeometry().value());
    EXPECT_NE(searching.find("Utracono"), std::string::npos) << searching;
    phone->stop();
}

TEST_F(TrayApp, HotKeysReachTheirActions) {
    session.startApp();
    waitForTrayIcon();
    // The keys are grabbed at the end of the launch: press until the first one arrives.
    EXPECT_TRUE(session.waitFor(
        [&] {
            session.run("xdotool key super+shift+a");
            return session.app().waitForLine("Skrót 1", 1s);
        },
        15s))
        << joined();
    session.run("xdotool key super+shift+h");
    EXPECT_TRUE(session.app().waitForLine("Skrót 2", 10s)) << joined();
    // Without Super the combination is not ours.
    session.run("xdotool key shift+s");
    session.run("xdotool key super+shift+s");
    EXPECT_TRUE(session.app().waitForLine("Skrót 3", 10s)) << joined();
    int third = 0;
    for (const auto& line : session.app().lines()) third += line.find("Skrót 3") != std::string::npos;
    EXPECT_EQ(third, 1);
}

// The fake adb as the user's SDK adb, answering from `scenario`.
void installFakeAdb(const TemporaryHome& home, const nlohmann::json& scenario) {
    const auto tools = home / "Android/Sdk/platform-tools";
    std::filesystem::create_directories(tools);
    std::filesystem::create_symlink(sourceDirectory() / "tests/fakes/fake_adb.py", tools / "adb");
    std::ofstream(tools / "adb-scenario.json") << scenario.dump();
}

// A phone on the cable whose screen is `png`.
void installFakeAdbWithScreen(const TemporaryHome& home, const QByteArray& png) {
    installFakeAdb(home, {{"rules",
                           {{{"args", {"devices"}}, {"output", "List of devices attached\nPHONE\tdevice\n"}},
                            {{"args", {"-s", "PHONE", "exec-out", "screencap", "-p"}},
                             {"output_base64", png.toBase64().toStdString()}}}},
                          {"default", {{"output", ""}, {"exit", 0}}}});
}

TEST_F(TrayApp, ScreenshotKeyPutsThePhoneScreenOnTheClipboard) {
    QImage screen(64, 48, QImage::Format_RGB32);
    screen.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    screen.save(&buffer, "PNG");
    installFakeAdbWithScreen(session.home(), png);
    session.startApp();
    waitForTrayIcon();
    const std::string expected = png.toBase64().toStdString();
    std::string copied;
    EXPECT_TRUE(session.waitFor(
        [&] {
            session.run("xdotool key super+shift+s");
            if (!session.app().waitForLine("Skrót 3", 1s)) return false;
            for (int i = 0; i < 50 && copied != expected; ++i) {
                copied = session.run("xclip -selection clipboard -t image/png -o 2>/dev/null | base64 -w0");
                std::this_thread::sleep_for(200ms);
            }
            return copied == expected;
        },
        30s))
        << joined();
    EXPECT_EQ(copied, expected);
}

TEST_F(TrayApp, HandOffKeyOpensTheClipboardLinkOnThePhone) {
    installFakeAdb(session.home(),
                   {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\n"}}}},
                    {"default", {{"output", "error: no devices"}, {"exit", 1}}}});
    auto phone = startAppWithActivePhone(0x6B, "handoff-token");
    ASSERT_FALSE(HasFailure());

    const std::string link = "https://example.com/e2e?hand=off";
    const auto clip = session.home() / "clip.txt";
    std::ofstream(clip) << "  " << link << "\n";
    session.run("xclip -selection clipboard -i '" + clip.string() + "' >/dev/null 2>&1");
    // The keys are grabbed at the end of the launch: press until the key arrives.
    EXPECT_TRUE(session.waitFor(
        [&] {
            session.run("xdotool key super+shift+h");
            return session.app().waitForLine("Skrót 2", 1s);
        },
        15s))
        << joined();
    // adb cannot open it, so the phone's API is asked.
    EXPECT_TRUE(
        session.waitFor([&] { return phoneLog().find("/mirel-api/open-url") != std::string::npos; }, 20s))
        << phoneLog();
    std::ifstream log(session.home() / "phone-log.jsonl");
    bool sent = false;
    for (std::string line; std::getline(log, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object() || entry.value("path", "") != "/mirel-api/open-url") continue;
        const auto body = platform::base64Decode(entry.value("body_base64", "")).value_or(Bytes{});
        const auto json = nlohmann::json::parse(std::string(body.begin(), body.end()), nullptr, false);
        sent = sent || (json.is_object() && json.value("url", "") == link);
    }
    EXPECT_TRUE(sent) << phoneLog();
    phone.beacons->stop();
    phone.server->stop();
}

// The names after --send are files whatever they look like: a first start given such names comes
// up instead of taking them for Qt's options.
TEST_F(TrayApp, NamesToSendAreNeverTakenForOptions) {
    session.startApp({"--send", "-platform", "xcb.txt", "-style=nic"});
    EXPECT_TRUE(session.app().waitForLine("Uruchomiono"));
    waitForTrayIcon();
}

TEST_F(TrayApp, SendFromASecondProcessReachesThePhone) {
    auto phone = startAppWithActivePhone(0x5A, "send-token");
    ASSERT_FALSE(HasFailure());

    const auto file = session.home() / "raport roczny.txt";
    std::ofstream(file) << "dane do wysłania\n";
    const std::string sent =
        session.run(std::string("'") + DAVEROST_EXECUTABLE + "' --send '" + file.string() + "'; echo rc=$?");
    EXPECT_NE(sent.find("rc=0"), std::string::npos) << sent;
    EXPECT_TRUE(session.waitFor([&] { return phoneLog().find("raport") != std::string::npos; }, 20s))
        << "the phone got no upload\n"
        << phoneLog();
    const auto log = phoneLog();
    EXPECT_NE(log.find("\"PUT\""), std::string::npos) << log;
    phone.beacons->stop();
    phone.server->stop();
}

// A running app that answers late (stopped here; busy or behind a password prompt for a user) is
// waited for: the second start hands the file over once it answers and never comes up itself.
TEST_F(TrayApp, SendToAnAppThatAnswersLateWaitsForItAndStartsNoSecondApp) {
    auto phone = startAppWithActivePhone(0x5B, "late-token");
    ASSERT_FALSE(HasFailure());

    const auto file = session.home() / "raport z opóźnieniem.txt";
    std::ofstream(file) << "dane do wysłania\n";
    const pid_t app = session.app().pid();
    ASSERT_EQ(::kill(app, SIGSTOP), 0);
    std::thread resume([app] {
        std::this_thread::sleep_for(6s);
        ::kill(app, SIGCONT);
    });
    // A second app would never end: it is given 60 s.
    const std::string sent = session.run(std::string("timeout 60 '") + DAVEROST_EXECUTABLE + "' --send '" +
                                         file.string() + "' 2>&1; echo rc=$?");
    resume.join();
    EXPECT_NE(sent.find("rc=0"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Uruchomiono"), std::string::npos) << "a second app started:\n" << sent;
    EXPECT_TRUE(session.waitFor([&] { return phoneLog().find("raport") != std::string::npos; }, 20s))
        << "the phone got no upload\n"
        << phoneLog();
    phone.beacons->stop();
    phone.server->stop();
}

}  // namespace
}  // namespace daverost::testing
