// Clipboard sync against the fake phone: what the poll sends, the echo guard, the switch, the
// size limit, and the phone-to-computer direction through the receiver.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Base64.h"
#include "sync/SenderFixture.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The fake phone answers 200 to each POST below /mirel-api/.
const Json okScript = {{"routes", {{{"method", "POST"}, {"path", "/mirel-api/*"}, {"status", 200}}}}};

// Not a real picture: only the first byte is that of a PNG. The seed keeps images apart, as byte 1
// is 31 + seed, so a comparison shows which one was sent. The size must be at least 1.
Bytes image(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    bytes[0] = 0x89;
    return bytes;
}

class ClipboardSync : public SenderFixture {
  protected:
    // The phone is started before activate(), which needs the port it listens on.
    void SetUp() override {
        SenderFixture::SetUp();
        storeKey();
        phone = std::make_unique<PhoneApi>(home.path(), "tunnel", key, token, okScript, "127.0.0.2");
        activate("127.0.0.2", phone->port());
    }

    // Polls once; when something is expected, waits for it and gives its path and body.
    std::optional<std::pair<std::string, std::string>> poll(bool expectSend) {
        manager->checkLocalClipboard();
        // received counts the requests already taken, so entry number received is the next new
        // one. When nothing is expected there is no wait; a request that comes late is then taken
        // by the next poll, or found by the one-second wait that ends a test.
        const auto entries = phone->waitForRequests(received + 1, expectSend ? 20s : 0ms);
        if (entries.size() <= received) return std::nullopt;
        const auto& entry = entries[received++];
        return std::make_pair(entry.value("path", ""), phone->body(entry));
    }
    // text() and png() build what poll() returns, so that path and body are compared in one step.
    static std::pair<std::string, std::string> text(const std::string& value) {
        return {"/mirel-api/clipboard", Json{{"text", value}}.dump()};
    }
    static std::pair<std::string, std::string> png(const Bytes& bytes) {
        return {"/mirel-api/clipboard-image", toString(bytes)};
    }

    std::unique_ptr<PhoneApi> phone;
    std::size_t received = 0;
};

TEST_F(ClipboardSync, ThePollSendsEachNewTextOnceAndRespectsTheSwitch) {
    pasteboard->offer("już był przy starcie");
    // The manager is made again with a text already on the clipboard, and that text must not be
    // sent.
    manager = makeManager();
    EXPECT_EQ(poll(false), std::nullopt);

    pasteboard->offer("pierwszy");
    EXPECT_EQ(poll(true), text("pierwszy"));
    // The count of reads shows that an unchanged clipboard is recognised without fetching its
    // contents.
    const int reads = pasteboard->reads();
    EXPECT_EQ(poll(false), std::nullopt);
    EXPECT_EQ(pasteboard->reads(), reads);  // no change: the contents are not read

    // With the switch off the change is neither read nor marked as seen, which is why the same
    // text goes out as soon as the switch is on again.
    appState.clipboardSync = false;
    pasteboard->offer("przy wyłączonej synchronizacji");
    EXPECT_EQ(poll(false), std::nullopt);
    EXPECT_EQ(pasteboard->reads(), reads);
    appState.clipboardSync = true;
    EXPECT_EQ(poll(true), text("przy wyłączonej synchronizacji"));

    pasteboard->offer("");  // empty text is no text
    EXPECT_EQ(poll(false), std::nullopt);

    // poll(false) doesn't wait, so this last second is what would catch a request sent too much.
    EXPECT_EQ(phone->waitForRequests(received + 1, 1s).size(), received);
}

TEST_F(ClipboardSync, TextFromThePhoneIsNotSentBackUntilThePhoneSendsAnother) {
    manager->rememberClipboardFromPhone("z telefonu");
    pasteboard->offer("z telefonu");
    EXPECT_EQ(poll(false), std::nullopt);
    // Another text copied on the computer is sent but doesn't clear the memory of the phone's
    // text, which is still held back when it is copied again.
    pasteboard->offer("inny");
    EXPECT_EQ(poll(true), text("inny"));
    pasteboard->offer("z telefonu");  // copied again on the computer
    EXPECT_EQ(poll(false), std::nullopt);
    EXPECT_EQ(phone->waitForRequests(received + 1, 1s).size(), received);
}

