#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messages/PhoneContactItem.h"
#include "messages/SmsMessageItem.h"

namespace daverost {

// One conversation: the messages of one phone key, oldest first.
struct SmsThreadItem {
    std::string id;           // the conversation key
    std::string address;      // the address of the conversation's first message in list order
    std::string displayName;  // the contact's name, else the address
    std::optional<PhoneContactItem> contact;
    std::vector<SmsMessageItem> messages;

    bool operator==(const SmsThreadItem&) const = default;
};

}  // namespace daverost
