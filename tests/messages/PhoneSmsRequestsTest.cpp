// The model's phone requests against the fake phone, through the real tunnel.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

#include "FakeMessagesPhone.h"
#include "MessagesTestApp.h"
#include "link/CryptoManager.h"
#include "messages/PhoneSmsModel.h"
#include "platform/Base64.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using nlohmann::json;

// Both ends of the tunnel are given this one key: the fake phone through its constructor, the
// application through the shared crypto manager.
const Bytes phoneKey(32, 0x3C);
// The phone expects this token and the link presents it, so a request is counted as authorized
// only when the model passes it on.
const std::string phoneToken = "messages-token";

std::string pngBase64(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    // An image can be written only to a device that is already open, so this has to come before
    // the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return platform::base64Encode(reinterpret_cast<const std::uint8_t*>(data.constData()), data.size());
}

std::vector<std::string> names(const std::vector<PhoneContactItem>& contacts) {
    std::vector<std::string> out;
    for (const auto& c : contacts) out.push_back(c.name);
    return out;
}

// Runs the model over a real connection to a fake phone. A test starts the phone with its data and
// an optional script of replies, triggers a request, and runs the event loop until the completion
// callback fires.
class PhoneSmsRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::messagesTestApp();
        CryptoManager::shared().setManualPSK(phoneKey);
    }

    // The phone is created first because the link needs its port. `data` is what the phone serves
    // by default, and `script` can replace the reply of single routes, delay it or cut it.
    void startPhone(const json& data, const json& script = json::object()) {
        phone_ =
            std::make_unique<testing::FakeMessagesPhone>(phoneKey, phoneToken, data, script, home_.path());
        link_ = testing::FakeAppLink::forPhone(phone_->port(), phoneToken);
        model_.appState = link_;
    }

    // The refresh is asynchronous, and its callback marks the end of both fetches. The loading
    // flag must be down by then, whatever the phone answered.
    void refresh() {
        bool done = false;
        model_.refreshAll([&] { done = true; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
        EXPECT_FALSE(model_.isLoading);
    }

    // Also serves for sends that are turned down before a request is made, since the callback runs
    // in that case too.
    void send() {
        bool done = false;
        model_.sendSms([&] { done = true; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    }

    // Members are destroyed in reverse order, so the model goes first and the directory used by
    // the phone goes last.
    testing::TemporaryHome home_;
    std::unique_ptr<testing::FakeMessagesPhone> phone_;
    // Kept here because the model does not keep the link alive: once the last owner lets go, the
    // model finds no endpoint.
    std::shared_ptr<testing::FakeAppLink> link_;
    PhoneSmsModel model_;
};

TEST_F(PhoneSmsRequestsTest, RefreshReadsBothListsAsTheTablesSay) {
    // At 8 by 6 the photo is smaller than an avatar, so it should come through unscaled.
    const auto photo = pngBase64(8, 6);
    // Six contacts go in and four come out. The repeated name and number pair and the entry
    // without a number are dropped, while one number under two names stays twice. A name that is
    // not text becomes empty, and a photo that cannot be decoded costs the contact its picture but
    // not its place.
    startPhone(
        {{"contacts",
          {{{"name", "Anna"}, {"number", "+48 600 100 200"}, {"photo", photo}},
           {{"name", "Anna"}, {"number", "+48 600 100 200"}},  // the same pair again
           {{"name", "Ania"}, {"number", "+48 600 100 200"}},  // one number, another name
           {{"name", "Bez numeru"}},
           {{"name", 7}, {"number", "500"}, {"photo", photo.substr(0, 8) + "\n" + photo.substr(8)}},
           {{"name", "Zdjęcie"}, {"number", "501"}, {"photo", platform::base64Encode(toBytes("no image"))}}}},
         {"messages",
          {{{"address", "+48 600 100 200"}, {"body", "hej"}, {"date", 1700000000123.9}, {"isOutgoing", true}},
           {{"address", "BANK"}, {"body", 5}, {"date", "1700000000000"}},
           {{"address", "BANK"}, {"body", "Saldo"}, {"date", 1e300}},
           {{"address", "BANK"}, {"body", "Saldo"}, {"date", -2500.7}},
           {{"address", "BANK"}, {"body", "Saldo"}, {"date", 18446744073709551615ull}}}},
         {"smsPermissionMissing", true}});
    refresh();

    const auto& contacts = model_.contacts.get();
    EXPECT_EQ(names(contacts), (std::vector<std::string>{"Anna", "Ania", "", "Zdjęcie"}));
    EXPECT_EQ(contacts[0].id, "Anna|+48 600 100 200");
    ASSERT_TRUE(contacts[0].avatarImage);
    EXPECT_EQ(contacts[0].avatarImage->size(), QSize(8, 6));
    EXPECT_FALSE(contacts[2].avatarImage) << "Base64 with a line break does not decode";
    EXPECT_FALSE(contacts[2].photoBase64.empty()) << "but its text is kept";
    EXPECT_FALSE(contacts[3].avatarImage) << "bytes that are no image";

    const auto& messages = model_.messages.get();
    ASSERT_EQ(messages.size(), 5u);
    // The id joins the position in the list, the whole milliseconds and the address. The position
    // keeps ids apart when address and date agree, as for the BANK messages whose dates all fall
    // back to 0.
    EXPECT_EQ(messages[0].id, "0-1700000000123-+48 600 100 200");
    // The date itself keeps the fraction that the id cuts off.
    EXPECT_DOUBLE_EQ(messages[0].date.time_since_epoch().count(), 1700000000123.9);
    EXPECT_TRUE(messages[0].isOutgoing);
    EXPECT_EQ(messages[1].id, "1-0-BANK") << "a date sent as text is 0";
    EXPECT_EQ(messages[1].body, "");
    EXPECT_EQ(messages[2].id, "2-0-BANK") << "a date out of range is 0";
    EXPECT_EQ(messages[3].id, "3--2500-BANK") << "truncated toward zero";
    // The largest unsigned 64-bit value does not fit the signed range, so it is treated like any
    // other date out of range.
    EXPECT_EQ(messages[4].id, "4-0-BANK");
    EXPECT_TRUE(model_.smsPermissionMissing);
    EXPECT_FALSE(model_.contactsPermissionMissing);
    // The newest conversation is preselected.
    EXPECT_EQ(model_.selectedThreadId.get(), "600100200");
    // Anna's message carries the one large date. The BANK messages sit at 0 or before, so her
    // conversation is the newest and its address fills the recipient.
    EXPECT_EQ(model_.recipientNumber.get(), "+48 600 100 200");
    EXPECT_FALSE(model_.statusMessage.get());
    // One request for each list. Both are posts without a body, so the token is what identifies
    // the caller.
    for (const auto& request : phone_->requests(2)) {
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["body_length"], 0);
        EXPECT_EQ(request["authorized"], true);
    }
}

TEST_F(PhoneSmsRequestsTest, AFailedOrOddContactsReplyLeavesTheListAsItWas) {
    struct Case {
        const char* what;
        json reply;
        std::vector<std::string> names;
        bool permissionMissing;
    };
    // A list is taken over whole or not at all: one element that is no object also discards the
    // valid "Nowa" beside it. The permission flag is read separately and needs a real boolean, so
    // it can be set without a list, while "yes" leaves it false. An empty list is a valid answer
    // and does replace the old one.
    const std::vector<Case> cases{
        {"status 500", {{"status", 500}, {"body_json", {{"contacts", json::array()}}}}, {"Stara"}, false},
        {"401", {{"status", 401}}, {"Stara"}, false},
        {"not JSON", {{"body", "<html>"}}, {"Stara"}, false},
        {"a JSON array", {{"body_json", json::array()}}, {"Stara"}, false},
        {"cut off", {{"body", std::string(5000, ' ') + "{}"}, {"cut_after", 100}}, {"Stara"}, false},
        {"permission only", {{"body_json", {{"permissionMissing", true}}}}, {"Stara"}, true},
        {"an element that is no object",
         {{"body_json", {{"contacts", {{{"name", "Nowa"}, {"number", "1"}}, "x"}}}}},
         {"Stara"},
         false},
        {"flag of another type",
         {{"body_json", {{"permissionMissing", "yes"}, {"contacts", 1}}}},
         {"Stara"},
         false},
        {"an empty list replaces", {{"body_json", {{"contacts", json::array()}}}}, {}, false},
    };
    // The phone gives out the scripted replies in this order, one for each refresh, so the loop
    // below must run through the same table exactly once.
    json replies = json::array();
    for (const auto& c : cases) replies.push_back(c.reply);
    startPhone({{"messages", json::array()}},
               {{"routes", {{{"method", "POST"}, {"path", "/mirel-api/contacts"}, {"replies", replies}}}}});
    for (const auto& c : cases) {
        // Starts each row from one known contact and a lowered flag. A list left alone can then be
        // told from one that was emptied, and no row inherits the result of the one before.
        model_.contacts = {PhoneContactItem{"Stara|1", "Stara", "1", "", std::nullopt}};
        model_.contactsPermissionMissing = false;
        refresh();
        EXPECT_EQ(names(model_.contacts.get()), c.names) << c.what;
        EXPECT_EQ(model_.contactsPermissionMissing.get(), c.permissionMissing) << c.what;
        EXPECT_FALSE(model_.statusMessage.get()) << c.what << ": a failed fetch reports nothing";
    }
}

// Checks the whole course of a successful send: trimmed request, cleared draft, selected
// conversation, then a fetch of the recent messages.
TEST_F(PhoneSmsRequestsTest, ASendPostsTheTrimmedPairOnceAndListsTheMessage) {
    startPhone({{"messages", json::array()}});
    model_.recipientNumber = std::string("  +48 600 100 200\n");
    model_.smsText = std::string("\t Cześć, to ja \n");
    bool done = false;
    model_.sendSms([&] { done = true; });
    model_.sendSms();  // a second press while the first runs
    // The flag goes up inside the call, before the event loop runs, which is what stops the second
    // press.
    EXPECT_TRUE(model_.isSending);
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));

    const auto requests = phone_->requests(2);
    ASSERT_EQ(requests.size(), 2u) << "one send, then one fetch of the recent SMS";
    EXPECT_EQ(requests[0]["path"], "/mirel-api/send-sms");
    // Compares parsed JSON, so the order of the keys in the body does not matter.
    EXPECT_EQ(json::parse(phone_->body(requests[0])),
              (json{{"to", "+48 600 100 200"}, {"text", "Cześć, to ja"}}));
    EXPECT_EQ(requests[1]["path"], "/mirel-api/sms-recent");
    EXPECT_EQ(model_.statusMessage.get(), "SMS wysłany");
    EXPECT_FALSE(model_.isStatusError);
    EXPECT_FALSE(model_.isSending);
    EXPECT_EQ(model_.smsText.get(), "");
    EXPECT_EQ(model_.recipientNumber.get(), "  +48 600 100 200\n") << "a send never changes the recipient";
    // Nothing was selected before. The conversation is found through the recipient's key, so the
    // untrimmed text in the field does no harm.
    EXPECT_EQ(model_.selectedThreadId.get(), "600100200");
    ASSERT_EQ(model_.messages->size(), 1u) << "the phone's list replaced the appended message";
    EXPECT_EQ(model_.activeThread()->messages.back().body, "Cześć, to ja");
}

