#pragma once

#include <chrono>
#include <string>

namespace daverost {

// Milliseconds since 1970 with their fraction: a phone's date never overflows it.
using SmsDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double, std::milli>>;

// One SMS.
struct SmsMessageItem {
    std::string id;
    std::string address;  // the other party's number or sender name, as the phone sent it
    std::string body;
    SmsDate date{};
    bool isOutgoing = false;

    bool operator==(const SmsMessageItem&) const = default;
};

}  // namespace daverost
