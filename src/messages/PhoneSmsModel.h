#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Published.h"
#include "messages/PhoneContactItem.h"
#include "messages/PhoneSmsAppLink.h"
#include "messages/PhoneSmsTab.h"
#include "messages/SmsMessageItem.h"
#include "messages/SmsThreadItem.h"

namespace daverost {

// Where the phone's API is reached for one operation, worked out afresh each time.
struct PhoneSmsEndpoint {
    std::string host;
    int port = 0;
    std::string token;
    std::string deviceId;  // which phone it was; a result for another phone is dropped

    bool operator==(const PhoneSmsEndpoint&) const = default;
};

// The conversations as built from one state of the contacts and messages, with the lower-cased
// texts the search looks in.
struct SmsThreadSnapshot {
    struct SearchTexts {
        std::string displayName;
        std::string address;
        std::string newestBody;
    };
    std::vector<SmsThreadItem> threads;    // newest conversation first
    std::vector<SearchTexts> searchTexts;  // per thread, lower-cased
};

// The one state behind the messages window: the phone's contacts and recent SMS, the
// conversations derived from them, and what the panes show and edit. Main thread only. Views
// connect to changed(), sent once per event-loop turn after any number of assignments.
class PhoneSmsModel : public QObject, public ChangePublisher {
    Q_OBJECT

  public:
    PhoneSmsModel();
    ~PhoneSmsModel() override;

    void publishChange() override;

    Published<PhoneSmsTab> selectedTab{this, PhoneSmsTab::sms};
    Published<std::vector<PhoneContactItem>> contacts{this, {}};
    Published<std::vector<SmsMessageItem>> messages{this, {}};
    Published<std::string> searchQuery{this, {}};
    Published<std::optional<std::string>> selectedThreadId{this};
    Published<std::string> recipientNumber{this, {}};
    Published<std::string> smsText{this, {}};
    Published<std::string> dialerNumber{this, {}};
    Published<bool> isLoading{this, false};
    Published<bool> isSending{this, false};
    Published<std::optional<std::string>> statusMessage{this};
    Published<bool> isStatusError{this, false};
    Published<bool> contactsPermissionMissing{this, false};
    Published<bool> smsPermissionMissing{this, false};

    // Not owned; absent (or expired) without an application to reach the phone through.
    std::weak_ptr<PhoneSmsAppLink> appState;

    // Derived lists. They follow contacts, messages and searchQuery; building them again happens
    // only after one of those changed.
    std::vector<SmsThreadItem> threads() const;
    std::shared_ptr<const SmsThreadSnapshot> threadSnapshot() const;
    std::vector<std::size_t> filteredThreadIndices() const;  // into threadSnapshot()->threads
    std::vector<SmsThreadItem> filteredThreads() const;
    std::vector<std::size_t> filteredContactIndices() const;  // into contacts and contactSnapshot()
    std::vector<PhoneContactItem> filteredContacts() const;
    // The contacts as a view holds them: one state of the list, whole for as long as the view keeps
    // it, even after `contacts` was replaced; without the photos' text, whose pictures it has.
    std::shared_ptr<const std::vector<PhoneContactItem>> contactSnapshot() const;
    std::optional<SmsThreadItem> activeThread() const;

    void startNewSms(const std::string& number);
    std::optional<PhoneContactItem> contactForNumber(const std::string& number) const;

    // The phone requests (PhoneSmsRequests.cpp). Each returns at once; the work runs in the
    // background and its outcome lands here on the main thread, after which `done` runs.
    // A send or a dial asked for while one is running is ignored (`done` runs at once).
    void refreshAll(std::function<void()> done = {});
    void sendSms(std::function<void()> done = {});
    void dial(const std::string& number, std::function<void()> done = {});
    bool isDialing() const { return dialing_; }

    std::optional<PhoneSmsEndpoint> resolvedEndpoint() const;

  signals:
    void changed();

  private:
    void fetchContacts(const PhoneSmsEndpoint& endpoint, std::function<void()> done);
    void fetchRecentSms(const PhoneSmsEndpoint& endpoint, std::function<void()> done);

    bool changePending_ = false;
    bool dialing_ = false;
    std::uint64_t contactsRevision_ = 0;
    std::uint64_t messagesRevision_ = 0;
    struct Caches;
    std::unique_ptr<Caches> caches_;
};

}  // namespace daverost
