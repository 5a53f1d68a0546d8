/*
 * Drives the phone's screen window against two fake phone processes: one answers the consent
 * requests over HTTP, the other streams video and logs the input sent back. A test starts the API
 * first, then builds the controller with the fakes' ports and calls show(). From there the
 * controller asks for consent, polls while it is withheld, connects to the screen with the token
 * and feeds the view. The tests follow this through the status text and the fakes' logs, waiting
 * for a state to appear where the work goes on in the background.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <fstream>

#include "FakeScreenPhone.h"
#include "ScreenTestSupport.h"
#include "screen/H264DisplayView.h"
#include "screen/PhoneDesktopWindowController.h"
#include "screen/PhoneScreenContext.h"
#include "screen/PhoneScreenWindow.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::FakePhoneProcess;
using testing::waitUntil;

// The two flags, ready and then inputReady, are judged apart: the string "true" does not count as
// ready, yet inputReady beside it still holds. A missing flag is false. A status other than 200,
// an array or text that is not JSON gives false for both.
TEST(ScreenConsent, OnlyA200WithReadyTrueIsConsent) {
    struct Case {
        int status;
        const char* body;
        ScreenConsent expected;
    };
    const Case cases[] = {
        {200, R"({"ready":true,"inputReady":true})", {true, true}},
        {200, R"({"ready":true})", {true, false}},
        {200, R"({"ready":"true","inputReady":true})", {false, true}},
        {401, R"({"ready":true,"inputReady":true})", {false, false}},
        {200, R"([true])", {false, false}},
        {200, "not json", {false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseScreenConsent(c.status, c.body), c.expected) << c.body;
}

// The tests set the fields directly. As it starts there is no phone and no cable, and a device
// without the tunnel means Wi-Fi.
struct FakeContext : PhoneScreenContext {
    std::optional<DiscoveredDevice> device;
    bool tunnel = false;
    std::optional<DiscoveredDevice> activeDevice() const override { return device; }
    bool isUSBTunnelActive() const override { return tunnel; }
};

class PhoneScreenWindowTest : public ::testing::Test {
  protected:
    // The application has to exist before any widget. If the test stream could not be made, the
    // assertion ends the test here, before a process is started on a file that is not there. The
    // size in the segment argument repeats the one the stream is made with, 216 by 468.
    void SetUp() override {
        testing::screenTestApp();
        video = testing::makeTestStream(home.path(), "phone", 216, 468, 12, 6);
        ASSERT_FALSE(video.file.empty());
        screen = std::make_unique<FakePhoneProcess>(
            std::vector<std::string>{"screen", "--token", "tok-1", "--segment",
                                     video.file.string() + ":216:468"},
            home / "screen.jsonl");
    }
    // The phone's API in plain HTTP, answering the consent requests from a script.
    void startApi(const nlohmann::json& startReply, const nlohmann::json& statusReply) {
        // Both routes answer with status 200, so the JSON bodies alone decide about consent. The
        // first request gets startReply, and the polls after it get statusReply.
        const nlohmann::json script = {{"routes",
                                        {{{"method", "POST"},
                                          {"path", "/mirel-api/start-screen"},
                                          {"status", 200},
                                          {"body_json", startReply}},
                                         {{"method", "POST"},
                                          {"path", "/mirel-api/screen-status"},
                                          {"status", 200},
                                          {"body_json", statusReply}}}}};
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the process that reads it is started.
        std::ofstream(home / "script.json") << script.dump();
        api = std::make_unique<FakePhoneProcess>(
            std::vector<std::string>{"serve", "--mode", "plain", "--token", "tok-1", "--script",
                                     (home / "script.json").string()},
            home / "api.jsonl");
    }
    // Call startApi() first: the device's port is read from the running API. The first two ports
    // are the cable's forwards and are set to 1 here, so a connection that wrongly took the
    // cable's way would not reach the fakes.
    void useWifi() {
        context.device = DiscoveredDevice{};
        context.device->ipAddress = "127.0.0.1";
        context.device->port = api->port();
        context.device->authToken = "tok-1";
        controller = std::make_unique<PhoneDesktopWindowController>(PhoneScreenPorts{1, 1, screen->port()},
                                                                    std::chrono::milliseconds(50));
    }
    // False means the text did not appear in time; a status that comes and goes between two looks
    // can be missed.
    bool statusBecomes(const std::string& text) {
        return waitUntil([&] { return controller->statusText() == text; });
    }
    // Fewer than `count` may come back when the wait runs out, so check the size before indexing.
    std::vector<nlohmann::json> inputs(std::size_t count) {
        std::vector<nlohmann::json> out;
        for (const auto& entry : screen->waitFor(count, "input")) out.push_back(entry["json"]);
        return out;
    }
    // On a release Qt reports the buttons still held, hence none. The event goes straight to the
    // view and is handled before sendEvent() returns, so the controller needs its window by then.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(controller->window()->displayView(), &event);
    }
    // The same point twice makes a tap, two distant points a drag.
    void click(QPointF down, QPointF up) {
        mouse(QEvent::MouseButtonPress, down);
        mouse(QEvent::MouseButtonRelease, up);
    }

    // Members are destroyed from the last to the first: the controller goes before the context and
    // the fake processes it talks to, and the folder with their files goes last.
    testing::TemporaryHome home;
    testing::TestStream video;
    std::unique_ptr<FakePhoneProcess> screen;
    std::unique_ptr<FakePhoneProcess> api;
    FakeContext context;
    std::unique_ptr<PhoneDesktopWindowController> controller;
};

// The status route says not ready, so a needless poll could not pass for the consent already
// given.
TEST_F(PhoneScreenWindowTest, ConsentAtOnceShowsThePhoneAndCarriesInputBack) {
    startApi({{"ready", true}, {"inputReady", true}}, {{"ready", false}});
    useWifi();
    controller->show(context);
    auto* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Daverost • Pulpit telefonu");
    ASSERT_TRUE(statusBecomes("Połączono (Wi-Fi)")) << controller->statusText();
    auto* view = window->displayView();
    ASSERT_TRUE(waitUntil([&] { return !view->displayedImage().isNull(); }));
    EXPECT_EQ(view->videoWidth(), 216);
    const auto requests = api->entries("request");
    ASSERT_EQ(requests.size(), 1u);  // no polling
    EXPECT_EQ(requests[0]["path"], "/mirel-api/start-screen");
    EXPECT_EQ(screen->entries("auth").at(0)["line"], "AUTH tok-1\n");

    // The window is wider than the picture's shape: black bars left and right.
    window->resize(460, 860);
    QCoreApplication::processEvents();
    // There is a picture rectangle to read because a frame has been displayed by now. The resize
    // was processed just before, so the rectangle fits the new size.
    const auto picture = *view->pictureRect();
    // With more than one pixel of bar, the point at picture.x - 1 used below is still inside the
    // view but outside the picture.
    ASSERT_GT(picture.x, 1);
    const double midX = picture.x + picture.width / 2, midY = picture.y + picture.height / 2;
    click({midX, midY}, {midX, midY});
    click({picture.x - 1, midY}, {midX, midY});  // pressed on the bar: nothing
    // From the left edge to the right one, a quarter of the way down: x goes from 0.0 to 1.0 with
    // y at 0.25. A press exactly on the edge counts as on the picture.
    click({picture.x, picture.y + picture.height / 4},
          {picture.x + picture.width, picture.y + picture.height / 4});
    // The press alone sends "back"; no release follows.
    mouse(QEvent::MouseButtonPress, {midX, midY}, Qt::RightButton);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
    QApplication::sendEvent(view, &typed);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(view, &enter);
    // The pointer is at 2, 2, yet the scroll is expected at the middle of the screen, 0.5 and 0.5.
    // The 40 is the pixel delta and comes out as a dy of 1.0.
    QWheelEvent wheel({2, 2}, {2, 2}, {0, 40}, {}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    window->homeButton()->click();
    window->recentsButton()->click();
    window->backButton()->click();

    // Ten gestures and clicks make nine lines, since the press on the bar sends none. A line for
    // it would shift the others and fail the comparison, which goes by order.
    const auto lines = inputs(9);
    const std::vector<nlohmann::json> expected = {
        {{"type", "tap"}, {"x", 0.5}, {"y", 0.5}},
        {{"type", "drag"}, {"x1", 0.0}, {"y1", 0.25}, {"x2", 1.0}, {"y2", 0.25}, {"duration", 95}},
        {{"type", "action"}, {"name", "back"}},
        {{"type", "text"}, {"text", "z"}},
        {{"type", "key"}, {"key", "enter"}},
        {{"type", "scroll"}, {"x", 0.5}, {"y", 0.5}, {"dy", 1.0}},
        {{"type", "action"}, {"name", "home"}},
        {{"type", "action"}, {"name", "recents"}},
        {{"type", "action"}, {"name", "back"}},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Equal sizes together with a match for each expected key rule out extra fields. The check
        // comes first because indexing a JSON object by a missing key would add that key.
        ASSERT_EQ(lines[i].size(), expected[i].size()) << lines[i].dump();
        for (const auto& [key, value] : expected[i].items()) {
            // Positions come from dividing pixels, so they may be off by a rounding error; whole
            // numbers and strings must match exactly.
            if (value.is_number_float())
                EXPECT_NEAR(lines[i][key].get<double>(), value.get<double>(), 1e-6) << lines[i].dump();
            else
                EXPECT_EQ(lines[i][key], value) << lines[i].dump();
        }
    }

    // Showing it again while streaming starts nothing new; closing ends the stream.
    controller->show(context);
    // Gives a second connection, if one were wrongly begun, a chance to start before the requests
    // are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(api->entries("request").size(), 1u);
    window->close();
    ASSERT_TRUE(statusBecomes("Rozłączono"));
    EXPECT_FALSE(controller->isStreaming());
    // Shown again: the same window, a fresh connection.
    controller->show(context);
    EXPECT_EQ(controller->window(), window);
    // The log keeps the request of the first connection, so two in total means one new one.
    ASSERT_TRUE(waitUntil([&] { return api->entries("request").size() == 2; }));
    ASSERT_TRUE(statusBecomes("Połączono (Wi-Fi)"));
}

// The first reply withholds consent and the poll grants it without inputReady, so the picture
// connects while the status asks for accessibility to be turned on.
TEST_F(PhoneScreenWindowTest, OverTheCableBothGoThroughTheForwardsAndTheAccessibilityHintShows) {
    startApi({{"ready", false}}, {{"ready", true}});
    context.device = DiscoveredDevice{};
    context.device->ipAddress = "192.0.2.1";  // never reached over the cable
    context.device->port = 9;
    context.device->authToken = "tok-1";
    context.tunnel = true;
    // The two forwards lead to the fakes, while the Wi-Fi port and the device's own address do
    // not. Reaching both fakes therefore proves that the cable's way was taken.
    controller = std::make_unique<PhoneDesktopWindowController>(
        PhoneScreenPorts{api->port(), screen->port(), 1}, std::chrono::milliseconds(50));
    controller->show(context);
    ASSERT_TRUE(statusBecomes("Połączono (USB-C) • włącz Ułatwienia dostępu w telefonie"))
        << controller->statusText();
    ASSERT_EQ(screen->waitFor(1, "auth").size(), 1u);
    const auto requests = api->entries("request");
    // One start request and a single poll, which already said ready.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/mirel-api/screen-status");
}

// inputReady is true throughout and must not pass for consent to the screen. The count of 31 is
// the start request plus thirty polls, after which the screen's port has still seen no token.
TEST_F(PhoneScreenWindowTest, APhoneThatNeverAgreesIsAskedThirtyTimes) {
    startApi({{"ready", false}}, {{"ready", false}, {"inputReady", true}});
    useWifi();
    controller->show(context);
    ASSERT_TRUE(statusBecomes("Zaakceptuj udostępnianie ekranu na telefonie..."));
    ASSERT_TRUE(statusBecomes("Nie uzyskano zgody na ekran w telefonie"));
    EXPECT_EQ(api->entries("request").size(), 31u);
    EXPECT_TRUE(screen->entries("auth").empty());
}

TEST_F(PhoneScreenWindowTest, ClosingTheWindowEndsThePolling) {
    startApi({{"ready", false}}, {{"ready", false}});
    useWifi();
    controller->show(context);
    // The start request and ten polls: the polling is well under way when the window closes.
    ASSERT_GE(api->waitFor(11, "request").size(), 11u);
    controller->window()->close();
    const auto asked = api->entries("request").size();
    // The condition is never true, so this just runs for 500 ms, ten times the 50 ms given to the
    // controller. Polling that went on would add several requests in that time.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_LE(api->entries("request").size(), asked + 1);  // at most the one already on its way
    // Closing before a stream began leaves the waiting text in place, without turning it into
    // "Rozłączono".
    EXPECT_EQ(controller->statusText(), "Zaakceptuj udostępnianie ekranu na telefonie...");
    EXPECT_TRUE(screen->entries("auth").empty());
}

// The text is read right after show(), without waiting: a missing phone is noticed before anything
// is started in the background.
TEST_F(PhoneScreenWindowTest, WithoutAPhoneTheStatusSaysSo) {
    controller = std::make_unique<PhoneDesktopWindowController>();
    controller->show(context);
    EXPECT_EQ(controller->statusText(), "Brak połączonego telefonu");
    EXPECT_FALSE(controller->isStreaming());
}

}  // namespace
}  // namespace daverost
