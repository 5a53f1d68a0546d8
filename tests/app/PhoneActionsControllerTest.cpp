// The one-shot phone actions: the clipboard rules as tables, and each request as the fake phone
// receives it through the real tunnel.
#include <gtest/gtest.h>

#include "FakePhoneState.h"
#include "app/ActivePhoneEndpoint.h"
#include "app/PhoneActionRules.h"
#include "app/PhoneApiRequest.h"

namespace daverost {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(PhoneNumberRule, DigitsAndPlusSignsOfAShortNumberLikeText) {
    // Spaces, brackets and hyphens are dropped and the digits then counted: six are too few, seven
    // and fifteen are accepted, sixteen are too many. White space around the text is ignored, as
    // the trailing newline shows, but a tab inside makes it no number.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"+48 (601) 234-567", "+48601234567"},
        {"  601 234 567\n", "601234567"},
        {"1234567", "1234567"},
        {"123456", std::nullopt},                   // six digits
        {"123456789012345", "123456789012345"},     // fifteen
        {"1234567890123456", std::nullopt},         // sixteen
        {"1+2+3+4+5+6+7", "1+2+3+4+5+6+7"},         // every plus stays
        {"601 234 567 890 12 34 5", std::nullopt},  // 25 characters of digits and spaces
        {"601 234 567 890 12 34", std::nullopt},    // 21 characters, but 17 digits
        {"601.234.567", std::nullopt},              // dots
        {"601\t234567", std::nullopt},              // a tab inside
        {"tel 601234567", std::nullopt},
        {"٦٠١٢٣٤٥٦٧", std::nullopt},  // digits of another script
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(extractPhoneNumber(text), expected) << text;
}

// The order of the rules shows in the results: a text is first tried as a link, then as a number,
// and whatever is left becomes a maps search, so the last step has no failing case.
TEST(ClipboardTargetRule, LinkThenNumberThenMapsSearch) {
    struct Case {
        std::string text, url, success;
    };
    const std::string maps = "https://www.google.com/maps/search/?api=1&query=";
    const std::vector<Case> cases = {
        {"https://example.com/a b", "https://example.com/a b", "Otwarto link na telefonie"},
        {"http://x", "http://x", "Otwarto link na telefonie"},
        {"HTTPS://EXAMPLE.COM", maps + "HTTPS%3A%2F%2FEXAMPLE.COM",
         "Otwarto „HTTPS://EXAMPLE.COM” na telefonie"},
        {"+48 601-234-567", "tel:+48601234567", "Otwarto numer +48601234567 na telefonie"},
        {"601.234.567", maps + "601.234.567", "Otwarto „601.234.567” na telefonie"},
        {"Marszałkowska 1, Warszawa & Co", maps + "Marsza%C5%82kowska%201%2C%20Warszawa%20%26%20Co",
         "Otwarto „Marszałkowska 1, Warszaw” na telefonie"},
    };
    for (const auto& c : cases) {
        const auto target = clipboardTarget(c.text);
        EXPECT_EQ(target.url, c.url) << c.text;
        EXPECT_EQ(target.successText, c.success) << c.text;
    }
}

TEST(ClipboardTargetRule, HandOffSendsOnlyLinksAndNumbers) {
    // White space around the text does not matter. What would only become a maps search, such as
    // "Warszawa" or a link with a capital scheme, is refused here although the target rule above
    // accepts it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"  https://example.com\n", true},
        {"+48 601 234 567", true},
        {"Warszawa", false},
        {"HTTP://x", false},
        {"", false},
    };
    for (const auto& [text, sent] : cases) EXPECT_EQ(isHandoffClipboardText(text), sent) << text;
}

TEST(ActivePhoneEndpointRule, TheCableWinsWhileItsTunnelIsUp) {
    testing::coreApplication();
    // Declared before the state, so it is destroyed after it and the temporary home outlives
    // everything the state does.
    testing::TemporaryHome home;
    AppState state;
    EXPECT_EQ(activePhoneEndpoint(state), std::nullopt);
    DiscoveredDevice device;
    device.ipAddress = "192.168.1.5";
    device.port = 49152;
    device.authToken = "t";
    state.activeDevice = device;
    EXPECT_EQ(activePhoneEndpoint(state), (sync::PhoneEndpoint{"192.168.1.5", 49152, "t"}));
    // The flag alone switches the address and port to the local end of the cable's tunnel. The
    // token is still the active device's, so a device has to be set over the cable as well.
    state.isUSBTunnelActive = true;
    EXPECT_EQ(activePhoneEndpoint(state), (sync::PhoneEndpoint{"127.0.0.1", 48153, "t"}));
}

