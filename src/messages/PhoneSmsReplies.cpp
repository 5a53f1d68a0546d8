/*
 * Turns the phone's HTTP replies into contacts, messages and send outcomes, and builds the body of
 * a send request. A reply is first reduced to a JSON object, then read by field helpers that
 * answer a missing or wrongly typed field with an empty, false or zero value, so malformed data
 * does not throw. The two list parsers return nothing when the whole reply is unusable; when only
 * the array is missing or malformed they still return the permission flag. Contact photos are
 * decoded along the way, all charged to one budget per reply.
 */
#include "messages/PhoneSmsReplies.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "platform/qt/ImageReading.h"

namespace daverost {

namespace {

using nlohmann::json;

// The body of a complete 200 reply as a JSON object.
std::optional<json> jsonObjectReply(const PhoneReply& reply) {
    // The size is checked before parsing, so an oversized body costs no parsing.
    if (!reply || reply->status != 200 || reply->data.size() > maxMessagesReplyBytes) return std::nullopt;
    // The final false turns exceptions off; broken JSON comes back as a discarded value instead.
    auto value = json::parse(reply->data.begin(), reply->data.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// The type is checked first because get would throw on a number or null.
std::string stringField(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolField(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The array under `key` when every element is an object.
const json* objectArray(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return nullptr;
    for (const auto& element : *it)
        if (!element.is_object()) return nullptr;
    // Points into the object passed in, so it is valid only as long as that object lives.
    return &*it;
}

// A phone's `date`: milliseconds with their fraction, and the whole milliseconds for the message
// id, taken from an integer as it is (a double would round the largest ones up to 2^63).
struct MessageDate {
    double milliseconds = 0;
    std::int64_t whole = 0;
};

MessageDate dateField(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return {};
    // Must come before the integer test, since is_number_integer is true for unsigned values too.
    // A value above INT64_MAX gives a zero date rather than wrapping to a negative one.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return {};
        return {static_cast<double>(value), static_cast<std::int64_t>(value)};
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return {static_cast<double>(value), value};
    }
    // A date of 1500.75 keeps its fraction in milliseconds and gives 1500 as whole.
    const double value = messageDateMilliseconds(it->get<double>());
    // In range by messageDateMilliseconds; truncation toward zero.
    return {value, static_cast<std::int64_t>(value)};
}

}  // namespace

double messageDateMilliseconds(double value) {
    // 2^63 itself is out of range; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits into an int64 and 2^63 does not. NaN and the infinities
    // become 0, so the caller's conversion is defined for every result.
    if (!std::isfinite(value) || value >= limit || value < -limit) return 0;
    return value;
}

std::optional<ContactsReply> parseContactsReply(const PhoneReply& reply, int photoSide) {
    const auto object = jsonObjectReply(reply);
    if (!object) return std::nullopt;
    ContactsReply parsed;
    // Shared by all contacts of the reply: once it is spent, later contacts are still listed, but
    // without a picture.
    ContactPhotoBudget budget{photoSide};
    parsed.permissionMissing = boolField(*object, "permissionMissing");
    const json* elements = objectArray(*object, "contacts");
    if (!elements) return parsed;
    std::vector<PhoneContactItem> contacts;
    std::set<std::string> seen;
    for (const auto& element : *elements) {
        PhoneContactItem contact;
        contact.name = stringField(element, "name");
        contact.number = stringField(element, "number");
        if (contact.number.empty()) continue;
        contact.id = contact.name + "|" + contact.number;
        // Tested before the photo is decoded, so a repeated name and number doesn't use up the
        // budget twice.
        if (!seen.insert(contact.id).second) continue;
        contact.photoBase64 = stringField(element, "photo");
        if (!contact.photoBase64.empty())
            contact.avatarImage = decodeContactPhoto(contact.photoBase64, budget);
        contacts.push_back(std::move(contact));
    }
    parsed.contacts = std::move(contacts);
    return parsed;
}

std::optional<RecentSmsReply> parseRecentSmsReply(const PhoneReply& reply) {
    const auto object = jsonObjectReply(reply);
    if (!object) return std::nullopt;
    RecentSmsReply parsed;
    parsed.permissionMissing = boolField(*object, "permissionMissing");
    const json* elements = objectArray(*object, "messages");
    if (!elements) return parsed;
    std::vector<SmsMessageItem> messages;
    messages.reserve(elements->size());
    std::size_t position = 0;
    for (const auto& element : *elements) {
        SmsMessageItem message;
        const MessageDate date = dateField(element, "date");
        message.address = stringField(element, "address");
        message.body = stringField(element, "body");
        message.isOutgoing = boolField(element, "isOutgoing");
        // The third message, dated 1500.75 from 123, gets "2-1500-123". The position keeps two
        // otherwise equal messages apart, but it also means that a message's id changes when its
        // place in the reply does.
        message.id = std::to_string(position++) + "-" + std::to_string(date.whole) + "-" + message.address;
        message.date = SmsDate(SmsDate::duration(date.milliseconds));
        messages.push_back(std::move(message));
    }
    parsed.messages = std::move(messages);
    return parsed;
}

// The outcome holds the text to show, whether it is an error, and whether the phone itself
// confirmed the send. A boolean "ok" in the body decides before the HTTP status does, so a reply
// of status 500 with "ok" true counts as accepted.
SendSmsOutcome sendSmsOutcome(const PhoneReply& reply) {
    if (!reply) return {"Nie udało się połączyć z telefonem", true, false};
    const auto& data = reply->data;
    // Stays null when the body is too large, and is discarded when it doesn't parse; neither is an
    // object, so the status decides.
    json value;
    if (data.size() <= maxMessagesReplyBytes) value = json::parse(data.begin(), data.end(), nullptr, false);
    if (value.is_object()) {
        const auto ok = value.find("ok");
        if (ok != value.end() && ok->is_boolean()) {
            const bool accepted = ok->get<bool>();
            const auto message = value.find("message");
            std::string text = message != value.end() && message->is_string()
                                   ? message->get<std::string>()
                                   : std::string(accepted ? "SMS wysłany" : "Błąd wysyłania");
            return {std::move(text), !accepted, accepted};
        }
    }
    // A 200 without a usable "ok" is shown as sent, but the last field stays false because the
    // phone didn't confirm it.
    if (reply->status == 200) return {"SMS wysłany", false, false};
    return {"Błąd HTTP " + std::to_string(reply->status), true, false};
}

Bytes sendSmsRequestBody(const std::string& to, const std::string& text) {
    // Texts from the widgets are valid UTF-8; anything else is replaced rather than thrown on.
    return toBytes(json{{"to", to}, {"text", text}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<QImage> decodeContactPhoto(const std::string& base64, ContactPhotoBudget& budget) {
    // Base64 takes four characters for three bytes. A limit of 300 bytes would allow (100 + 1) * 4
    // = 404 characters, the extra group leaving room for rounding and padding.
    if (base64.size() > (maxContactPhotoBytes / 3 + 1) * 4 || budget.side <= 0) return std::nullopt;
    const auto bytes = platform::base64Decode(base64);
    if (!bytes || bytes->empty()) return std::nullopt;
    const int side = budget.side;
    // Charges the decoding of an image of this size; false when it is too big or the budget spent.
    const auto charge = [&budget](QSize size) {
        // Multiplied as long long, since 50000 by 50000 already overflows an int. What is charged
        // isn't given back if the decoding fails later.
        const long long pixels = static_cast<long long>(size.width()) * size.height();
        if (pixels > maxContactPhotoPixels || pixels > budget.pixelsLeft) return false;
        budget.pixelsLeft -= pixels;
        return true;
    };
    const auto isLarge = [side](QSize size) {
        // Compares areas, not edges: with a side of 100, an image of 200 by 50 is not large and
        // keeps its shape.
        return static_cast<long long>(size.width()) * size.height() > static_cast<long long>(side) * side;
    };
    const auto centreSquare = [](QSize size) {
        // 400 by 300 gives a square of 300 starting at x 50, y 0.
        const int edge = std::min(size.width(), size.height());
        return QRect((size.width() - edge) / 2, (size.height() - edge) / 2, edge, edge);
    };
    QSize size;
    // Formats that can't tell their size first are bounded by Qt's own allocation limit.
    QImage image = platform::readImage(*bytes, [&](QImageReader& reader) {
        size = reader.size();
        // Lets the decoding go on uncharged; the size stays invalid, which tells the code after
        // the read to charge the finished image.
        if (!size.isValid()) return true;
        if (!charge(size)) return false;
        if (isLarge(size)) {
            const QRect clip = centreSquare(size);
            reader.setClipRect(clip);
            // The reader clips first and then scales the clip. The minimum avoids enlarging: with
            // a side of 96, an image of 1000 by 20 counts as large but ends as 20 by 20.
            reader.setScaledSize(QSize(std::min(clip.width(), side), std::min(clip.width(), side)));
        }
        return true;
    });
    if (image.isNull()) return std::nullopt;
    if (!size.isValid()) {
        if (!charge(image.size())) return std::nullopt;
        if (isLarge(image.size())) {
            const QRect clip = centreSquare(image.size());
            const int edge = std::min(clip.width(), side);
            image = image.copy(clip).scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    // A second limit, on the memory of the images that are kept, measured after cropping and
    // scaling. An image that doesn't fit leaves this allowance untouched for smaller ones after
    // it.
    if (image.sizeInBytes() > budget.keptBytesLeft) return std::nullopt;
    budget.keptBytesLeft -= image.sizeInBytes();
    return image;
}

}  // namespace daverost