TEST_F(PhoneSmsRequestsTest, SendOutcomesFollowTheReply) {
    struct Case {
        const char* what;
        json reply;
        const char* status;
        bool error;
    };
    // A boolean `ok` in the reply decides first, even against status 200, and a message sent with
    // a refusal is shown as it is. Without such an `ok`, the HTTP status decides: 200 counts as
    // sent, 404 and 500 are named by number. The text "true" is no boolean, so that row falls back
    // to its status.
    const std::vector<Case> cases{
        {"refused with a message",
         {{"body_json", {{"ok", false}, {"message", "Brak zasięgu"}}}},
         "Brak zasięgu",
         true},
        {"refused", {{"status", 500}, {"body_json", {{"ok", false}}}}, "Błąd wysyłania", true},
        {"200 without JSON", {{"body", "OK"}}, "SMS wysłany", false},
        {"404 without JSON", {{"status", 404}}, "Błąd HTTP 404", true},
        {"ok of another type", {{"status", 500}, {"body_json", {{"ok", "true"}}}}, "Błąd HTTP 500", true},
        {"no reply", {{"drop", true}}, "Nie udało się połączyć z telefonem", true},
    };
    // The route answers in table order, one reply for each send.
    json replies = json::array();
    for (const auto& c : cases) replies.push_back(c.reply);
    startPhone({{"messages", json::array()}},
               {{"routes", {{{"method", "POST"}, {"path", "/mirel-api/send-sms"}, {"replies", replies}}}}});
    for (const auto& c : cases) {
        model_.recipientNumber = std::string("600100200");
        model_.smsText = std::string("treść");
        send();
        EXPECT_EQ(model_.statusMessage.get(), c.status) << c.what;
        EXPECT_EQ(model_.isStatusError.get(), c.error) << c.what;
        // The draft stays in each row, also in the one reported as sent, and nothing is added to
        // the list. The status line is what tells the rows apart.
        EXPECT_EQ(model_.smsText.get(), "treść") << c.what;
        EXPECT_TRUE(model_.messages->empty()) << c.what;
    }
    EXPECT_EQ(phone_->requests(cases.size()).size(), cases.size()) << "no fetch followed";
}

