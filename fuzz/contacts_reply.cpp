// The phone's contacts reply, read as the messages window's worker reads it: the JSON, the
// photos' strict Base64 and the images in them, decoded to an avatar's size within one reply's
// budget.
//
// Input: the first byte picks the avatar's side in pixels (1 to 128) and, when odd, makes the
// rest one photo's image bytes inside a small reply; when even, the rest is the reply's body.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "messages/PhoneSmsReplies.h"
#include "platform/Base64.h"

using namespace daverost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int side = data[0] / 2 % 128 + 1;
    Bytes body;
    if (data[0] % 2) {
        const nlohmann::json reply{
            {"contacts",
             {{{"name", "Anna"}, {"number", "600"}, {"photo", platform::base64Encode(data + 1, size - 1)}},
              {{"name", "Ewa"}, {"number", "601"}, {"photo", platform::base64Encode(data + 1, size - 1)}}}}};
        body = toBytes(reply.dump());
    } else {
        body.assign(data + 1, data + size);
    }
    const auto parsed = parseContactsReply(VeskHttpClient::DataReply{200, body}, side);
    if (!parsed || !parsed->contacts) return 0;
    std::set<std::string> ids;
    long long kept = 0;
    for (const auto& contact : *parsed->contacts) {
        if (contact.number.empty() || contact.id != contact.name + "|" + contact.number) abort();
        if (!ids.insert(contact.id).second) abort();  // the first of equal pairs only
        if (!contact.avatarImage) continue;
        const QSize drawn = contact.avatarImage->size();
        if (contact.avatarImage->isNull() ||
            static_cast<long long>(drawn.width()) * drawn.height() > side * side)
            abort();  // no photo kept bigger than the avatar's square
        kept += contact.avatarImage->sizeInBytes();
    }
    if (kept > maxContactPhotoKeptBytesPerReply) abort();
    return 0;
}
