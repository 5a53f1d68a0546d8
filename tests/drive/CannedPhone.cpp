/*
 * Plays the phone's side of one TCP connection on a background thread: it records the request,
 * sends the fixed reply, then closes at once or waits for the peer to end first. The thread alone
 * writes the record and the time-out flag, and finish() joins it before either is read.
 * exchangeWithin plays a client and tells an orderly end from a time-out or reset.
 */
#include "CannedPhone.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace daverost::testing {

CannedPhone::CannedPhone(std::string reply, std::size_t requestBodySize, AfterReply afterReply)
    : reply_(std::move(reply)), requestBodySize_(requestBodySize), afterReply_(afterReply) {
    listener_.listen("127.0.0.1", 0, 4);
    thread_ = std::thread([this] {
        auto accepted = listener_.accept();
        if (!accepted.fd) return;
        const int fd = accepted.fd.get();
        platform::setSocketTimeouts(fd, patience, patience);
        char byte;
        std::size_t headEnd = std::string::npos;
        ssize_t n = 0;
        // Reading byte by byte keeps anything past the expected body out of the record. With an
        // 18-byte head and requestBodySize_ 5, headEnd becomes 18 and the loop ends at 23 bytes. A
        // peer that closes early ends it too.
        while ((headEnd == std::string::npos || received_.size() < headEnd + requestBodySize_) &&
               (n = ::recv(fd, &byte, 1, 0)) == 1) {
            received_ += byte;
            if (headEnd == std::string::npos && received_.ends_with("\r\n\r\n")) headEnd = received_.size();
        }
        if (n < 0 && errno == EAGAIN) leftWaiting_ = true;
        platform::writeAll(fd, reply_);
        if (afterReply_ == AfterReply::holdOpen && !leftWaiting_) {
            char scrap[4096];
            while ((n = ::recv(fd, scrap, sizeof scrap, 0)) > 0) {
            }
            if (n < 0 && errno == EAGAIN) leftWaiting_ = true;
        }
        platform::closeGracefully(std::move(accepted.fd));
    });
}

CannedPhone::~CannedPhone() {
    finish();
}

void CannedPhone::finish() {
    // A connection the bridge made is served even when its client was answered before the
    // phone's thread took it.
    pollfd pending{listener_.fd(), POLLIN, 0};
    if (::poll(&pending, 1, 0) != 1) listener_.stop();
    // The join makes the thread's writes visible here without a lock; later calls find nothing
    // left to join.
    if (thread_.joinable()) thread_.join();
}

std::string CannedPhone::received() {
    finish();
    return received_;
}

bool CannedPhone::leftWaiting() {
    finish();
    return leftWaiting_;
}

ClientExchange exchangeWithin(std::uint16_t port, const std::string& request,
                              std::chrono::milliseconds patience) {
    ClientExchange exchange;
    auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::milliseconds(2000));
    if (!fd) return exchange;
    platform::setSocketTimeouts(fd.get(), patience, patience);
    platform::writeAll(fd.get(), request);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // A time-out or reset gives -1 instead, so the flag stays false while the bytes read so
        // far are kept.
        if (n == 0) exchange.endedInTime = true;
        if (n <= 0) break;
        exchange.reply.append(buffer, static_cast<std::size_t>(n));
    }
    return exchange;
}

}  // namespace daverost::testing
