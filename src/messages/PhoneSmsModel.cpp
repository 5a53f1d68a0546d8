/*
 * Derives conversations, contact lookups and search results from the phone's contacts and
 * messages. Each change to those two lists raises a revision counter, and a derived list is built
 * again only when the revision it was built from is no longer the current one. threadSnapshot does
 * the central work: it renews the contact index first and then the conversations that need it, so
 * methods reading the index or the contact search texts call it beforehand. Snapshots are shared
 * pointers, so a caller can go on using one after the cache has moved to the next. Numbers are
 * matched by normalizePhoneKey, not by their spelling.
 */
#include "messages/PhoneSmsModel.h"

#include <algorithm>
#include <unordered_map>

#include "app/ChangeCoalescing.h"
#include "messages/PhoneTextRules.h"
#include "sync/TextRules.h"

namespace daverost {

namespace {

using ContactIndex = std::unordered_map<std::string, std::size_t>;

// Each non-empty phone key to its first contact.
ContactIndex buildContactIndex(const std::vector<PhoneContactItem>& contacts) {
    ContactIndex index;
    index.reserve(contacts.size());
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        auto key = normalizePhoneKey(contacts[i].number);
        if (!key.empty()) index.try_emplace(std::move(key), i);
    }
    return index;
}

// Groups the messages by phone key, orders each group oldest first, attaches the matching contact
// and puts the newest conversation on top. It works on indices into the messages, so each message
// is copied just once, into its finished thread.
std::shared_ptr<const SmsThreadSnapshot> buildThreads(const std::vector<PhoneContactItem>& contacts,
                                                      const ContactIndex& contactIndex,
                                                      const std::vector<SmsMessageItem>& messages) {
    struct Group {
        std::string key;
        std::string address;
        std::vector<std::size_t> members;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> groupOfKey;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        auto key = normalizePhoneKey(messages[i].address);
        // An address that normalizes to nothing is its own key; otherwise all such senders would
        // fall into one conversation.
        if (key.empty()) key = messages[i].address;
        // groups.size() is the index the new group is about to get. The key is copied into the map
        // here, which is why it can be moved into the group afterwards.
        const auto [it, added] = groupOfKey.try_emplace(key, groups.size());
        if (added) groups.push_back({std::move(key), messages[i].address, {}});
        groups[it->second].members.push_back(i);
    }

    auto snapshot = std::make_shared<SmsThreadSnapshot>();
    auto& threads = snapshot->threads;
    threads.reserve(groups.size());
    for (auto& group : groups) {
        // Stable, so messages of equal dates stay in the order the list had them.
        std::stable_sort(group.members.begin(), group.members.end(),
                         [&](std::size_t a, std::size_t b) { return messages[a].date < messages[b].date; });
        SmsThreadItem thread;
        thread.id = std::move(group.key);
        thread.address = std::move(group.address);
        if (const auto found = contactIndex.find(thread.id); found != contactIndex.end())
            thread.contact = contacts[found->second];
        thread.displayName = thread.contact ? thread.contact->name : thread.address;
        thread.messages.reserve(group.members.size());
        for (const auto i : group.members) thread.messages.push_back(messages[i]);
        threads.push_back(std::move(thread));
    }
    // Every group has a message; conversations of equal newest dates keep their first-seen order.
    std::stable_sort(threads.begin(), threads.end(), [](const SmsThreadItem& a, const SmsThreadItem& b) {
        // Members were sorted oldest first, so back() is the newest message.
        return a.messages.back().date > b.messages.back().date;
    });
    // Filled only after the sort, because searchTexts[i] must belong to threads[i].
    snapshot->searchTexts.reserve(threads.size());
    for (const auto& thread : threads) {
        snapshot->searchTexts.push_back(
            {lowercasedText(thread.displayName), lowercasedText(thread.address),
             thread.messages.empty() ? std::string() : lowercasedText(thread.messages.back().body)});
    }
    return snapshot;
}

std::string searchKey(const std::string& query) {
    // A query of nothing but spaces becomes empty, which the filters take as matching everything.
    return lowercasedText(sync::trimWhitespaceAndNewlines(query));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// What was built, next to the revisions it was built from. The counters start at 0 and these at
// the largest value, so the first request builds even when nothing was ever assigned.
struct PhoneSmsModel::Caches {
    std::uint64_t threadsContacts = ~0ull;
    std::uint64_t threadsMessages = ~0ull;
    std::shared_ptr<const SmsThreadSnapshot> threads;

    // Covers both the index and contactSearch, which has one entry per contact in the same order.
    std::uint64_t contactsBuilt = ~0ull;
    ContactIndex contactIndex;
    struct ContactSearch {
        std::string name;
        std::string number;
    };
    std::vector<ContactSearch> contactSearch;

    // Kept apart from contactsBuilt because contactSnapshot fills its list independently of
    // threadSnapshot.
    std::uint64_t contactListBuilt = ~0ull;
    std::shared_ptr<const std::vector<PhoneContactItem>> contactList;
};

PhoneSmsModel::PhoneSmsModel() : caches_(std::make_unique<Caches>()) {
    // Without these counters the caches would go on serving the previous lists.
    contacts.subscribe([this](const auto&) { ++contactsRevision_; });
    messages.subscribe([this](const auto&) { ++messagesRevision_; });
}

// Defined here, where Caches is complete, as its unique_ptr needs the full type to delete it.
PhoneSmsModel::~PhoneSmsModel() = default;

void PhoneSmsModel::publishChange() {
    notifyOncePerTurn(this, changePending_, [this] { emit changed(); });
}

std::shared_ptr<const SmsThreadSnapshot> PhoneSmsModel::threadSnapshot() const {
    auto& cache = *caches_;
    if (cache.contactsBuilt != contactsRevision_) {
        cache.contactIndex = buildContactIndex(contacts.get());
        cache.contactSearch.clear();
        cache.contactSearch.reserve(contacts->size());
        for (const auto& contact : contacts.get())
            cache.contactSearch.push_back({lowercasedText(contact.name), lowercasedText(contact.number)});
        cache.contactsBuilt = contactsRevision_;
    }
    // New messages alone rebuild the threads and keep the index. New contacts rebuild both, since
    // each thread carries a copy of its contact and the name taken from it.
    if (!cache.threads || cache.threadsContacts != contactsRevision_ ||
        cache.threadsMessages != messagesRevision_) {
        cache.threads = buildThreads(contacts.get(), cache.contactIndex, messages.get());
        cache.threadsContacts = contactsRevision_;
        cache.threadsMessages = messagesRevision_;
    }
    return cache.threads;
}

std::vector<SmsThreadItem> PhoneSmsModel::threads() const {
    return threadSnapshot()->threads;
}

// Looks in the display name, the address and the newest message only, so a word from an older
// message doesn't find its conversation. The indices keep the newest-first order.
std::vector<std::size_t> PhoneSmsModel::filteredThreadIndices() const {
    const auto snapshot = threadSnapshot();
    const auto query = searchKey(searchQuery);
    std::vector<std::size_t> indices;
    indices.reserve(snapshot->threads.size());
    for (std::size_t i = 0; i < snapshot->threads.size(); ++i) {
        const auto& texts = snapshot->searchTexts[i];
        if (query.empty() || contains(texts.displayName, query) || contains(texts.address, query) ||
            contains(texts.newestBody, query))
            indices.push_back(i);
    }
    return indices;
}

std::vector<SmsThreadItem> PhoneSmsModel::filteredThreads() const {
    const auto snapshot = threadSnapshot();
    std::vector<SmsThreadItem> result;
    for (const auto i : filteredThreadIndices()) result.push_back(snapshot->threads[i]);
    return result;
}

std::vector<std::size_t> PhoneSmsModel::filteredContactIndices() const {
    threadSnapshot();  // brings the contact caches up to date
    const auto query = searchKey(searchQuery);
    std::vector<std::size_t> indices;
    indices.reserve(contacts->size());
    for (std::size_t i = 0; i < contacts->size(); ++i) {
        // Indexing is in range because the call above gave contactSearch one entry for each
        // current contact.
        const auto& texts = caches_->contactSearch[i];
        if (query.empty() || contains(texts.name, query) || contains(texts.number, query))
            indices.push_back(i);
    }
    return indices;
}

std::vector<PhoneContactItem> PhoneSmsModel::filteredContacts() const {
    std::vector<PhoneContactItem> result;
    for (const auto i : filteredContactIndices()) result.push_back(contacts.get()[i]);
    return result;
}

std::shared_ptr<const std::vector<PhoneContactItem>> PhoneSmsModel::contactSnapshot() const {
    auto& cache = *caches_;
    if (!cache.contactList || cache.contactListBuilt != contactsRevision_) {
        auto list = std::make_shared<std::vector<PhoneContactItem>>(contacts.get());
        // Swapping with an empty string releases the memory at once, where clear() would normally
        // keep the capacity. Only this copy is stripped; the model's contacts keep their text.
        for (auto& contact : *list) std::string().swap(contact.photoBase64);
        cache.contactList = std::move(list);
        cache.contactListBuilt = contactsRevision_;
    }
    return cache.contactList;
}

// Returns a copy, or nothing when no conversation has the selected id any more, as can happen
// after the messages were replaced.
std::optional<SmsThreadItem> PhoneSmsModel::activeThread() const {
    if (!selectedThreadId.get()) return std::nullopt;
    const auto snapshot = threadSnapshot();
    for (const auto& thread : snapshot->threads)
        if (thread.id == *selectedThreadId.get()) return thread;
    return std::nullopt;
}

// Opens the SMS tab for a number. The selection is cleared first, so a number without a
// conversation starts a new message to it; one with a conversation selects that and takes over the
// address as spelled there.
void PhoneSmsModel::startNewSms(const std::string& number) {
    selectedTab = PhoneSmsTab::sms;
    selectedThreadId = std::nullopt;
    recipientNumber = number;
    if (number.empty()) return;
    const auto key = normalizePhoneKey(number);
    // Held in a local so that the thread stays alive while the assignments below notify
    // subscribers.
    const auto snapshot = threadSnapshot();
    for (const auto& thread : snapshot->threads) {
        if (thread.id != key) continue;
        selectedThreadId = thread.id;
        recipientNumber = thread.address;
        return;
    }
}

std::optional<PhoneContactItem> PhoneSmsModel::contactForNumber(const std::string& number) const {
    const auto key = normalizePhoneKey(number);
    if (key.empty()) return std::nullopt;
    // Called for its effect: it renews the index that the lookup below reads.
    threadSnapshot();
    const auto found = caches_->contactIndex.find(key);
    if (found == caches_->contactIndex.end()) return std::nullopt;
    return contacts.get()[found->second];
}

}  // namespace daverost
