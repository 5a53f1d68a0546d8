/*
 * Refuses values that would break the request head, then posts the body and folds a missing status
 * into 0, so callers test a single int.
 */
#include "app/PhoneApiRequest.h"

#include <string_view>

#include "link/VeskHttpClient.h"

namespace daverost {

namespace {

bool breaksHeaderLine(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end there.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

int sendPhoneApiRequest(const sync::PhoneEndpoint& endpoint, const std::string& path,
                        const std::string& contentType, const Bytes& body, int timeoutSeconds) {
    if (breaksHeaderLine(endpoint.host) || breaksHeaderLine(endpoint.token) || breaksHeaderLine(path) ||
        breaksHeaderLine(contentType))
        return 0;
    const auto status = VeskHttpClient::postForStatus(endpoint.host, endpoint.port, path, endpoint.token,
                                                      contentType, body, timeoutSeconds);
    return status.value_or(0);
}

}  // namespace daverost
