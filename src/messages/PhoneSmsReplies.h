#pragma once

#include <QImage>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "link/VeskHttpClient.h"
#include "messages/PhoneContactItem.h"
#include "messages/SmsMessageItem.h"

namespace daverost {

// Reading the phone's replies to the messages window's requests. Pure functions, safe on any
// thread, so the requests' workers parse and decode and the main thread only applies.

// A reply larger than this is a failed request.
inline constexpr std::size_t maxMessagesReplyBytes = std::size_t{64} << 20;
// A contact photo larger than this, in bytes or in pixels, shows initials instead.
inline constexpr std::size_t maxContactPhotoBytes = std::size_t{4} << 20;
inline constexpr long long maxContactPhotoPixels = 4096LL * 4096LL;
// What the photos of one contacts reply may cost together: the pixels decoded from the phone's
// images, and the bytes of the small images kept. Contacts past either show initials.
inline constexpr long long maxContactPhotoPixelsPerReply = 16 * maxContactPhotoPixels;
inline constexpr long long maxContactPhotoKeptBytesPerReply = 64LL << 20;

// Where the photos of one reply are decoded to and what they may still cost.
struct ContactPhotoBudget {
    int side = 0;  // pixels of the largest avatar drawn; a photo is kept at most this big
    long long pixelsLeft = maxContactPhotoPixelsPerReply;
    long long keptBytesLeft = maxContactPhotoKeptBytesPerReply;
};

using PhoneReply = std::optional<VeskHttpClient::DataReply>;

struct ContactsReply {
    bool permissionMissing = false;
    std::optional<std::vector<PhoneContactItem>> contacts;  // absent: keep the list as it is
};
struct RecentSmsReply {
    bool permissionMissing = false;
    std::optional<std::vector<SmsMessageItem>> messages;  // absent: keep the list as it is
};
struct SendSmsOutcome {
    std::string statusMessage;
    bool isStatusError = true;
    bool accepted = false;  // the phone's JSON said ok: the message goes into the list
};

// Nothing when there was no reply, its status is not 200, or the body is no JSON object.
// Photos are decoded to `photoSide` pixels (see decodeContactPhoto) within one reply's budget.
std::optional<ContactsReply> parseContactsReply(const PhoneReply& reply, int photoSide);
std::optional<RecentSmsReply> parseRecentSmsReply(const PhoneReply& reply);
SendSmsOutcome sendSmsOutcome(const PhoneReply& reply);

// The send request's body: {"to", "text"}, compact.
Bytes sendSmsRequestBody(const std::string& to, const std::string& text);

// The photo of strict standard Base64; nothing when it does not decode, is no image, is too big
// or the budget is spent, which it is charged. A photo of more pixels than the budget's side
// squared is kept as its centre square at that side (all an avatar draws of it); a smaller one
// as it is.
std::optional<QImage> decodeContactPhoto(const std::string& base64, ContactPhotoBudget& budget);

// A phone's `date` in milliseconds: 0 for a value that is not finite or outside the signed
// 64-bit range, so it has an integer part for the message id.
double messageDateMilliseconds(double value);

}  // namespace daverost
