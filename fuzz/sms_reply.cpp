// The phone's recent-SMS reply and its answer to a sent SMS, read as the messages window's
// workers read them.
//
// Input: the first two bytes are the reply's HTTP status (big-endian); the rest is its body.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "messages/PhoneSmsReplies.h"

using namespace daverost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int status = data[0] << 8 | data[1];
    const PhoneReply reply = VeskHttpClient::DataReply{status, Bytes(data + 2, data + size)};

    const auto recent = parseRecentSmsReply(reply);
    if (recent && status != 200) abort();
    if (recent && recent->messages) {
        std::size_t position = 0;
        for (const auto& message : *recent->messages) {
            // Ids are unique by their position, and every date has an integer part.
            if (message.id.rfind(std::to_string(position++) + "-", 0) != 0) abort();
            const double date = message.date.time_since_epoch().count();
            if (!std::isfinite(date) || std::fabs(date) >= 9223372036854775808.0) abort();
        }
    }

    const auto outcome = sendSmsOutcome(reply);
    if (outcome.accepted && outcome.isStatusError) abort();

    // Any text, valid UTF-8 or not, gives a request body that is a JSON object.
    const auto body = sendSmsRequestBody(std::string(reinterpret_cast<const char*>(data), size), "x");
    const auto sent = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!sent.is_object() || sent.value("text", "") != "x") abort();
    return 0;
}
