#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost::sync {

// Where the phone's API is reached: its own address, or 127.0.0.1 and the forwarded port while
// the USB tunnel is up; and the bearer token it expects.
struct PhoneEndpoint {
    std::string host;
    std::int64_t port = 0;
    std::string token;

    bool operator==(const PhoneEndpoint&) const = default;
};

// The transport label of a transfer to that endpoint.
std::string transportLabel(const PhoneEndpoint& endpoint);

// The name percent-encoded with the characters a URL path allows.
std::string percentEncodePath(const std::string& name);

// Learns on the main thread whether the phone took a post (answered 200).
using PhoneDelivery = std::function<void(bool delivered)>;

// The one-shot JSON POST of the sync service: through a fresh tunnel when a key is stored,
// otherwise in plain HTTP (only to 127.0.0.1). Runs in the background; `delivered`, when given,
// learns whether the phone took it (not sent at all counts as not taken). `hasKey` is asked on
// the calling thread.
void sendSmallPhonePost(const PhoneEndpoint& endpoint, const std::string& path,
                        const std::map<std::string, std::string>& body, int timeoutSeconds, bool hasKey,
                        PhoneDelivery delivered = {});

// The same with a body already serialised.
void sendPhonePost(const PhoneEndpoint& endpoint, const std::string& path, const std::string& contentType,
                   Bytes body, int timeoutSeconds, bool hasKey, PhoneDelivery delivered = {});

// The JSON text of a dictionary of strings; nothing when a value is not valid UTF-8.
std::optional<std::string> serializeStringDictionary(const std::map<std::string, std::string>& body);

inline constexpr const char* jsonContentType = "application/json; charset=utf-8";

}  // namespace daverost::sync
