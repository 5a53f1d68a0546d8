/*
 * Checks the phone actions of UsbBridgeManager (opening a link, starting the camera, dialling,
 * taking a screenshot) against a fake adb that answers from scripted rules and records the
 * argument lists it receives. A fixture test typically installs a scenario, calls the manager,
 * then compares the result and the recorded calls, with preparation and device listings filtered
 * out. The number and link checks are static functions, so plain tables cover them without a
 * scenario. Rules must be in place before the manager is called, because each action runs adb at
 * once.
 */
#include <gtest/gtest.h>

#include "FakeAdb.h"
#include "platform/Base64.h"
#include "platform/Defaults.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

using testing::Args;
using testing::FakeAdb;

const Args wake = {"-s", "PHONE", "shell", "input keyevent KEYCODE_WAKEUP"};

// The size check comes first because args[2] and args[3] are read after it. A short call such as
// {"devices"} is therefore no preparation here, and actionCalls() drops it separately.
bool isPreparation(const Args& args) {
    return args.size() >= 4 && args[0] == "-s" &&
           (args[2] == "reverse" ||
            (args[2] == "shell" && args[3].starts_with("wm set-multi-window-config")));
}

// A phone on the cable, "PHONE", prepared in the background; the calls of the action alone.
class PhoneActionsTest : public ::testing::Test {
  protected:
    // Appends the answer to "devices" after the caller's own rules, so a test states only what is
    // special about it. The default listing has one authorised cable phone; passing only the
    // header line means no phone.
    void useScenario(nlohmann::json rules,
                     const std::string& devices = "List of devices attached\nPHONE\tdevice\n") {
        // An empty {} arrives as JSON null, which push_back turns into an array, so callers
        // without rules of their own need no special case.
        rules.push_back({{"args", {"devices"}}, {"output", devices}});
        adb.setScenario({{"rules", rules}});
    }
    std::vector<Args> actionCalls() {
        // Preparation runs alongside the action; the pause lets calls still under way reach the
        // log before it is read and filtered.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto calls = adb.calls();
        std::erase_if(calls, isPreparation);
        // Compares the whole list, so only the bare listing goes. A {"connect", ...} call stays,
        // and the wireless test counts on seeing it.
        std::erase_if(calls, [](const Args& a) { return a == Args{"devices"}; });
        return calls;
    }

    testing::TemporaryHome home;
    FakeAdb adb;
    // Declared after adb because its configuration comes from it; members are built in this order
    // and destroyed in reverse, so the manager goes before the fake it calls.
    std::shared_ptr<UsbBridgeManager> manager = std::make_shared<UsbBridgeManager>(adb.configuration());
};