// The checks run in a fixed order: recipient, then text, then connection. With both fields blank,
// the missing recipient is the one reported.
TEST_F(PhoneSmsRequestsTest, ASendIsCheckedBeforeAnythingIsAsked) {
    startPhone({{"messages", json::array()}});
    model_.recipientNumber = std::string(" ");
    model_.smsText = std::string(" ");
    send();
    EXPECT_EQ(model_.statusMessage.get(), "Podaj numer odbiorcy");
    EXPECT_TRUE(model_.isStatusError);

    // Clears the earlier error, so that an empty status after the next send really means that
    // nothing was reported.
    model_.statusMessage = std::nullopt;
    model_.recipientNumber = std::string("600");
    send();
    EXPECT_FALSE(model_.statusMessage.get()) << "an empty text does nothing";

    model_.smsText = std::string("x");
    // Takes the active phone away while the link itself stays. Recipient and text are valid by
    // now, so the connection is the one check left to fail.
    link_->device.reset();
    send();
    EXPECT_EQ(model_.statusMessage.get(), "Brak aktywnego połączenia z telefonem");
    model_.refreshAll();
    EXPECT_EQ(model_.statusMessage.get(), "Brak aktywnego połączenia z telefonem");
    // A refresh without a phone ends at once and must not leave the loading flag up.
    EXPECT_FALSE(model_.isLoading);
    EXPECT_TRUE(phone_->requests(0, std::chrono::milliseconds(0)).empty());
}