// Adds nothing to the base, whose adb lists no device and fails every other command. Requests
// therefore go through the tunnel unless a test changes the adb scenario.
class PhoneActionsControllerTest : public testing::FakePhoneState {};

TEST_F(PhoneActionsControllerTest, RingSendsTheExactHeadAndBodyThenHalfCloses) {
    startPhone({{"routes", json::array()}}, {"--companion", "--watch-half-close", "3"});
    state_->ringPhone();
    // Set inside the call itself. The main queue has not been served yet, so no answer can have
    // replaced it, and the wait on the next line can start from this text.
    EXPECT_EQ(state_->lastTransferStatus.get(), "Dzwonię na telefon...");
    EXPECT_EQ(statusAfter("Dzwonię na telefon..."), "Telefon dzwoni (9s)");
    const auto log = phone_->waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    // The length is that of the two-byte body "{}", and the whole head is compared, so an added,
    // missing or reordered header line fails the test.
    EXPECT_EQ(log[0]["head"], postHead("/mirel-api/ring", "application/json", 2));
    EXPECT_EQ(bodyOf(log[0]), "{}");
    EXPECT_EQ(log[0]["half_closed"], true);
}

TEST_F(PhoneActionsControllerTest, OnlyStatus200CountsAsRung) {
    struct Case {
        const char* name;
        json reply;
    };
    const std::vector<Case> cases = {
        {"201", {{"status", 201}}},
        {"204", {{"status", 204}}},
        {"no status line", {{"raw_base64", "aGVsbG8="}}},
        {"cut connection", {{"drop", true}}},
    };
    // One reply is used up by each request, so the loop below has to ring in the order of the
    // cases. The closing 200 shows that the failures came from the replies and not from a phone
    // that had stopped answering.
    json replies = json::array();
    for (const auto& c : cases) replies.push_back(c.reply);
    replies.push_back({{"status", 200}});
    startPhone({{"routes", {{{"method", "POST"}, {"path", "/mirel-api/ring"}, {"replies", replies}}}}});
    for (const auto& c : cases) {
        state_->ringPhone();
        // Each ring first puts the progress text back. Without that the failure text of the
        // previous case would still be there and would pass for this one's answer.
        EXPECT_EQ(statusAfter("Dzwonię na telefon..."), "Nie udało się zadzwonić") << c.name;
    }
    state_->ringPhone();
    EXPECT_EQ(statusAfter("Dzwonię na telefon..."), "Telefon dzwoni (9s)");

    // A token the phone does not know: 401.
    auto stranger = device();
    // Only the token changes. Address and port still lead to the running phone, so the request
    // arrives and it is the phone that refuses it.
    stranger.authToken = "other";
    state_->activeDevice = stranger;
    state_->ringPhone();
    EXPECT_EQ(statusAfter("Dzwonię na telefon..."), "Nie udało się zadzwonić");
    // Four cases, the successful ring and the stranger's make six requests, so the last entry is
    // the one with the unknown token.
    EXPECT_EQ(phone_->waitForLog(cases.size() + 2).back()["status"], 401);
}

TEST_F(PhoneActionsControllerTest, ATokenThatWouldAddAHeaderLineIsNeverSent) {
    startPhone({{"routes", json::array()}}, {"--companion"});
    // The tokens hold a full line break, a zero byte and a bare line feed. The explicit length 3
    // keeps the zero byte, at which a string made from the literal alone would end.
    for (const std::string& token :
         std::vector<std::string>{"t\r\nX-Evil: 1", std::string("t\0x", 3), "t\nX: y"}) {
        // The new variable hides the member function of the same name already in its own
        // initializer, so the call needs "this->".
        auto device = this->device();
        device.authToken = token;
        state_->activeDevice = device;
        state_->ringPhone();
        EXPECT_EQ(statusAfter("Dzwonię na telefon..."), "Nie udało się zadzwonić");
    }
    // A request that did go out gets 300 ms to show up. The failure text alone would not prove
    // that nothing was sent, since a refusal by the phone gives the same text.
    EXPECT_TRUE(phone_->waitForLog(1, 300ms).empty());
}