TEST(DialNumberTest, Sanitizing) {
    // Accepted results are 3 to 24 characters long: "12" and 25 ones are refused, "123" and 24
    // ones pass. Spaces, letters and most punctuation are dropped, but a star, a hash or a plus in
    // the middle refuses the whole input, so "*100#" does not turn into "100".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {" +48 (601) 234-567 \n", "+48601234567"},
        {"48 (601) 234-567", "48601234567"},
        {"12", std::nullopt},
        {"123", "123"},
        {std::string(24, '1'), std::string(24, '1')},
        {std::string(25, '1'), std::nullopt},
        {"+" + std::string(23, '2'), "+" + std::string(23, '2')},
        {"*100#", std::nullopt},
        {"601 234 567#", std::nullopt},
        {"601+234", std::nullopt},
        {"tel: 601; reboot", "601"},
        {"601'$(reboot)'234", "601234"},
        {"٦٠١٢٣٤", std::nullopt},  // digits of other scripts are dropped, not sent
        {"60١2", "602"},
        {"", std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(UsbBridgeManager::sanitizeDialNumber(input), expected) << input;
}

TEST(OpenableUrlTest, OnlyLowerCaseHttpAndWellFormed) {
    // An apostrophe is let through although a shell treats it specially, so openUrlOnPhone has to
    // escape it; a double quote, a backtick, a space or a control character is refused outright. A
    // percent sign must start a valid escape: %41 passes, %zz does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/a?b=c#d", true},
        {"http://example.com", true},
        {"https://user@example.com:8443/x", true},
        {"https://[::1]:8080/", true},
        {"https://example.com/it's", true},
        {"https://example.com/%41", true},
        {"HTTPS://example.com", false},
        {"Http://example.com", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/%zz", false},
        {"https://example.com/\"", false},
        {"https://example.com/`id`", false},
        {"https://example.com/\x01", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(UsbBridgeManager::isOpenableWebUrl(url), expected) << url;
}

TEST_F(PhoneActionsTest, OpenUrlQuotesTheLinkForThePhonesShell) {
    useScenario({});
    // A saved address must not draw the action away from the cable: the expected calls all name
    // PHONE and contain no connect.
    platform::Defaults::standard().setString("daverost_last_phone_ip", "10.0.0.3");
    EXPECT_TRUE(manager->openUrlOnPhone("  https://example.com/it's;reboot\n"));
    // The surrounding blanks are trimmed. The apostrophe closes the quoted string, is added as an
    // escaped character and opens a new one, which keeps ";reboot" inside quotes and part of the
    // link.
    EXPECT_EQ(actionCalls(),
              (std::vector<Args>{
                  wake,
                  {"-s", "PHONE", "shell",
                   "am start -a android.intent.action.VIEW -d 'https://example.com/it'\\''s;reboot'"}}));
}

TEST_F(PhoneActionsTest, OpenUrlRefusedWithoutRunningAdb) {
    useScenario({});
    for (const std::string url : {"HTTPS://example.com", "file:///etc/passwd", "https://a b", ""})
        EXPECT_FALSE(manager->openUrlOnPhone(url)) << url;
    // Reads the unfiltered log, so not even a device listing may have run: the link is checked
    // before adb is touched.
    EXPECT_TRUE(adb.calls().empty());
}

// One scripted answer for the start commands, with the result expected from each of the three
// actions.
struct OutcomeCase {
    const char* name;
    nlohmann::json answer;
    bool link, camera, call;
};

TEST_F(PhoneActionsTest, OutcomesOfLinkCameraAndCall) {
    // The middle row tells the actions apart: with exit code 0 and "Error:" in the output, link
    // and call report failure while the camera still reports success. A non-zero exit fails all
    // three.
    const std::vector<OutcomeCase> cases = {
        {"accepted", {{"output", "Starting: Intent { act=... }"}}, true, true, true},
        {"error in the output",
         {{"output", "Starting: Intent\nError: Activity not started"}},
         false,
         true,
         false},
        {"non-zero exit", {{"output", ""}, {"exit", 1}}, false, false, false},
    };
    for (const auto& c : cases) {
        nlohmann::json answer = c.answer;
        // The wake line starts the same way, so its own exact rule is placed ahead of this one in
        // the list.
        answer["prefix"] = {"-s", "PHONE", "shell", "*"};
        // The wake line fails every time; it never stops the action.
        useScenario({{{"args", wake}, {"exit", 1}}, answer});
        EXPECT_EQ(manager->openUrlOnPhone("https://example.com"), c.link) << c.name;
        EXPECT_EQ(manager->launchPhoneCamera(), c.camera) << c.name;
        EXPECT_EQ(manager->dialPhoneNumber("+48 601-234-567"), c.call) << c.name;
    }
    // Each action leaves two calls, the wake line and then the start command: link at 0 and 1,
    // camera at 2 and 3, call at 4 and 5. The count is a minimum, so calls from later cases do not
    // matter.
    const auto calls = actionCalls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[3],
              (Args{"-s", "PHONE", "shell", "am start -a android.media.action.STILL_IMAGE_CAMERA"}));
    EXPECT_EQ(calls[5],
              (Args{"-s", "PHONE", "shell", "am start -a android.intent.action.CALL -d 'tel:+48601234567'"}));
}

TEST_F(PhoneActionsTest, ActionsFailWithoutAPhoneOrANumber) {
    useScenario({}, "List of devices attached\n");
    EXPECT_FALSE(manager->openUrlOnPhone("https://example.com"));
    EXPECT_FALSE(manager->launchPhoneCamera());
    EXPECT_FALSE(manager->dialPhoneNumber("601234567"));
    EXPECT_FALSE(manager->dialPhoneNumber("*#06#"));
    // With the listings filtered out, nothing may remain: no wake line, no start command and no
    // connect, as no address was saved.
    EXPECT_TRUE(actionCalls().empty());
}

TEST_F(PhoneActionsTest, SavedAddressIsTheWirelessTarget) {
    platform::Defaults::standard().setString("daverost_last_phone_ip", "10.0.0.3");
    // The listing stays empty, so the target can only come from the saved address, with port 5555
    // added to it.
    useScenario({{{"args", {"connect", "10.0.0.3:5555"}}, {"output", "connected to 10.0.0.3:5555"}}},
                "List of devices attached\n");
    EXPECT_TRUE(manager->launchPhoneCamera());
    const auto calls = actionCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (Args{"connect", "10.0.0.3:5555"}));
    EXPECT_EQ(calls[2],
              (Args{"-s", "10.0.0.3:5555", "shell", "am start -a android.media.action.STILL_IMAGE_CAMERA"}));
}

// One screencap answer with the device listing it is taken under. The transport is still named
// when the capture fails, and is empty only when there is no phone.
struct ScreenshotCase {
    const char* name;
    std::string devices;
    nlohmann::json answer;
    std::size_t bytes;  // 0: no image expected
    std::string transport;
    std::optional<std::string> error;
};

TEST_F(PhoneActionsTest, Screenshot) {
    const std::string header = "List of devices attached\n";
    const std::string png64(64, 'P'), png65(65, 'P');
    const std::string failure = "Nie udało się wykonać zrzutu ekranu telefonu";
    // The size limit lies between the first two rows: 65 bytes make an image, 64 do not. A warning
    // on stderr must not end up in the image data, and a non-zero exit discards even 65 good
    // bytes. The large row is 65 * 40000 = 2,600,000 bytes, which must arrive whole.
    const std::vector<ScreenshotCase> cases = {
        {"65 bytes over the cable",
         header + "PHONE\tdevice\n",
         {{"output_base64", platform::base64Encode(toBytes(png65))}, {"stderr", "warning\n"}},
         65,
         "USB-C",
         {}},
        {"64 bytes is too few", header + "PHONE\tdevice\n", {{"output", png64}}, 0, "USB-C", failure},
        {"non-zero exit", header + "PHONE\tdevice\n", {{"output", png65}, {"exit", 1}}, 0, "USB-C", failure},
        {"large image over Wi-Fi",
         header + "10.0.0.3:5555\tdevice\n",
         {{"output", png65}, {"repeat", 40000}},
         65u * 40000,
         "Wi-Fi",
         {}},
        {"no phone",
         header,
         {},
         0,
         "",
         "Najpierw połącz telefon z tym komputerem w tej samej sieci Wi-Fi lub zostaw "
         "podłączony kabel USB-C."},
    };
    for (const auto& c : cases) {
        nlohmann::json answer = c.answer.is_null() ? nlohmann::json::object() : c.answer;
        // The star takes the place of the serial, so one rule serves both the cable and the Wi-Fi
        // rows.
        answer["args"] = {"-s", "*", "exec-out", "screencap", "-p"};
        useScenario({answer}, c.devices);
        const auto shot = manager->capturePhoneScreenshot(std::nullopt);
        EXPECT_EQ(shot.data ? shot.data->size() : 0u, c.bytes) << c.name;
        EXPECT_EQ(shot.transport, c.transport) << c.name;
        EXPECT_EQ(shot.error, c.error) << c.name;
        if (shot.data) {
            EXPECT_EQ(shot.data->front(), 'P') << c.name;
        }
    }
}

TEST_F(PhoneActionsTest, ScreenshotWithoutAdb) {
    auto configuration = adb.configuration();
    // Nothing creates this directory, so no adb is found. The configuration is handed over at
    // construction, hence a separate manager instead of the fixture's.
    configuration.executableDirectory = home / "nowhere" / "bin";
    UsbBridgeManager bare(configuration);
    const auto shot = bare.capturePhoneScreenshot("10.0.0.3");
    EXPECT_FALSE(shot.data);
    EXPECT_EQ(shot.transport, "");
    EXPECT_EQ(shot.error, "Brak wbudowanego komponentu ADB");
}

}  // namespace
}  // namespace daverost
