/*
 * Assigns contact and message lists straight to a model and checks what it derives from them:
 * conversations, contact lookups, search results and the active thread. Small builders make the
 * items, and the id helpers turn results into plain string lists, so one comparison covers content
 * and order. The tests rely on derived lists following each change to the properties, whether
 * assigned or edited in place. The table test at the end goes past the model and feeds JSON to the
 * SMS reply reader, to pin down how a date becomes part of a message id.
 */
#include "messages/PhoneSmsModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MessagesTestApp.h"
#include "messages/PhoneSmsReplies.h"

namespace daverost {
namespace {

// `ms` counts milliseconds since the epoch as a double, so small numbers such as 10 and 20 are
// enough to set an order. Left at their defaults, body and direction give an empty incoming
// message.
SmsMessageItem message(const std::string& id, const std::string& address, double ms,
                       const std::string& body = "", bool outgoing = false) {
    return {id, address, body, SmsDate(SmsDate::duration(ms)), outgoing};
}

// Builds the id as name, bar, number, the form the contacts reader also gives, as in "Anna|+48 600
// 100 200". The photo text is empty and there is no decoded picture.
PhoneContactItem contact(const std::string& name, const std::string& number) {
    return {name + "|" + number, name, number, "", std::nullopt};
}

// Keeps the order of the threads, so an expectation on the result tests the sorting too.
std::vector<std::string> ids(const std::vector<SmsThreadItem>& threads) {
    std::vector<std::string> out;
    for (const auto& t : threads) out.push_back(t.id);
    return out;
}

std::vector<std::string> messageIds(const SmsThreadItem& thread) {
    std::vector<std::string> out;
    for (const auto& m : thread.messages) out.push_back(m.id);
    return out;
}

// The test framework builds a new fixture for each test, so no list, selection or draft carries
// over.
class PhoneSmsModelTest : public ::testing::Test {
  protected:
    // The model's change signal is delivered from the event loop, so the application has to exist
    // before a test changes a property.
    void SetUp() override { testing::messagesTestApp(); }
    PhoneSmsModel model;
};

TEST_F(PhoneSmsModelTest, ANewModelStartsEmptyOnTheSmsTab) {
    EXPECT_EQ(model.selectedTab.get(), PhoneSmsTab::sms);
    EXPECT_TRUE(model.threads().empty());
    EXPECT_FALSE(model.activeThread());
    EXPECT_FALSE(model.statusMessage.get());
    EXPECT_FALSE(model.isLoading);
    // The raw value is compared with its case: "kontakty" gives no tab instead of falling back to
    // a default one.
    EXPECT_EQ(phoneSmsTabFromRawValue("Kontakty"), PhoneSmsTab::contacts);
    EXPECT_EQ(phoneSmsTabFromRawValue("kontakty"), std::nullopt);
}

// Grouping depends on the key. "600 100 200" and "+48 600 100 200" both become 600100200, and
// "0048700000111" becomes 700000111. The eight-digit "600 100 20" is too short for that and keeps
// its spaces, so it stays apart from "60010020". "ORANGE" is lowercased, and "" and two spaces are
// two different keys.
TEST_F(PhoneSmsModelTest, MessagesGroupByPhoneKeyAndSortNewestConversationFirst) {
    model.contacts = {contact("Anna", "+48 600 100 200"), contact("Druga Anna", "600100200"),
                      contact("Bez imienia", "+48 500 000 111"), contact("", "700 000 111")};
    // The list is deliberately not in date order. a1 (3000) stands before a2 (2000), so the thread
    // takes its address from a1, while its messages come out oldest first as a2, a1.
    model.messages = {message("a1", "600 100 200", 3000, "hej", true),
                      message("b1", "ORANGE", 1000, "promo"),
                      message("a2", "+48 600 100 200", 2000, "early"),
                      message("c1", "600 100 20", 1500),
                      message("c2", "60010020", 1600),
                      message("e1", "", 500),
                      message("s1", "  ", 400),
                      message("e2", "", 500, "same date keeps list order"),
                      message("n1", "0048700000111", 100)};
    const auto threads = model.threads();
    EXPECT_EQ(ids(threads), (std::vector<std::string>{"600100200", "60010020", "600 100 20", "orange", "",
                                                      "  ", "700000111"}));
    const auto& anna = threads[0];
    EXPECT_EQ(anna.address, "600 100 200") << "the first message's form in list order";
    EXPECT_EQ(anna.displayName, "Anna") << "the first contact of the key wins";
    EXPECT_EQ(messageIds(anna), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_TRUE(anna.messages.back().isOutgoing);
    EXPECT_EQ(threads[3].displayName, "ORANGE") << "without a contact the address";
    // Both messages have the date 500, so the sort must be stable to keep them in list order.
    EXPECT_EQ(messageIds(threads[4]), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(threads[6].displayName, "") << "a contact's empty name is kept";
    ASSERT_TRUE(threads[6].contact);
    // Dashes and the country prefix drop out of the key here as well, and the first of the two
    // contacts sharing it is returned.
    EXPECT_EQ(model.contactForNumber("+48 600-100-200")->name, "Anna");
    EXPECT_EQ(model.contactForNumber("600100200")->name, "Anna");
    EXPECT_FALSE(model.contactForNumber("   "));
    EXPECT_FALSE(model.contactForNumber(""));
    EXPECT_FALSE(model.contactForNumber("123"));
}

// The query is trimmed and compared without regard to case, also for letters such as Ł, but "luk"
// does not find "Łukasz". A match leaves the order alone: threads stay newest first, contacts in
// list order.
TEST_F(PhoneSmsModelTest, SearchMatchesNameAddressOrNewestBodyWithoutFolding) {
    model.contacts = {contact("Orange", "+48 111 222 333"), contact("Łukasz", "500600700"),
                      contact("Ola", "7")};
    // Messages 1 and 2 form one thread whose parts come from different messages: the address "111
    // 222 333" from the first, the searched text "Kod: 4711" from the newer second. That is why
    // "111 222" finds it while "111222", which matches just its key, does not.
    model.messages = {message("1", "111 222 333", 10, "old news"), message("2", "111222333", 20, "Kod: 4711"),
                      message("3", "500600700", 30, "zażółć"), message("4", "BANK", 5, "Saldo")};
    struct Case {
        const char* query;
        std::vector<std::string> threads;
        std::vector<std::string> contacts;
    };
    for (const auto& c : std::vector<Case>{
             {"", {"500600700", "111222333", "bank"}, {"Orange", "Łukasz", "Ola"}},
             {"   \n", {"500600700", "111222333", "bank"}, {"Orange", "Łukasz", "Ola"}},
             {"ORA", {"111222333"}, {"Orange"}},
             {" łUK ", {"500600700"}, {"Łukasz"}},
             {"luk", {}, {}},
             {"4711", {"111222333"}, {}},
             {"old", {}, {}},  // only the newest message's text counts
             {"ZAŻÓŁĆ", {"500600700"}, {}},
             {"bank", {"bank"}, {}},
             {"+48 111", {}, {"Orange"}},
             {"111222", {}, {}},  // no digit-only matching of numbers
             {"111 222", {"111222333"}, {"Orange"}},
         }) {
        model.searchQuery = std::string(c.query);
        std::vector<std::string> names;
        for (const auto& found : model.filteredContacts()) names.push_back(found.name);
        EXPECT_EQ(ids(model.filteredThreads()), c.threads) << "query '" << c.query << "'";
        EXPECT_EQ(names, c.contacts) << "query '" << c.query << "'";
    }
}

// Starting a message looks the number up by its key. A hit selects that conversation and takes
// over its address, so "600-100-200" turns into "+48 600 100 200". A miss clears the selection and
// keeps the number as given.
TEST_F(PhoneSmsModelTest, StartNewSmsSelectsTheNumbersConversationOrNone) {
    model.messages = {message("1", "+48 600 100 200", 10)};
    model.selectedTab = PhoneSmsTab::dialer;
    model.smsText = std::string("draft");
    model.startNewSms("600-100-200");
    EXPECT_EQ(model.selectedTab.get(), PhoneSmsTab::sms);
    EXPECT_EQ(model.selectedThreadId.get(), "600100200");
    EXPECT_EQ(model.recipientNumber.get(), "+48 600 100 200");
    EXPECT_EQ(model.activeThread()->id, "600100200");

    model.startNewSms(" 123 ");
    EXPECT_FALSE(model.selectedThreadId.get());
    EXPECT_EQ(model.recipientNumber.get(), " 123 ") << "kept as passed in";

    // Selects the conversation again, because the previous call already cleared it and the next
    // one would otherwise prove nothing.
    model.selectedThreadId = std::string("600100200");
    model.startNewSms("");
    EXPECT_FALSE(model.selectedThreadId.get());
    EXPECT_EQ(model.recipientNumber.get(), "");
    // The draft set at the start has survived three calls: choosing a recipient leaves the text
    // alone.
    EXPECT_EQ(model.smsText.get(), "draft");
}

TEST_F(PhoneSmsModelTest, ASelectionThatVanishedGivesNoActiveThreadAndListsFollowChanges) {
    model.messages = {message("1", "BANK", 10)};
    model.selectedThreadId = std::string("bank");
    ASSERT_TRUE(model.activeThread());
    model.messages = {message("2", "POCZTA", 10)};
    // The active thread is looked up by id in the current list, so it disappears with its messages
    // while the stored id stays.
    EXPECT_FALSE(model.activeThread());
    EXPECT_EQ(model.selectedThreadId.get(), "bank");
    model.contacts = {contact("Poczta Polska", "poczta")};
    EXPECT_EQ(model.threads().front().displayName, "Poczta Polska") << "a new contact list names the thread";
    // An edit in place has to refresh the threads just as an assignment does. The new message at
    // 20 is later than POCZTA's at 10, so its conversation moves to the front.
    model.messages.modify([](auto& list) { list.push_back(message("3", "bank", 20)); });
    EXPECT_EQ(ids(model.threads()), (std::vector<std::string>{"bank", "poczta"}));
}

TEST_F(PhoneSmsModelTest, PropertyChangesReachTheViewsAsOneSignalPerTurn) {
    int emitted = 0;
    QObject::connect(&model, &PhoneSmsModel::changed, [&] { ++emitted; });
    model.searchQuery = std::string("a");
    model.dialerNumber = std::string("1");
    EXPECT_TRUE(testing::processEventsUntil([&] { return emitted > 0; }));
    // One more pass of the loop gives a second signal the chance to arrive. Without it the count
    // could be read too early and two signals would pass as one.
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 1);
}

// The id holds a message's whole milliseconds: exact for every integer, truncated toward zero
// for a fraction, 0 for what lies outside the signed 64-bit range.
TEST(PhoneSmsReplies, TheMessageIdHoldsTheWholeMillisecondsOfTheDate) {
    // Typing the date as JSON keeps each literal's own kind: double, signed, unsigned or text.
    // INT64_MAX - 511 is 2^63 - 512, halfway between two neighbouring doubles, so it comes out
    // exact only if integers are not sent through a double. The unsigned 2^63 is one past the
    // signed range and gives 0.
    const struct {
        nlohmann::json date;
        std::string whole;
    } cases[] = {
        {1700000000123.9, "1700000000123"},
        {-2500.7, "-2500"},
        {INT64_MAX, "9223372036854775807"},  // a double holds it only as 2^63
        {INT64_MAX - 511, "9223372036854775296"},
        {INT64_MIN, "-9223372036854775808"},
        {9223372036854775808.0, "0"},
        {std::uint64_t{1} << 63, "0"},
        {1e300, "0"},
        {"1700000000000", "0"},
    };
    for (const auto& c : cases) {
        // The reply holds one message, so the id's leading number, its position in the list, is 0
        // in each row.
        const nlohmann::json body = {{"messages", {{{"address", "BANK"}, {"date", c.date}}}}};
        const std::string text = body.dump();
        const auto reply =
            parseRecentSmsReply(VeskHttpClient::DataReply{200, Bytes(text.begin(), text.end())});
        // Both the reply and its message list are optional, and front() on an empty list is
        // undefined, so the test has to stop here if a level is missing.
        ASSERT_TRUE(reply && reply->messages && reply->messages->size() == 1u) << text;
        EXPECT_EQ(reply->messages->front().id, "0-" + c.whole + "-BANK") << text;
    }
}

}  // namespace
}  // namespace daverost
