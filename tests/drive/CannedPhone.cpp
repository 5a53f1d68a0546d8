#include "CannedPhone.h"

#include <sys/socket.h>

#include <chrono>

namespace daverost::testing {

CannedPhone::CannedPhone(std::string reply, std::size_t requestBodySize)
    : reply_(std::move(reply)), requestBodySize_(requestBodySize) {
    listener_.listen("127.0.0.1", 0, 4);
    thread_ = std::thread([this] {
        auto accepted = listener_.accept();
        if (!accepted.fd) return;
        platform::setSocketTimeouts(accepted.fd.get(), std::chrono::seconds(10), std::chrono::seconds(10));
        char byte;
        std::size_t headEnd = std::string::npos;
        while ((headEnd == std::string::npos || received_.size() < headEnd + requestBodySize_) &&
               ::recv(accepted.fd.get(), &byte, 1, 0) == 1) {
            received_ += byte;
            if (headEnd == std::string::npos && received_.ends_with("\r\n\r\n")) headEnd = received_.size();
        }
        platform::writeAll(accepted.fd.get(), reply_);
        platform::closeGracefully(std::move(accepted.fd));
    });
}

CannedPhone::~CannedPhone() {
    listener_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string CannedPhone::received() {
    listener_.stop();
    if (thread_.joinable()) thread_.join();
    return received_;
}

}  // namespace daverost::testing
