/*
 * Checks what each receiver route does with a request, from the HTTP status to the effect on the
 * clipboard, the URL opener, the banner and the application state. Most tests post to a running
 * receiver, many of them both through the tunnel and in plain HTTP, then pump the main queue until
 * the effect shows. Where nothing should happen, they pump for a fixed time and check that the
 * fakes are untouched. The link, call and notification rules are also tested by direct calls
 * without a server, which lets the notification tests choose the arrival times.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "sync/ReceiverFixture.h"
#include "sync/ReceiverRoutes.h"

namespace daverost::testing {
namespace {

using nlohmann::json;

class ReceiverRoutesTest : public ReceiverFixture {
  protected:
    // One POST with a body, through the fake phone's tunnel or with curl in plain HTTP; the status.
    int post(bool tunnel, const std::string& path, const std::string& body) {
        // The body goes through a file, since megabytes of it or raw bytes would not fit on a
        // command line.
        const auto file = home / "body.bin";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
        if (tunnel) {
            const json report = phoneCall({"--token", token, "--path", path, "--body-file", file.string()});
            return report.value("status", 0);
        }
        // curl prints nothing but the status code. "Expect:" with no value removes the header with
        // which curl may ask for permission before sending a larger body, and --data-binary keeps
        // line breaks that plain --data would strip.
        const std::string out =
            run({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}\n", "--max-time", "20", "-H",
                 std::string("Authorization: Bearer ") + token, "-H", "Expect:", "--data-binary",
                 "@" + file.string(), "http://127.0.0.1:" + std::to_string(port()) + path});
        // Without an HTTP reply this gives 0, which matches no expected status.
        return std::atoi(out.c_str());
    }
    void expectStatusLine(const std::string& text) {
        // The status line is set by main-thread work, so it can't be there before pumping. A
        // failed assertion leaves this helper only; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return !appState.statuses.empty(); }));
        EXPECT_EQ(appState.statuses.back(), text);
    }
};

// The parameter is true for the tunnel and false for plain HTTP. Both must lead to the same
// effects.
class BothTransports : public ReceiverRoutesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BothTransports, ClipboardTextGoesOnTheClipboardWithEchoGuard) {
    // The query string takes no part in choosing the route.
    EXPECT_EQ(post(GetParam(), "/mirel-api/clipboard?from=phone", R"({"text":"Zażółć gęślą jaźń"})"), 200);
    expectStatusLine("Zsynchronizowano schowek z telefonu");
    EXPECT_EQ(pasteboard->readText(), "Zażółć gęślą jaźń");
    // The manager remembers the change count its own write produced. If the two differed, the
    // phone's text would look like a new copy made on this computer.
    EXPECT_EQ(manager->lastChangeCount(), pasteboard->changeCount());
    EXPECT_EQ(manager->lastClipboardFromPhone(), "Zażółć gęślą jaźń");
}

// The status tells whether the desktop showed the link, once it has answered.
TEST_P(BothTransports, LinkIsOpenedThroughTheOpener) {
    const struct {
        bool opens;
        std::string status;
    } cases[] = {{true, "Otwarto link z telefonu: example.com"},
                 {false, "Nie udało się otworzyć linku z telefonu: example.com"}};
    // The fake opener now keeps its callbacks until answerHeld, which opens a gap between asking
    // the desktop and hearing from it.
    opener->holdsAnswers = true;
    for (const auto& c : cases) {
        appState.statuses.clear();
        opener->opened.clear();
        // The reply arrives although no main-thread work has been pumped yet, so 200 says nothing
        // about whether the link opened. The spaces and the line break around the URL are trimmed
        // before it is opened.
        EXPECT_EQ(post(GetParam(), "/mirel-api/open-url", R"({"url":"  https://example.com/a?b=1\n"})"), 200);
        ASSERT_TRUE(pumpUntil([&] { return !opener->held.empty(); }));
        EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.com/a?b=1"});
        // The message is evaluated only when the check fails, so back() is not called on an empty
        // list.
        EXPECT_TRUE(appState.statuses.empty())
            << "said before the desktop answered: " << appState.statuses.back();
        opener->answerHeld(c.opens);
        // No pumping is needed here: answering runs the callback at once, and that sets the
        // status.
        EXPECT_EQ(appState.statuses, std::vector<std::string>{c.status});
    }
}

TEST_P(BothTransports, NotificationIsStoredAndShown) {
    EXPECT_EQ(post(GetParam(), "/mirel-api/notification",
                   R"({"app":"Messenger","title":"Ala","text":"Cześć","package":"com.m","canReply":true,)"
                   R"("replyKey":"r1","notifKey":"n1"})"),
              200);
    ASSERT_TRUE(pumpUntil([&] { return !banner->shown.empty(); }));
    ASSERT_EQ(appState.notifications.size(), 1u);
    EXPECT_EQ(appState.notifications[0].title, "Ala");
    EXPECT_EQ(appState.notifications[0].notifKey, "n1");
    EXPECT_EQ(appState.notifications[0].packageName, "com.m");
    EXPECT_EQ(banner->shown[0].title, "Ala");
    EXPECT_EQ(banner->shown[0].replyKey, "r1");
    // Neither the title nor the package marks this as a call; CallDecisionTest below has the
    // rules.
    EXPECT_FALSE(banner->shown[0].isCall);
}

TEST_P(BothTransports, CallStateReachesTheBanner) {
    EXPECT_EQ(post(GetParam(), "/mirel-api/call-state", R"({"state":"OFFHOOK"})"), 200);
    ASSERT_TRUE(pumpUntil([&] { return !banner->callStates.empty(); }));
    EXPECT_EQ(banner->callStates, std::vector<std::string>{"OFFHOOK"});
}

TEST_P(BothTransports, SummaryReplacesCountsAndFillsAnEmptyList) {
    // The counts cover the cases: "d" is zero and "e" is not an integer, so both are dropped. The
    // sent total of 3 differs on purpose from the sum of the counts.
    EXPECT_EQ(post(GetParam(), "/mirel-api/notifications-summary",
                   R"({"total":3,"counts":{"b":2,"a":2,"c":5,"d":0,"e":1.5},)"
                   R"("recent":[{"app":"X","text":"t"},{"title":"T","package":""}]})"),
              200);
    ASSERT_TRUE(pumpUntil([&] { return appState.total != 0; }));
    // Highest count first, equal counts by name.
    EXPECT_EQ(appState.counts, (std::vector<NotificationCount>{{"c", 5}, {"a", 2}, {"b", 2}}));
    // Added up from the counts that were kept, 5 + 2 + 2, and not taken from the message.
    EXPECT_EQ(appState.total, 9);
    ASSERT_EQ(appState.notifications.size(), 2u);
    // A missing title falls back to the app name, a missing app name to "Android", and an empty
    // package counts as none.
    EXPECT_EQ(appState.notifications[0].title, "X");
    EXPECT_EQ(appState.notifications[1].app, "Android");
    EXPECT_FALSE(appState.notifications[1].packageName);
    EXPECT_FALSE(appState.notifications[0].notifKey);
}

TEST_P(BothTransports, HandoffAsksForTheForegroundApp) {
    // The body is not JSON, and the route still acts on the request.
    EXPECT_EQ(post(GetParam(), "/mirel-api/handoff-to-mac", "ignored"), 200);
    ASSERT_TRUE(pumpUntil([&] { return !appState.takeovers.empty(); }));
    EXPECT_EQ(appState.takeovers, std::vector<bool>{true});
}

TEST_P(BothTransports, UnknownPathsGet404) {
    // Paths must match exactly: another letter case or a trailing slash is a different path.
    for (const char* path : {"/mirel-api/Clipboard", "/mirel-api/clipboard/", "/nothing", "/"}) {
        EXPECT_EQ(post(GetParam(), path, R"({"text":"x"})"), 404) << path;
    }
    // An effect that should not come can't be waited for, so stray work gets a short time to run
    // before the check.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(pasteboard->readText());
}

INSTANTIATE_TEST_SUITE_P(Receiver, BothTransports, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tunnel" : "Plain"; });

TEST_F(ReceiverRoutesTest, ClipboardImageBytesGoOnUnchanged) {
    // Only the signature is that of a PNG. The bytes after it could not be decoded, so the test
    // would fail if the receiver tried to convert the image.
    const std::string png = "\x89PNG\r\n\x1a\nnot really decoded";
    EXPECT_EQ(post(true, "/mirel-api/clipboard-image", png), 200);
    expectStatusLine("Zsynchronizowano obraz w schowku");
    EXPECT_EQ(pasteboard->readPng(), toBytes(png));
    EXPECT_EQ(manager->lastChangeCount(), pasteboard->changeCount());
}

TEST_F(ReceiverRoutesTest, ClipboardRoutesDropDataWhileSyncIsOff) {
    appState.clipboardSync = false;
    // A known earlier value shows that dropped text does not replace the remembered one either.
    manager->rememberClipboardFromPhone("old");
    EXPECT_EQ(post(true, "/mirel-api/clipboard", R"({"text":"new"})"), 200);
    EXPECT_EQ(post(true, "/mirel-api/clipboard-image", "PNGDATA"), 200);
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(pasteboard->readText());
    EXPECT_FALSE(pasteboard->readPng());
    EXPECT_TRUE(appState.statuses.empty());
    EXPECT_EQ(manager->lastClipboardFromPhone(), "old");
}

TEST_F(ReceiverRoutesTest, BadInputIsIgnoredWithOk) {
    // The sender gets 200 even when the content is refused. The scheme check is case-sensitive, so
    // "HTTPS:" is refused. The script row needs its own raw string delimiter because its text
    // contains a parenthesis followed by a quote, which would end the usual form.
    const struct {
        const char* path;
        const char* body;
    } cases[] = {
        {"/mirel-api/clipboard", "not json"},
        {"/mirel-api/clipboard", R"(["text"])"},
        {"/mirel-api/clipboard", R"({"text":""})"},
        {"/mirel-api/clipboard", R"({"text":5})"},
        {"/mirel-api/open-url", R"({"url":"ftp://example.com"})"},
        {"/mirel-api/open-url", R"({"url":"HTTPS://example.com"})"},
        {"/mirel-api/open-url", R"({"url":"https://exa mple.com"})"},
        {"/mirel-api/open-url", R"j({"url":"javascript:alert(1)"})j"},
        {"/mirel-api/call-state", R"({"state":1})"},
        {"/mirel-api/notification", "[1]"},
        {"/mirel-api/clipboard-image", ""},
    };
    // All requests are sent before the queue is pumped, so one wait covers the whole table.
    for (const auto& c : cases) EXPECT_EQ(post(true, c.path, c.body), 200) << c.path << " " << c.body;
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(pasteboard->readText());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_TRUE(appState.notifications.empty());
    EXPECT_TRUE(appState.statuses.empty());
    EXPECT_TRUE(banner->shown.empty());
}

// Links as people share them, with letters beyond ASCII or spaces, open in URI syntax; what
// can't be made valid is still refused.
TEST(OpenableLinks, WrittenFormsAreEncodedBeforeTheCheck) {
    // Letters outside the host become percent-encoded UTF-8, so "Ł" turns into %C5%81, while
    // escapes already present are not encoded again. The host is turned into its ASCII form
    // instead. The name shown to the user is that host alone, without the user part or the port.
    const struct {
        const char* url;
        const char* opened;  // nullptr: refused
        const char* shownAs;
    } cases[] = {
        {"https://pl.wikipedia.org/wiki/Łódź", "https://pl.wikipedia.org/wiki/%C5%81%C3%B3d%C5%BA",
         "pl.wikipedia.org"},
        {"https://example.com/a b?q=x y#ż", "https://example.com/a%20b?q=x%20y#%C5%BC", "example.com"},
        {"https://example.com/%C5%81?a=%20", "https://example.com/%C5%81?a=%20", "example.com"},
        {"http://zażółć.pl/", "http://xn--za-6ja4f8n1l.pl/", "xn--za-6ja4f8n1l.pl"},
        {"https://jan@bücher.de:8080/x", "https://jan@xn--bcher-kva.de:8080/x", "xn--bcher-kva.de"},
        {"https://exa mple.com/", nullptr, ""},
        {"https://a\u202eb.com/", nullptr, ""},
        {"https://example.com/a\u0001b", nullptr, ""},
        {"https://example.com:8x/ż", nullptr, ""},
    };
    for (const auto& c : cases) {
        // The URL is pasted in without escaping, so a row must not contain a quote or a backslash.
        const std::string json = std::string(R"({"url":")") + c.url + R"("})";
        const auto link = sync::openableLink(Bytes(json.begin(), json.end()));
        if (!c.opened) {
            // The link is dereferenced only in the failure message, which is evaluated when there
            // is one.
            EXPECT_FALSE(link) << c.url << " -> " << link->url;
            continue;
        }
        ASSERT_TRUE(link) << c.url;
        EXPECT_EQ(link->url, c.opened);
        EXPECT_EQ(link->shownAs, c.shownAs);
    }
}

TEST_F(ReceiverRoutesTest, BodyLimits) {
    // A JSON body padded to exactly the limit is read; one byte more and only the bytes that came
    // with the head are used, which here are not a whole JSON object.
    const auto padded = [](const std::string& text, std::size_t size) {
        // Trailing spaces are valid JSON whitespace, so padding changes the size and not the
        // meaning. `size` must not be below the text's length, or the unsigned subtraction would
        // wrap.
        return text + std::string(size - text.size(), ' ');
    };
    EXPECT_EQ(post(true, "/mirel-api/clipboard", padded(R"({"text":"limit"})", 2'000'000)), 200);
    expectStatusLine("Zsynchronizowano schowek z telefonu");
    EXPECT_EQ(pasteboard->readText(), "limit");
    EXPECT_EQ(post(true, "/mirel-api/clipboard", padded(R"({"text":"over"})", 2'000'001)), 200);
    pumpFor(std::chrono::milliseconds(200));
    // Still the text of the request before, so the oversized one changed nothing.
    EXPECT_EQ(pasteboard->readText(), "limit");

    // Images may be up to 6,000,000 bytes; a larger one is not put on the clipboard cut short.
    const std::string image(6'000'000, 'i');
    EXPECT_EQ(post(true, "/mirel-api/clipboard-image", image), 200);
    ASSERT_TRUE(pumpUntil([&] { return pasteboard->readPng().has_value(); }));
    EXPECT_EQ(pasteboard->readPng()->size(), 6'000'000u);
    // Comparing contents would not be enough: the next image cut to the limit equals the one
    // already there. The change count would rise even then.
    const auto changes = pasteboard->changeCount();
    EXPECT_EQ(post(true, "/mirel-api/clipboard-image", image + "x"), 200);
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(pasteboard->changeCount(), changes);
}

TEST_F(ReceiverRoutesTest, AnyMethodReachesTheRoute) {
    // Sent with phoneCall directly, because post() offers no choice of method.
    const json report = phoneCall({"--token", token, "--method", "GET", "--path", "/mirel-api/clipboard",
                                   "--body", R"({"text":"via get"})"});
    EXPECT_EQ(report["status"], 200);
    ASSERT_TRUE(pumpUntil([&] { return pasteboard->readText().has_value(); }));
    EXPECT_EQ(pasteboard->readText(), "via get");
}

// The main-thread halves of the notification routes, driven directly.
class NotificationRulesTest : public ::testing::Test {
  protected:
    // Parses and applies in one step on the calling thread. The arrival time is an argument, so
    // tests of the duplicate window need no waiting.
    void notify(const std::string& bodyJson, TimePoint at) {
        auto input = sync::parseNotification(toBytes(bodyJson));
        ASSERT_TRUE(input);
        sync::applyNotification(&state, banner.get(), *input, at);
    }

    FakeAppState state;
    std::shared_ptr<sync::RecordingBannerPresenter> banner =
        std::make_shared<sync::RecordingBannerPresenter>();
    // Taken once for each test, so offsets from it are exact.
    TimePoint t0 = std::chrono::system_clock::now();
};

TEST(CallDecisionTest, Table) {
    // A call is recognised by the Polish word in the title, in any letter case, or by the package.
    // A word for a missed or ended call in the title or the text overrules both. The last row
    // shows that the Polish word counts in the title but not in the text.
    const struct {
        const char* title;
        const char* text;
        const char* package;
        bool isCall;
    } cases[] = {
        {"Połączenie przychodzące", "", "com.app", true},
        {"POŁĄCZENIE", "", "", true},
        {"Połączenie nieodebrane", "", "", false},
        {"Połączenie", "Nieodebrane od Ali", "", false},
        {"Połączenie", "Rozmowa zakończona", "", false},
        {"Jan", "dzwoni", "com.android.server.telecom", true},
        {"Jan", "", "com.google.android.dialer", true},
        {"Jan", "", "com.android.incallui", true},
        {"Jan", "", "com.android.phone.TELEPHONY", true},
        {"Missed call", "", "com.android.dialer", false},
        {"Jan", "missed", "com.android.dialer", false},
        {"Wiadomość", "połączenie", "com.sms", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sync::isCallNotification(c.title, c.text, c.package), c.isCall)
            << c.title << " / " << c.text;
    }
}

TEST_F(NotificationRulesTest, TitleAndBodyOfTheBanner) {
    notify(R"({"app":"Signal","title":"Signal","text":""})", t0);
    notify(R"({"app":"Mail","title":"","text":"x"})", t0);
    notify(R"({})", t0);
    ASSERT_EQ(banner->shown.size(), 3u);
    EXPECT_EQ(banner->shown[0].title, "Signal");
    EXPECT_EQ(banner->shown[0].body, "Nowe powiadomienie");
    // The list has the newest entry first, so index 2 is the first notification sent, while the
    // banner records them in order of arrival.
    EXPECT_EQ(state.notifications[2].title, "Signal");
    EXPECT_EQ(banner->shown[1].title, "Mail");
    EXPECT_EQ(banner->shown[2].title, "Android");
    EXPECT_EQ(banner->shown[2].appName, "Android");
}

TEST_F(NotificationRulesTest, ReplyKeyOnlyWhenReplyIsAllowed) {
    // The titles differ so that none of the four is dropped as a duplicate. A reply key needs both
    // the key itself and a canReply that is the boolean true; the number 1 does not count.
    notify(R"({"title":"a","canReply":false,"replyKey":"k"})", t0);
    notify(R"({"title":"b","canReply":true})", t0);
    notify(R"({"title":"c","canReply":true,"replyKey":"k"})", t0);
    notify(R"({"title":"d","canReply":1,"replyKey":"k"})", t0);
    ASSERT_EQ(banner->shown.size(), 4u);
    EXPECT_FALSE(banner->shown[0].replyKey);
    EXPECT_FALSE(banner->shown[1].replyKey);
    EXPECT_EQ(banner->shown[2].replyKey, "k");
    EXPECT_FALSE(banner->shown[3].replyKey);
}

TEST_F(NotificationRulesTest, DuplicatesWithinTenSecondsAreDropped) {
    notify(R"({"title":"t","text":"x","package":"p"})", t0);
    // Title, text and package decide what is a duplicate. A different app name or notification key
    // does not make it new.
    notify(R"({"app":"other","title":"t","text":"x","package":"p","notifKey":"z"})",
           t0 + std::chrono::seconds(9));
    EXPECT_EQ(state.notifications.size(), 1u);
    notify(R"({"title":"t","text":"x","package":"q"})", t0 + std::chrono::seconds(9));
    EXPECT_EQ(state.notifications.size(), 2u);
    notify(R"({"title":"u","text":"x"})", t0);
    // A missing package and an empty one are the same, so this repeats the notification before it.
    notify(R"({"title":"u","text":"x","package":""})", t0 + std::chrono::seconds(1));
    EXPECT_EQ(state.notifications.size(), 3u);
    // Exactly ten seconds is already outside the window. The copy dropped at nine seconds did not
    // restart it, or this one would come just a second later and be dropped too.
    notify(R"({"title":"t","text":"x","package":"p"})", t0 + std::chrono::seconds(10));
    EXPECT_EQ(state.notifications.size(), 4u);
    EXPECT_EQ(banner->shown.size(), 4u);
}

TEST_F(NotificationRulesTest, ListKeepsTheFiveNewest) {
    // Distinct titles keep the duplicate rule out of the way. Of n0 to n6 the two oldest, n0 and
    // n1, fall off the end.
    for (int i = 0; i < 7; ++i) notify(R"({"title":"n)" + std::to_string(i) + R"("})", t0);
    ASSERT_EQ(state.notifications.size(), 5u);
    EXPECT_EQ(state.notifications.front().title, "n6");
    EXPECT_EQ(state.notifications.back().title, "n2");
}

TEST_F(NotificationRulesTest, SettingsAndAnsweredCallGateTheRoute) {
    state.notificationSync = false;
    notify(R"({"title":"hidden"})", t0);
    EXPECT_TRUE(state.notifications.empty());
    EXPECT_TRUE(banner->shown.empty());
    state.notificationSync = true;
    // While an answered call is on the banner, another call notification is dropped from the list
    // as well; the ordinary message after it still gets through.
    banner->showingAnsweredCall = true;
    notify(R"({"title":"Połączenie przychodzące"})", t0);
    EXPECT_TRUE(state.notifications.empty());
    notify(R"({"title":"SMS"})", t0);
    EXPECT_EQ(state.notifications.size(), 1u);
    EXPECT_EQ(banner->shown.size(), 1u);
}

TEST_F(NotificationRulesTest, SummaryDoesNotReplaceAListAndSaturates) {
    // A list that already has an entry is left alone by the summary, so "new" must not appear in
    // it.
    notify(R"({"title":"kept"})", t0);
    auto summary = sync::parseNotificationsSummary(
        toBytes(R"({"total":1,"counts":{"a":9223372036854775807,"b":5},"recent":[{"app":"new"}]})"), t0);
    ASSERT_TRUE(summary);
    sync::applyNotificationsSummary(&state, *summary);
    // The largest 64-bit value plus 5 would overflow, so the sum stays at the maximum.
    EXPECT_EQ(state.total, INT64_MAX);
    ASSERT_EQ(state.notifications.size(), 1u);
    EXPECT_EQ(state.notifications[0].title, "kept");

    // One entry that is not an object discards the whole recent list, but the summary itself is
    // still accepted. A body that is not an object gives no summary at all.
    auto mixed = sync::parseNotificationsSummary(toBytes(R"({"total":7,"recent":[{"app":"x"},3]})"), t0);
    ASSERT_TRUE(mixed);
    EXPECT_FALSE(mixed->recent);
    EXPECT_TRUE(mixed->counts.empty());
    EXPECT_FALSE(sync::parseNotificationsSummary(toBytes("[]"), t0));
}

}  // namespace
}  // namespace daverost::testing