// An endpoint consists of address, port, token and phone id. With the cable tunnel on, address and
// port change to the local forward, here from port 4000 to 48153, while token and id remain the
// phone's own.
TEST_F(PhoneSmsRequestsTest, TheCableTunnelUsesTheLoopbackForwardWithThePhonesToken) {
    auto link = testing::FakeAppLink::forPhone(4000, "tok");
    link->device->ipAddress = "192.168.1.20";
    model_.appState = link;
    EXPECT_EQ(model_.resolvedEndpoint(), (PhoneSmsEndpoint{"192.168.1.20", 4000, "tok", "p1"}));
    link->usbTunnel = true;
    EXPECT_EQ(model_.resolvedEndpoint(), (PhoneSmsEndpoint{"127.0.0.1", 48153, "tok", "p1"}));
    link->device.reset();
    EXPECT_FALSE(model_.resolvedEndpoint());
    // This local pointer is the only owner, so letting it go destroys the link although the model
    // was given it.
    link.reset();
    EXPECT_FALSE(model_.resolvedEndpoint()) << "the application is gone";
}

// Each request belongs to the phone that was active when it began. If the active id differs when
// the reply arrives, the result is thrown away, but the busy flags still go down and the callback
// still runs.
TEST_F(PhoneSmsRequestsTest, RepliesForAPhoneThatIsNoLongerActiveAreDropped) {
    const json contacts = {{"contacts", json::array({{{"name", "Z pierwszego"}, {"number", "1"}}})}};
    // The delay of a second leaves time to switch the active phone before the reply is there.
    const json slowContacts = {
        {"method", "POST"}, {"path", "/mirel-api/contacts"}, {"delay", 1.0}, {"body_json", contacts}};
    const json slowSend = {
        {"method", "POST"}, {"path", "/mirel-api/send-sms"}, {"delay", 1.0}, {"body_json", {{"ok", true}}}};
    startPhone(contacts, {{"routes", json::array({slowContacts, slowSend})}});
    bool done = false;
    model_.refreshAll([&] { done = true; });
    EXPECT_TRUE(model_.isLoading);
    link_->device->id = "p2";  // another phone became active meanwhile
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_TRUE(model_.contacts->empty());
    EXPECT_FALSE(model_.isLoading);

    // A sent SMS's outcome likewise: the message is the first phone's, not the new one's.
    link_->device->id = "p1";
    // With the first phone active again the send starts normally, and the switch happens only
    // after the call. The reply says ok, yet no message is listed, no conversation selected and no
    // fetch started.
    model_.recipientNumber = std::string("600100200");
    model_.smsText = std::string("treść");
    done = false;
    model_.sendSms([&] { done = true; });
    link_->device->id = "p2";
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_FALSE(model_.isSending);
    EXPECT_TRUE(model_.messages->empty());
    EXPECT_FALSE(model_.selectedThreadId.get());
    // Asks for one request more than expected and allows half a second, so that a late fetch would
    // still be noticed.
    EXPECT_EQ(phone_->requests(4, std::chrono::milliseconds(500)).size(), 3u)
        << "the two fetches and the send; no fetch for the other phone";
}

