#pragma once

// The phone's lists the messages benchmarks share: 20,000 contacts and 100,000 recent messages in
// 5,000 conversations, half of them addressed in the national form of the number.

#include <QImage>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "messages/PhoneContactItem.h"
#include "messages/SmsMessageItem.h"

namespace daverost::bench {

constexpr int contactCount = 20000;
constexpr int messageCount = 100000;
constexpr int conversationCount = 5000;

inline std::string phoneNumber(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "+48 %03d %03d %03d", 500 + i % 400, (i / 7) % 1000, i % 1000);
    return text;
}

// Every `photoEvery`-th contact (none at 0) carries a photo as the replies leave it: the base64
// text and its picture decoded at the avatar's size, each its own.
inline std::vector<PhoneContactItem> makeContacts(int photoEvery = 0, int photoSide = 46) {
    static const char* firstNames[] = {"Anna", "Łukasz",     "Piotr",     "Zofia",
                                       "Jan",  "Małgorzata", "Krzysztof", "Ewa"};
    static const char* lastNames[] = {"Nowak", "Kowalski", "Wiśniewska", "Wójcik", "Kamiński", "Lewandowska"};
    std::vector<PhoneContactItem> contacts;
    contacts.reserve(contactCount);
    for (int i = 0; i < contactCount; ++i) {
        PhoneContactItem c;
        c.name = std::string(firstNames[i % 8]) + " " + lastNames[i % 6] + " " + std::to_string(i);
        c.number = phoneNumber(i);
        c.id = c.name + "|" + c.number;
        if (photoEvery > 0 && i % photoEvery == 0) {
            // About the size of a small JPEG the phone sends for a contact.
            c.photoBase64 = std::string(4000, static_cast<char>('A' + i % 26));
            QImage photo(photoSide, photoSide, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
            c.avatarImage = std::move(photo);
        }
        contacts.push_back(std::move(c));
    }
    return contacts;
}

inline std::vector<SmsMessageItem> makeMessages() {
    std::mt19937 random(7);
    std::vector<SmsMessageItem> messages;
    messages.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const int who = static_cast<int>(random() % conversationCount) * 3;
        SmsMessageItem m;
        m.address = i % 2 ? phoneNumber(who) : phoneNumber(who).substr(4);
        m.body = "Wiadomość numer " + std::to_string(i) + ": spotkanie o " + std::to_string(i % 24) +
                 ":00, zażółć";
        m.date = SmsDate(SmsDate::duration(1.7e12 + static_cast<double>(random() % 100000000)));
        m.isOutgoing = i % 3 == 0;
        m.id = std::to_string(i) + "-0-" + m.address;
        messages.push_back(std::move(m));
    }
    return messages;
}

}  // namespace daverost::bench