TEST_F(PhoneActionsControllerTest, OverTheCableTheSendingSideStaysOpen) {
    // The cable's end of the forward is 127.0.0.1; a phone listening there stands for it.
    const auto folder = home_ / "cable";
    // This phone is started by hand and not through startPhone, so it gets a folder of its own,
    // which does not exist until it is made here.
    std::filesystem::create_directories(folder);
    testing::FakePhoneServer cable(testing::fakePhoneKey, "t", {{"routes", json::array()}}, folder,
                                   "127.0.0.1", {"--companion", "--watch-half-close", "1"});
    // The request function is called directly with an endpoint and its status is read as the
    // return value; the application state, its active device and its status texts play no part.
    EXPECT_EQ(sendPhoneApiRequest({"127.0.0.1", cable.port(), "t"}, "/mirel-api/ring", "application/json",
                                  toBytes("{}"), 4),
              200);
    const auto log = cable.waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(
        log[0]["head"].get<std::string>().find("Host: 127.0.0.1:" + std::to_string(cable.port()) + "\r\n"),
        std::string::npos);
    // The phone watches for a half-close just as in the ring test, so false means that the sending
    // side really stayed open and not that nobody looked.
    EXPECT_EQ(log[0]["half_closed"], false);
}

TEST_F(PhoneActionsControllerTest, ReplyAndCallActionCarryTheirJson) {
    startPhone({{"routes", json::array()}}, {"--companion"});
    // An empty key or an empty text drops the reply without a status. Neither reached the phone
    // either: the log below holds exactly two requests.
    state_->sendQuickReply("", "x");
    state_->sendQuickReply("k", "");
    EXPECT_EQ(state_->lastTransferStatus.get(), std::nullopt);
    state_->sendQuickReply("k1", " Zaraz będę \n");
    // A reply shows no progress text, so the status is still unset here and the wait ends at its
    // first value. Waiting also puts the reply in the log before the call action, which the
    // indexes below rely on.
    EXPECT_EQ(statusAfter(std::nullopt), "Wysłano odpowiedź z komputera");
    state_->sendCallAction("reject");
    const auto log = phone_->waitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"], "/mirel-api/reply");
    // The spaces and the newline around the text are still there: a reply is sent exactly as
    // typed.
    EXPECT_EQ(json::parse(bodyOf(log[0])), (json{{"replyKey", "k1"}, {"text", " Zaraz będę \n"}}));
    EXPECT_NE(log[0]["head"].get<std::string>().find("Content-Type: application/json; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_EQ(log[1]["path"], "/mirel-api/call-action");
    EXPECT_EQ(json::parse(bodyOf(log[1])), (json{{"action", "reject"}}));
    EXPECT_EQ(state_->lastTransferStatus.get(), "Wysłano odpowiedź z komputera");  // call action: silent
}

// The clipboard is said sent only once the phone took it; refused, or a phone that is down,
// is said plainly.
TEST_F(PhoneActionsControllerTest, ClipboardTextIsSentAsItIsAndSaidSentOnceThePhoneTookIt) {
    startPhone({{"routes",
                 {{{"method", "POST"},
                   {"path", "/mirel-api/clipboard"},
                   {"replies", {{{"status", 200}}, {{"status", 500}}}}}}}});
    // Nothing has been offered to the pasteboard yet. The call ends with the message and reaches
    // neither the sending hook nor the phone, so the scripted replies are still unused.
    state_->sendClipboardNow();
    EXPECT_EQ(state_->lastTransferStatus.get(), "Schowek komputera jest pusty");
    // Three spaces count as content: only a pasteboard without text is called empty, and the text
    // is not trimmed before it is sent.
    pasteboard_->offer("   ");
    state_->sendClipboardNow();
    EXPECT_EQ(state_->lastTransferStatus.get(), "Schowek komputera jest pusty")
        << "said before the phone answered";
    EXPECT_EQ(statusAfter("Schowek komputera jest pusty"), "Wysłano schowek na telefon");
    const auto log = phone_->waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/mirel-api/clipboard");
    EXPECT_EQ(json::parse(bodyOf(log[0])), (json{{"text", "   "}}));

    state_->sendClipboardNow();  // refused
    EXPECT_EQ(statusAfter("Wysłano schowek na telefon"), "Nie udało się wysłać schowka na telefon");

    // The refusal left the same failure text that the next attempt will produce, and a wait for a
    // change would never see it. Putting another text back first makes the second failure visible.
    state_->lastTransferStatus = "Wysłano schowek na telefon";
    auto down = device();
    down.port = 1;  // nothing listens there
    state_->activeDevice = down;
    state_->sendClipboardNow();
    EXPECT_EQ(statusAfter("Wysłano schowek na telefon"), "Nie udało się wysłać schowka na telefon");
    // The hook records a text before it looks for an endpoint, so the refused text and the one for
    // the phone that is down are here too. The call with the empty pasteboard is not.
    EXPECT_EQ(sentClipboard_, (std::vector<std::string>{"   ", "   ", "   "}));
}

TEST_F(PhoneActionsControllerTest, OpenFromClipboardGoesToTheApiWhenAdbCannot) {
    // The first reply belongs to the number and the second to the link, so the order of the two
    // openings below decides which one succeeds.
    startPhone({{"routes",
                 {{{"method", "POST"},
                   {"path", "/mirel-api/open-url"},
                   {"replies", {{{"status", 200}}, {{"status", 500}}}}}}}});
    pasteboard_->offer(" \n ");
    state_->openClipboardUrlOnPhone();
    // Here white space alone counts as nothing to open, unlike in the sending of the clipboard,
    // and no request is made: the log later starts with the number.
    EXPECT_EQ(state_->lastTransferStatus.get(), "Skopiuj link, numer tel. lub adres na komputerze");

    pasteboard_->offer("  +48 601 234 567\n");
    state_->openClipboardUrlOnPhone();
    EXPECT_EQ(state_->lastTransferStatus.get(), "Przekazywanie na telefon...");
    EXPECT_EQ(statusAfter("Przekazywanie na telefon..."), "Otwarto numer +48601234567 na telefonie");
    pasteboard_->offer("https://example.com/x");
    state_->openClipboardUrlOnPhone();
    EXPECT_EQ(statusAfter("Przekazywanie na telefon..."), "Nie udało się przekazać na telefon");
    const auto log = phone_->waitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    // The phone gets the finished target and not the copied text: "  +48 601 234 567" with its
    // newline has become "tel:+48601234567".
    EXPECT_EQ(json::parse(bodyOf(log[0])), (json{{"url", "tel:+48601234567"}}));
    EXPECT_EQ(json::parse(bodyOf(log[1])), (json{{"url", "https://example.com/x"}}));
}

TEST_F(PhoneActionsControllerTest, ALinkThatAdbOpensNeverReachesTheApi) {
    // Replaces the scenario from the set-up, where no device was attached. Now one is listed and
    // every other command succeeds, so adb can open the link. It has to be in place before the
    // opening below.
    adb_.setScenario(
        {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\nPHONE\tdevice\n"}}}},
         {"default", {{"output", "Starting: Intent"}, {"exit", 0}}}});
    startPhone({{"routes", json::array()}}, {"--companion"});
    pasteboard_->offer("https://example.com/x");
    state_->openClipboardUrlOnPhone();
    EXPECT_EQ(statusAfter("Przekazywanie na telefon..."), "Otwarto link na telefonie");
    // The success text is the same whichever way the link went, so only the empty log shows that
    // the tunnel was not used as well.
    EXPECT_TRUE(phone_->waitForLog(1, 300ms).empty());
}

TEST_F(PhoneActionsControllerTest, NothingHappensWithoutAnActivePhone) {
    // The phone does run, but the state has no active device. The empty log at the end therefore
    // comes from the missing choice and not from a missing phone.
    startPhone({{"routes", json::array()}}, {"--companion"}, false);
    state_->ringPhone();
    state_->sendQuickReply("k", "t");
    state_->sendCallAction("accept");
    pasteboard_->offer("https://example.com");
    state_->openClipboardUrlOnPhone();
    // Not even a progress text appeared: the actions stop before they report anything, though
    // there was a link on the pasteboard to open.
    EXPECT_EQ(state_->lastTransferStatus.get(), std::nullopt);
    EXPECT_TRUE(phone_->waitForLog(1, 300ms).empty());
}

}  // namespace
}  // namespace daverost