TEST_F(PhoneSmsRequestsTest, DiallingTrimsReportsAndTakesOnePressAtATime) {
    // The link collects dialled numbers and holds its answers back until answerDials(), which
    // makes the state between press and result visible.
    auto link = std::make_shared<testing::FakeAppLink>();  // dialling needs no active phone
    model_.appState = link;
    model_.dial(" \n");
    EXPECT_EQ(model_.statusMessage.get(), "Podaj numer telefonu");
    EXPECT_TRUE(model_.isStatusError);

    model_.dial(" 600 100 200 ");
    // Dropped because the first call is still open: the link's record below holds just the trimmed
    // first number.
    model_.dial("700");  // while the first runs
    EXPECT_EQ(model_.statusMessage.get(), "Otwieranie połączenia na telefonie...");
    EXPECT_FALSE(model_.isStatusError);
    EXPECT_EQ(link->dialled, (std::vector<std::string>{"600 100 200"}));
    link->answerDials();
    // The message names the trimmed number, the same text that was handed to the link.
    EXPECT_EQ(model_.statusMessage.get(), "Wybrano numer 600 100 200 na telefonie");

    link->dialResult = false;
    // Accepted because the answer to the first call has ended it. A failure must free the way in
    // the same manner and report itself as an error.
    model_.dial("*100#");
    link->answerDials();
    EXPECT_EQ(model_.statusMessage.get(),
              "Nie udało się wybrać numeru (sprawdź połączenie lub uprawnienia telefonu)");
    EXPECT_TRUE(model_.isStatusError);
    // Dialling leaves neither the loading nor the sending flag raised.
    EXPECT_FALSE(model_.isLoading);
    EXPECT_FALSE(model_.isSending);
}

}  // namespace
}  // namespace daverost
