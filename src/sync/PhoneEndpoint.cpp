#include "sync/PhoneEndpoint.h"

#include <nlohmann/json.hpp>

#include "link/VeskHttpClient.h"
#include "platform/PercentEncoding.h"
#include "platform/WorkQueue.h"
#include "sync/PlainPhoneClient.h"

namespace daverost::sync {

std::string transportLabel(const PhoneEndpoint& endpoint) {
    return endpoint.host == "127.0.0.1" ? "USB-C" : "Wi-Fi";
}

std::string percentEncodePath(const std::string& name) {
    return platform::percentEncode(name, platform::pathMarks);
}

std::optional<std::string> serializeStringDictionary(const std::map<std::string, std::string>& body) {
    try {
        return nlohmann::json(body).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a value that is not UTF-8 cannot be written as JSON
    }
}

void sendPhonePost(const PhoneEndpoint& endpoint, const std::string& path, const std::string& contentType,
                   Bytes body, int timeoutSeconds, bool hasKey) {
    if (hasKey) {
        platform::WorkPool::global().async(
            [endpoint, path, contentType, body = std::move(body), timeoutSeconds] {
                VeskHttpClient::postForStatus(endpoint.host, endpoint.port, path, endpoint.token, contentType,
                                              body, timeoutSeconds);
            });
        return;
    }
    // Without a key only the cable's forward may carry the token and the data in clear.
    if (!isPlainHttpAllowed(endpoint.host)) return;
    platform::WorkPool::global().async([endpoint, path, contentType, body = std::move(body), timeoutSeconds] {
        plainPost(endpoint.host, endpoint.port, path, endpoint.token, contentType, body, timeoutSeconds);
    });
}

void sendSmallPhonePost(const PhoneEndpoint& endpoint, const std::string& path,
                        const std::map<std::string, std::string>& body, int timeoutSeconds, bool hasKey) {
    auto json = serializeStringDictionary(body);
    if (!json) return;
    sendPhonePost(endpoint, path, jsonContentType, toBytes(*json), timeoutSeconds, hasKey);
}

}  // namespace daverost::sync