TEST_F(ClipboardSync, ImagesGoAsPngWithinTheLimitAndTextComesFirst) {
    const Bytes small = image(1000, 1);
    // The limit is inclusive: 6,000,000 bytes are sent and one more is not.
    const Bytes atLimit = image(6'000'000, 2);
    const Bytes overLimit = image(6'000'001, 3);
    const Bytes converted = image(5000, 4);
    // The first three values are what the clipboard offers: text, PNG, and an image in another
    // format to be converted. The last is the request expected, or none.
    struct Step {
        const char* name;
        std::optional<std::string> text;
        std::optional<Bytes> png;
        std::optional<Bytes> other;
        std::optional<std::pair<std::string, std::string>> sent;
    };
    const std::vector<Step> steps = {
        {"text beside an image", "podpis", small, std::nullopt, text("podpis")},
        {"empty text beside an image", "", small, std::nullopt, png(small)},
        {"PNG at the limit", std::nullopt, atLimit, std::nullopt, png(atLimit)},
        {"PNG over the limit, other format converted", std::nullopt, overLimit, converted, png(converted)},
        {"PNG over the limit alone", std::nullopt, overLimit, std::nullopt, std::nullopt},
        {"only another image format", std::nullopt, std::nullopt, converted, png(converted)},
        {"converted image over the limit", std::nullopt, std::nullopt, overLimit, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        pasteboard->offer(step.text, step.png, step.other);
        // A request that a step should not have made would be taken by the next step's poll and
        // fail there.
        EXPECT_EQ(poll(step.sent.has_value()), step.sent);
    }
    EXPECT_EQ(phone->waitForRequests(received + 1, 1s).size(), received);
}

using ClipboardWithoutKey = SenderFixture;

// Without a key only the cable carries plain requests, and images are not sent at all.
TEST_F(ClipboardWithoutKey, TextGoesPlainOverTheCableAndImagesAreDropped) {
    PhoneApi phone(home.path(), "plain", std::nullopt, token, okScript);
    // The port given here is not the fake phone's. That one goes into forwardPort, with the tunnel
    // marked active, so the request arrives by the cable's route.
    activate("198.51.100.9", 8080);
    appState.usbTunnelActive = true;
    forwardPort = static_cast<std::uint16_t>(phone.port());

    // The image is offered before the text, so a single request that carries the text shows that
    // the image was dropped and didn't hold up what followed.
    pasteboard->offer(std::nullopt, image(1000, 5));
    manager->checkLocalClipboard();
    pasteboard->offer("tekst");
    manager->checkLocalClipboard();

    const auto entries = phone.waitForRequests(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value("path", ""), "/mirel-api/clipboard");
    EXPECT_EQ(entries[0].value("transport", ""), "plain");
    EXPECT_EQ(PhoneApi::header(entries[0], "Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(phone.body(entries[0]), Json({{"text", "tekst"}}).dump());
    EXPECT_EQ(phone.waitForRequests(2, 1s).size(), 1u);
}

TEST_F(ClipboardSync, StartingTheMonitorTwiceLeavesOneTimerAndStopEndsIt) {
    manager->startClipboardMonitor();
    manager->startClipboardMonitor();
    // Counting starts after both calls. Two timers would give four polls in the time below instead
    // of two.
    appState.polls = 0;
    pumpFor(2500ms);  // ticks at 1.0 s and 1.9 s
    EXPECT_EQ(appState.polls, 2);
    manager->stop();
    // Longer than the gap between ticks, so a timer still alive would show.
    pumpFor(1200ms);
    EXPECT_EQ(appState.polls, 2);
}

// The phone's clipboard arrives through the receiver; the poll must not echo it.
TEST_F(ClipboardSync, ClipboardFromThePhoneLandsOnTheClipboardAndIsNotEchoed) {
    manager->updateToken(token);
    manager->startReceiverServer();
    ASSERT_TRUE(manager->isRunning());
    // Runs the fake phone as a client in a child process, with the key in base64, and reads its
    // output until no line comes. The main queue isn't pumped by the loop, so the effects are
    // awaited with pumpUntil() afterwards.
    auto call = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"call",
                                         "--port",
                                         std::to_string(manager->receiverPort()),
                                         "--psk",
                                         platform::base64Encode(*key),
                                         "--token",
                                         token};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess child(fakePhoneCommand(command), fakePhoneEnvironment());
        while (child.readLine(30s)) {
        }
        child.stop();
    };

    call({"--path", "/mirel-api/clipboard", "--body", Json{{"text", "z telefonu"}}.dump()});
    ASSERT_TRUE(
        pumpUntil([&] { return pasteboard->readText() == std::optional<std::string>("z telefonu"); }));
    // The clipboard has changed since the last poll, but its text came from the phone and so isn't
    // sent.
    EXPECT_EQ(poll(false), std::nullopt);
    pasteboard->offer("z telefonu");  // the same text copied again here
    EXPECT_EQ(poll(false), std::nullopt);

    const Bytes picture = image(4000, 9);
    // The picture goes through a file because its bytes run through all 256 values, zero among
    // them, which a command argument can't hold.
    const auto pictureFile = home / "obraz.png";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the child process reads it.
    std::ofstream(pictureFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), picture.size());
    call({"--path", "/mirel-api/clipboard-image", "--body-file", pictureFile.string()});
    ASSERT_TRUE(pumpUntil([&] { return pasteboard->readPng() == std::optional<Bytes>(picture); }));
    EXPECT_EQ(poll(false), std::nullopt);

    appState.clipboardSync = false;
    call({"--path", "/mirel-api/clipboard", "--body", Json{{"text", "przy wyłączonej"}}.dump()});
    // There is no event to wait for when nothing should happen, hence a fixed time; the picture
    // must still be on the clipboard afterwards.
    pumpFor(500ms);
    EXPECT_EQ(pasteboard->readPng(), std::optional<Bytes>(picture));

    EXPECT_EQ(phone->waitForRequests(1, 1s).size(), 0u);
}

}  // namespace
}  // namespace daverost::testing
