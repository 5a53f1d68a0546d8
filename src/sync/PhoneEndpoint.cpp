/*
 * Sends small requests to the phone and picks their route. A string dictionary is turned into
 * JSON, then handed to the general POST, which uses the encrypted client when the caller has a key
 * and plain HTTP to the loopback address when it has none. The network work runs on the worker
 * pool, while the result goes back through the main queue, including for requests refused before
 * any work is queued.
 */
#include "sync/PhoneEndpoint.h"

#include <nlohmann/json.hpp>

#include "link/VeskHttpClient.h"
#include "platform/MainQueue.h"
#include "platform/PercentEncoding.h"
#include "platform/WorkQueue.h"
#include "sync/PlainPhoneClient.h"

namespace daverost::sync {

// Judged by the address alone, so it always agrees with the host the request is sent to.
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
                   Bytes body, int timeoutSeconds, bool hasKey, PhoneDelivery delivered) {
    // Each path through this function calls it once. Only an exact 200 is reported as taken: 204,
    // an error status or no reply all give false.
    auto answer = [delivered = std::move(delivered)](std::optional<int> status) {
        if (delivered) platform::postToMain([delivered, taken = status == 200] { delivered(taken); });
    };
    // Without a key only the cable's forward may carry the token and the data in clear.
    if (!hasKey && !isPlainHttpAllowed(endpoint.host)) return answer(std::nullopt);
    platform::WorkPool::global().async([endpoint, path, contentType, body = std::move(body), timeoutSeconds,
                                        hasKey, answer = std::move(answer)] {
        // hasKey was fixed when the call was made, so a key stored or removed while the task waits
        // does not change its route.
        answer(hasKey ? VeskHttpClient::postForStatus(endpoint.host, endpoint.port, path, endpoint.token,
                                                      contentType, body, timeoutSeconds)
                      : plainPost(endpoint.host, endpoint.port, path, endpoint.token, contentType, body,
                                  timeoutSeconds));
    });
}

void sendSmallPhonePost(const PhoneEndpoint& endpoint, const std::string& path,
                        const std::map<std::string, std::string>& body, int timeoutSeconds, bool hasKey,
                        PhoneDelivery delivered) {
    auto json = serializeStringDictionary(body);
    if (!json) {
        // Nothing reaches sendPhonePost in this case, so the callback must be answered here or the
        // caller would wait for good.
        if (delivered) platform::postToMain([delivered = std::move(delivered)] { delivered(false); });
        return;
    }
    sendPhonePost(endpoint, path, jsonContentType, toBytes(*json), timeoutSeconds, hasKey,
                  std::move(delivered));
}

}  // namespace daverost::sync
